#pragma once

// The streaming parser of the ZARP request language, and the model of the request it is
// parsing. Bytes outside a "<zarp>" root pass through to the default handler; inside the root
// tags run element handlers and the elements' content flows outward to the top-level text.
// A document has no lock: one thread feeds it at a time.

#include "core/strings/ByteBuffer.h"
#include "core/strings/OString.h"
#include "zarp/document/ZARP_Buffer.h"
#include "zarp/document/ZARP_Element.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class ZARP_Document;

// The result of an element handler is ignored; the default handler's false leaves its text
// waiting and makes Parse report the refusal.
using ZARP_HandlerFunction = bool (*)(ZARP_Document* document, void* context);

struct ZARP_Handler
{
    // "/name" runs at the end tag, a bare name at the start tag, empty for the default handler.
    OString path;
    ZARP_HandlerFunction function = nullptr;
    void* context = nullptr;
};

// Output the device did not take; the port fills and sends it, the document pauses while it
// is held.
struct ZARP_HeldOutput
{
    std::unique_ptr<char[]> data;
    int32_t size = 0;
    int32_t offset = 0;
};

class ZARP_Document
{
public:
    ZARP_Document();
    virtual ~ZARP_Document();
    ZARP_Document(const ZARP_Document&) = delete;
    ZARP_Document& operator=(const ZARP_Document&) = delete;

    void AddHandler(const OString& path, ZARP_HandlerFunction function, void* context);
    void SetDefaultHandler(ZARP_HandlerFunction function, void* context);
    void Reset();

    // Feeds one chunk. False when the parse paused (consumed 0; present the same data again)
    // or the default handler refused its text.
    bool Parse(const char* bytes, int32_t length, int32_t* consumed = nullptr);

    // Hands out, in their order, what would otherwise wait for bytes that will not come when
    // the job ends: the untaken rest of the held output, top-level text still waiting, and a
    // trailing "<zarp" prefix. Each is cleared.
    void TakePendingOutput(ByteBuffer& out);

    // The first element of the stack, outermost first, named like the given one that holds
    // the attribute gives its value; otherwise the default. Valid while that element is open.
    const char* GetAttribute(const ZARP_Element* element, const char* name,
                             const char* defaultValue) const;
    // The same for the open elements of that name, where the innermost element has another.
    const char* GetAttribute(const OString& elementName, const char* name,
                             const char* defaultValue) const;

    // The innermost open element, or null.
    ZARP_Element* GetCurrentElement() const noexcept;
    ZARP_Buffer& GetCurrentBuffer() noexcept { return *m_current; }
    ZARP_Buffer& GetTopLevelText() noexcept { return m_topLevel; }

    void HoldOutput(const char* bytes, int32_t size);
    ZARP_HeldOutput& GetHeldOutput() noexcept { return m_held; }
    bool HasHeldOutput() const noexcept { return m_held.data != nullptr; }
    void FreeHeldOutput() noexcept { m_held = {}; }

    void EnableParsing(bool enabled) noexcept { m_parsingEnabled = enabled; }

private:
    // Where the scanner stands between bytes; a paused document keeps it.
    struct ScanState
    {
        bool insideRoot = false;
        bool insideTag = false;
        bool insideEntity = false;
        bool matchingRoot = false;
        char match[10] = {};
        int32_t matchCount = 0;
    };

    bool ShouldPause() const noexcept { return HasHeldOutput() || !m_parsingEnabled; }
    bool Flush();

    // Each takes bytes from the front of the rest of the chunk and returns how many it used.
    size_t ScanMatchingRoot(std::string_view rest);
    size_t ScanTag(std::string_view rest);
    size_t ScanEntity(std::string_view rest);
    size_t ScanRootText(std::string_view rest);
    size_t ScanOutsideRoot(std::string_view window, std::string_view rest);
    size_t ScanStep(std::string_view rest, size_t runLimit);

    void StartRootMatch();
    void AbandonRootMatch();

    void ParseTag(std::string_view tagText);
    void StartElement(const OString& name, std::string_view attributeText);
    void EndElement(const OString& name);
    void RunHandler(const OString& path);
    char DecodeEntity() const;

    ZARP_HeldOutput m_held;
    std::vector<std::unique_ptr<ZARP_Element>> m_elements; // outermost first
    std::vector<std::unique_ptr<ZARP_Handler>> m_handlers; // in the order they were added
    std::unique_ptr<ZARP_Handler> m_defaultHandler;
    ZARP_Buffer m_topLevel;
    ZARP_Buffer* m_current = &m_topLevel;
    ZARP_Buffer m_entityText;
    ZARP_Buffer m_tagText;
    ScanState m_scan;
    int32_t m_skipCount = 0;
    bool m_parsingEnabled = true;
};
