#include "zarp/document/ZARP_Document.h"

#include "core/strings/ByteScan.h"
#include "core/strings/Codecs.h"
#include "core/strings/OString.h"
#include "zarp/elements/ZARP_Element_Encode.h"
#include "zarp/elements/ZARP_Element_Sleep.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace
{

constexpr std::string_view RootTag = "<zarp>";
constexpr std::string_view RootName = "zarp";
constexpr size_t EntityBytesUsed = 6;
constexpr size_t Unlimited = std::numeric_limits<size_t>::max();
constexpr char UnknownEntity = '?';

struct NamedEntity
{
    const char* name;
    char byte;
};
constexpr NamedEntity NamedEntities[] = {
    {"lt", '<'},
    {"gt", '>'},
    {"quot", '"'},
    {"amp", '&'},
};

// The length of the run of plain bytes at the front of the text, up to the limit; one or two
// bytes stop it.
size_t PlainRun(std::string_view text, std::string_view stops, size_t limit)
{
    return FindEitherByte(text.substr(0, std::min(text.size(), limit)), stops.front(),
                          stops.back());
}

OString MakeName(std::string_view name)
{
    OString result;
    result.AssignNarrowN(name.data(), static_cast<int>(name.size()));
    return result;
}

} // namespace

ZARP_Document::ZARP_Document()
{
    // Built into every document, ahead of any port's handlers, so that a stream and a request
    // encode and pause alike.
    AddHandler("/encode", &ZARP_Element_Encode::Handle, nullptr);
    AddHandler("/sleep", &ZARP_Element_Sleep::Handle, nullptr);
    Reset();
}

ZARP_Document::~ZARP_Document() = default;

void ZARP_Document::AddHandler(const OString& path, ZARP_HandlerFunction function, void* context)
{
    m_handlers.push_back(std::make_unique<ZARP_Handler>(ZARP_Handler{path, function, context}));
}

void ZARP_Document::SetDefaultHandler(ZARP_HandlerFunction function, void* context)
{
    m_defaultHandler = std::make_unique<ZARP_Handler>(ZARP_Handler{OString(), function, context});
}

void ZARP_Document::Reset()
{
    m_scan = {};
    m_topLevel.Clear();
    m_tagText.Clear();
    m_entityText.Clear();
    m_elements.clear();
    m_current = &m_topLevel;
    m_skipCount = 0;
    m_parsingEnabled = true;
    FreeHeldOutput();
}

void ZARP_Document::HoldOutput(const char* bytes, int32_t size)
{
    FreeHeldOutput();
    if (bytes == nullptr || size <= 0)
        return;
    m_held.data = std::make_unique<char[]>(static_cast<size_t>(size));
    std::memcpy(m_held.data.get(), bytes, static_cast<size_t>(size));
    m_held.size = size;
}

ZARP_Element* ZARP_Document::GetCurrentElement() const noexcept
{
    return m_elements.empty() ? nullptr : m_elements.back().get();
}

const char* ZARP_Document::GetAttribute(const ZARP_Element* element, const char* name,
                                        const char* defaultValue) const
{
    if (element == nullptr)
        return defaultValue;
    return GetAttribute(element->GetName(), name, defaultValue);
}

const char* ZARP_Document::GetAttribute(const OString& elementName, const char* name,
                                        const char* defaultValue) const
{
    if (name == nullptr)
        return defaultValue;
    for (const auto& open : m_elements)
    {
        if (!(open->GetName() == elementName))
            continue;
        if (const ZARP_Attribute* attribute = open->FindAttribute(name))
            return attribute->value.c_str();
    }
    return defaultValue;
}

bool ZARP_Document::Parse(const char* bytes, int32_t length, int32_t* consumed)
{
    int32_t ignored = 0;
    int32_t& reported = consumed != nullptr ? *consumed : ignored;
    if (bytes == nullptr || length < 0)
        length = 0; // nothing to read; a negative count would grow the skip count instead

    // A paused call left this many bytes of the same data already processed.
    if (m_skipCount >= length)
    {
        reported = length;
        m_skipCount -= length;
        return true;
    }
    size_t position = static_cast<size_t>(m_skipCount);
    m_skipCount = 0;
    reported = 0;
    if (!Flush())
        return false;

    const std::string_view data(bytes, static_cast<size_t>(length));
    while (position < data.size())
    {
        // Plain runs never call a handler, so only a paused document goes a byte at a time.
        const size_t runLimit = ShouldPause() ? 1 : Unlimited;
        position += ScanStep(data.substr(position), runLimit);
        if (ShouldPause())
        {
            m_skipCount = static_cast<int32_t>(position);
            reported = 0;
            return false;
        }
    }
    reported = length;
    return Flush();
}

