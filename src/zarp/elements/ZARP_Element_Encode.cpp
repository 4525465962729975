#include "zarp/elements/ZARP_Element_Encode.h"

#include "core/strings/ByteBuffer.h"
#include "core/strings/Codecs.h"
#include "core/strings/OString.h"
#include "zarp/elements/ElementAttributes.h"

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace
{

using Transform = bool (*)(ZARP_Document* document);

struct NamedTransform
{
    std::string_view name;
    Transform transform;
};

ByteBuffer CopyOfContent(const ZARP_Buffer& content)
{
    return ByteBuffer(content.Data(), static_cast<uint32_t>(content.Length()));
}

// Runs one of the ByteBuffer codecs over the content; a codec that fails leaves it as it was.
template <bool (ByteBuffer::*Codec)()>
bool ApplyBufferCodec(ZARP_Document* document)
{
    ZARP_Buffer& content = document->GetCurrentBuffer();
    ByteBuffer bytes = CopyOfContent(content);
    if ((bytes.*Codec)())
        ZarpElement::ReplaceContent(content, bytes.data(), bytes.size());
    return true;
}

constexpr NamedTransform Decodings[] = {
    {"lz77", &ZARP_Element_Encode::Inflate},
    {"base64", &ZARP_Element_Encode::DecodeBase64},
};

constexpr NamedTransform Encodings[] = {
    {"lz77", &ApplyBufferCodec<&ByteBuffer::Compress>},
    {"base64", &ApplyBufferCodec<&ByteBuffer::EncodeBase64>},
    {"hex", &ZARP_Element_Encode::HexDump},
};

// Entries stand exactly as written between the ';' (" lz77" names nothing); an entry that names
// no transform of the list, "binary" among them, does nothing.
void ApplyList(ZARP_Document* document, std::string_view list,
               std::span<const NamedTransform> transforms)
{
    while (!list.empty())
    {
        const size_t separator = list.find(';');
        const std::string_view entry = list.substr(0, separator);
        for (const auto& [name, transform] : transforms)
        {
            if (ZarpElement::EqualsNoCase(entry, name))
                transform(document);
        }
        if (separator == std::string_view::npos)
            break;
        list.remove_prefix(separator + 1);
    }
}

// Senders read the sizes back from the process environment after the element.
void PublishSize(const char* variable, int32_t size)
{
    ::SetEnvironmentVariableA(variable, OStringFromInt(size));
}

} // namespace

bool ZARP_Element_Encode::Handle(ZARP_Document* document, void* /*context*/)
{
    PublishSize("encode_size_in", document->GetCurrentBuffer().Length());
    ApplyList(document, ZarpElement::Attribute(*document, "in", "binary"), Decodings);
    ApplyList(document, ZarpElement::Attribute(*document, "out", "binary"), Encodings);
    PublishSize("encode_size_out", document->GetCurrentBuffer().Length());
    return true;
}

bool ZARP_Element_Encode::Inflate(ZARP_Document* document)
{
    // Decompress checks the frame whole, and refuses a stated size that no stream of that
    // length could inflate to before allocating any of it.
    return ApplyBufferCodec<&ByteBuffer::Decompress>(document);
}

bool ZARP_Element_Encode::DecodeBase64(ZARP_Document* document)
{
    ZARP_Buffer& content = document->GetCurrentBuffer();
    ByteBuffer decoded;
    ::DecodeBase64(CopyOfContent(content), decoded);
    ZarpElement::ReplaceContent(content, decoded.data(), decoded.size());
    return true;
}

bool ZARP_Element_Encode::HexDump(ZARP_Document* document)
{
    constexpr char Digits[] = "0123456789ABCDEF";
    const std::string_view header = ZarpElement::Attribute(*document, "line_header", "");
    const std::string_view footer = ZarpElement::Attribute(*document, "line_footer", "");
    const std::string_view space = ZarpElement::Attribute(*document, "space", "");
    // One less than the counts, so an empty or zero line length never ends a line. Taken in 64
    // bits: one less than the smallest count the reader gives would overflow 32.
    const int64_t lastColumn =
        int64_t{ZarpElement::DecimalValue(ZarpElement::Attribute(*document, "line_length", ""))} -
        1;
    const char* segment = ZarpElement::Attribute(*document, "hex_segment", "");
    const int64_t lastInGroup =
        *segment != '\0' ? int64_t{ZarpElement::DecimalValue(segment)} - 1 : 0;

    ZARP_Buffer& content = document->GetCurrentBuffer();
    std::string dump;
    int32_t column = 0;
    int32_t inGroup = 0;
    for (int32_t i = 0; i < content.Length(); ++i)
    {
        const auto byte = static_cast<unsigned char>(content.Data()[i]);
        if (column == 0)
            dump += header;
        dump += Digits[byte >> 4];
        dump += Digits[byte & 0x0F];
        if (column == lastColumn)
        {
            dump += footer;
            column = 0;
            inGroup = 0;
            continue;
        }
        ++column;
        if (inGroup == lastInGroup)
        {
            dump += space;
            inGroup = 0;
        }
        else
        {
            ++inGroup;
        }
    }
    dump += footer; // closes the last line, even one that has just been closed
    ZarpElement::ReplaceContent(content, dump.data(), static_cast<uint32_t>(dump.size()));
    return true;
}
