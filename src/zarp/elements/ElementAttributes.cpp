#include "zarp/elements/ElementAttributes.h"

#include "core/strings/ByteBuffer.h"
#include "core/strings/OStringArray.h"

namespace ZarpElement
{

bool FlagValue(const char* text, bool defaultValue) noexcept
{
    if (text == nullptr || *text == '\0')
        return defaultValue;
    return !(EqualsNoCase(text, "false") || std::string_view(text) == "0");
}

void AppendLines(ZARP_Buffer& content, const OStringArray& lines)
{
    ByteBuffer bytes;
    lines.ToUtf8Lines(bytes);
    content.Append(reinterpret_cast<const char*>(bytes.data()), static_cast<int32_t>(bytes.size()));
}

std::string Utf8Text(const OString& text)
{
    // A private copy: the caller's string keeps its own code page.
    OString utf8 = text;
    utf8.SetCodePage(CodePage::Utf8);
    const char* bytes = utf8.GetNarrowText();
    return bytes != nullptr ? bytes : "";
}

} // namespace ZarpElement