void ZARP_Document::TakePendingOutput(ByteBuffer& out)
{
    if (HasHeldOutput() && m_held.offset < m_held.size)
    {
        if (!out.Append(m_held.data.get() + m_held.offset,
                        static_cast<uint32_t>(m_held.size - m_held.offset)))
            throw std::bad_alloc();
    }
    FreeHeldOutput();
    // No more bytes can complete the root, so the prefix is text like any broken match.
    if (m_scan.matchingRoot)
        AbandonRootMatch();
    if (m_current == &m_topLevel && !m_topLevel.IsEmpty())
    {
        if (!out.Append(m_topLevel.Data(), static_cast<uint32_t>(m_topLevel.Length())))
            throw std::bad_alloc();
        m_topLevel.Clear();
    }
}

bool ZARP_Document::Flush()
{
    if (m_current != &m_topLevel || m_topLevel.IsEmpty() || !m_defaultHandler)
        return true;
    if (!m_defaultHandler->function(this, m_defaultHandler->context))
        return false; // the text waits for the next flush
    m_topLevel.Clear();
    return true;
}

size_t ZARP_Document::ScanStep(std::string_view rest, size_t runLimit)
{
    if (m_scan.matchingRoot)
        return ScanMatchingRoot(rest);
    if (m_scan.insideTag)
        return ScanTag(rest.substr(0, std::min(rest.size(), runLimit)));
    if (m_scan.insideEntity)
        return ScanEntity(rest.substr(0, std::min(rest.size(), runLimit)));
    if (m_scan.insideRoot)
        return ScanRootText(rest.substr(0, std::min(rest.size(), runLimit)));
    return ScanOutsideRoot(rest.substr(0, std::min(rest.size(), runLimit)), rest);
}

void ZARP_Document::StartRootMatch()
{
    m_scan.matchingRoot = true;
    m_scan.matchCount = 0;
}

void ZARP_Document::AbandonRootMatch()
{
    m_current->Append(m_scan.match, m_scan.matchCount);
    std::fill(std::begin(m_scan.match), std::end(m_scan.match), '\0');
    m_scan.matchCount = 0;
    m_scan.matchingRoot = false;
}

size_t ZARP_Document::ScanMatchingRoot(std::string_view rest)
{
    const char byte = rest.front();
    const auto count = static_cast<size_t>(m_scan.matchCount);
    if (RootTag[count] == byte)
    {
        m_scan.match[m_scan.matchCount++] = byte;
        if (static_cast<size_t>(m_scan.matchCount) == RootTag.size())
        {
            std::fill(std::begin(m_scan.match), std::end(m_scan.match), '\0');
            m_scan.matchCount = 0;
            m_scan.matchingRoot = false;
            m_scan.insideRoot = true;
        }
        return 1;
    }
    if (byte == '<')
    {
        // A '<' that breaks a match held over from an earlier chunk may begin the root
        // itself, exactly as it would have had the chunk not been cut before it.
        AbandonRootMatch();
        return ScanOutsideRoot(rest.substr(0, 1), rest);
    }
    m_scan.match[m_scan.matchCount++] = byte;
    AbandonRootMatch();
    return 1;
}

size_t ZARP_Document::ScanTag(std::string_view rest)
{
    const size_t run = PlainRun(rest, ">", Unlimited);
    if (run > 0)
    {
        m_tagText.Append(rest.data(), static_cast<int32_t>(run));
        return run;
    }
    m_scan.insideTag = false;
    // The tag text ends at its first zero byte, as a terminated string would.
    std::string_view tag(m_tagText.Data() != nullptr ? m_tagText.Data() : "",
                         static_cast<size_t>(m_tagText.Length()));
    tag = tag.substr(0, tag.find('\0'));
    const std::string copy(tag); // a handler may reuse the document's buffers
    m_tagText.Clear();
    ParseTag(copy);
    return 1;
}

size_t ZARP_Document::ScanEntity(std::string_view rest)
{
    const size_t run = PlainRun(rest, ";", Unlimited);
    if (run > 0)
    {
        // Only the first bytes name the entity; the rest is swallowed without being kept, so
        // that an '&' whose ';' never comes cannot grow the buffer with the whole job.
        const size_t kept = static_cast<size_t>(m_entityText.Length());
        if (kept < EntityBytesUsed)
            m_entityText.Append(rest.data(),
                                static_cast<int32_t>(std::min(run, EntityBytesUsed - kept)));
        return run;
    }
    m_scan.insideEntity = false;
    m_current->Append(DecodeEntity());
    m_entityText.Clear();
    return 1;
}

