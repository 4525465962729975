// Form encoding as a web client writes a request's parameters: every byte but letters and digits
// as '%' and two hexadecimal digits.
#pragma once

#include <cstdio>
#include <string>

inline std::string UrlEncoded(const std::string& text)
{
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z'))
        {
            encoded += c;
            continue;
        }
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
        encoded += escaped;
    }
    return encoded;
}
