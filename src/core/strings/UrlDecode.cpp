#include "core/strings/Codecs.h"

#include <string>
#include <string_view>

OString UrlDecode(const OString& text)
{
    const char* narrow = text.GetNarrowText();
    const std::string_view encoded = narrow != nullptr ? narrow : "";
    std::string decoded;
    decoded.reserve(encoded.size());
    for (size_t i = 0; i < encoded.size(); ++i)
    {
        const char c = encoded[i];
        if (c == '+')
            decoded += ' ';
        else if (c != '%')
            decoded += c;
        else if (encoded.size() - i < 3)
            break;
        else
        {
            const unsigned byte =
                (HexDigitCount(encoded[i + 1]) & 0x0F) << 4 | HexDigitCount(encoded[i + 2]);
            decoded += static_cast<char>(byte & 0xFF);
            i += 2;
        }
    }
    // Assigned as a C string, so that a decoded "%00" ends the text.
    OString result;
    result.SetCodePage(CodePage::Utf8);
    result = decoded.c_str();
    return result;
}