size_t ZARP_Document::ScanRootText(std::string_view rest)
{
    const size_t run = PlainRun(rest, "<&", Unlimited);
    if (run > 0)
    {
        m_current->Append(rest.data(), static_cast<int32_t>(run));
        return run;
    }
    if (rest.front() == '<')
    {
        Flush(); // a refusal leaves the text waiting for the next flush
        m_scan.insideTag = true;
    }
    else
    {
        m_scan.insideEntity = true;
    }
    return 1;
}

size_t ZARP_Document::ScanOutsideRoot(std::string_view window, std::string_view rest)
{
    const size_t run = PlainRun(window, "<", Unlimited);
    if (run > 0)
    {
        m_current->Append(window.data(), static_cast<int32_t>(run));
        return run;
    }
    // Only what this chunk holds of the next six bytes can be compared; a prefix that agrees
    // to the chunk's end is held until the next chunk settles it.
    const std::string_view ahead = rest.substr(0, std::min(rest.size(), RootTag.size()));
    if (ahead != RootTag.substr(0, ahead.size()))
    {
        m_current->Append('<');
        return 1;
    }
    Flush();
    StartRootMatch();
    return ScanMatchingRoot(rest);
}

char ZARP_Document::DecodeEntity() const
{
    std::string_view text(m_entityText.Data() != nullptr ? m_entityText.Data() : "",
                          static_cast<size_t>(m_entityText.Length()));
    text = text.substr(0, std::min(text.size(), EntityBytesUsed));
    // The number is read as atoi reads it; only its low eight bits name the byte.
    if (!text.empty() && text.front() == '#')
        return static_cast<char>(DecimalValue(std::string(text.substr(1)).c_str()) & 0xFF);
    for (const auto& [name, byte] : NamedEntities)
    {
        if (EqualsAsciiNoCase(text, name))
            return byte;
    }
    return UnknownEntity;
}

void ZARP_Document::ParseTag(std::string_view tagText)
{
    std::string_view text = SkipSpace(tagText);
    bool isStart = true;
    bool isEnd = false;
    if (!text.empty() && text.front() == '/')
    {
        text = SkipSpace(text.substr(1));
        isStart = false;
        isEnd = true;
    }
    if (text.empty())
        return;
    text = TrimTrailingSpace(text);
    if (!text.empty() && text.back() == '/')
    {
        text = TrimTrailingSpace(text.substr(0, text.size() - 1));
        isStart = true;
        isEnd = true;
    }

    size_t nameEnd = 0;
    while (nameEnd < text.size() && !IsZarpSeparator(text[nameEnd]))
        ++nameEnd;
    const std::string_view name = text.substr(0, nameEnd);
    if (name.empty())
        return;
    const std::string_view attributes = SkipSpace(text.substr(nameEnd));

    const OString elementName = MakeName(name);
    if (isStart)
        StartElement(elementName, attributes);
    if (isEnd)
        EndElement(elementName);
}

void ZARP_Document::StartElement(const OString& name, std::string_view attributeText)
{
    if (name == RootName.data())
    {
        m_scan.insideRoot = true;
        return;
    }
    m_elements.push_back(std::make_unique<ZARP_Element>(name, attributeText));
    m_current = &m_elements.back()->Content();
    RunHandler(name);
}

void ZARP_Document::EndElement(const OString& name)
{
    if (name == RootName.data())
    {
        m_scan.insideRoot = false; // open elements stay open and keep their text
        return;
    }
    if (m_elements.empty())
        return;
    RunHandler(OString("/") + name);

    // The innermost element closes whatever the tag's name, so a mismatched end tag still
    // moves the innermost content outward.
    if (m_elements.empty())
        return; // a handler reset the document
    const std::unique_ptr<ZARP_Element> closed = std::move(m_elements.back());
    m_elements.pop_back();
    m_current = m_elements.empty() ? &m_topLevel : &m_elements.back()->Content();
    m_current->AppendBuffer(closed->Content());
}

void ZARP_Document::RunHandler(const OString& path)
{
    const auto found = std::find_if(m_handlers.begin(), m_handlers.end(),
                                    [&](const auto& handler) { return handler->path == path; });
    if (found == m_handlers.end())
        return;
    // Copied out, so a handler that adds handlers cannot pull the record from under the call.
    const ZARP_HandlerFunction function = (*found)->function;
    void* const context = (*found)->context;
    if (function != nullptr)
        function(this, context);
}
