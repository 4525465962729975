#include "core/strings/TextUtilities.h"

#include <string_view>

namespace
{

struct LanguagePrefix
{
    std::string_view prefix;
    const char* abbreviation;
};

// Compared in this order, so "ptg" must come before "pt".
constexpr LanguagePrefix LanguagePrefixes[] = {
    {"chs", "chs"}, {"zhi", "chs"}, {"cht", "cht"}, {"zhh", "cht"}, {"zhm", "cht"}, {"cs", "csy"},
    {"da", "dan"},  {"de", "deu"},  {"el", "ell"},  {"en", "enu"},  {"es", "esp"},  {"fi", "fin"},
    {"fr", "fra"},  {"hu", "hun"},  {"it", "ita"},  {"jpn", "jpn"}, {"ko", "kor"},  {"nl", "nld"},
    {"no", "nor"},  {"pl", "plk"},  {"ptg", "ptg"}, {"pt", "ptb"},  {"ru", "rus"},  {"sv", "sve"},
    {"th", "tha"},  {"tr", "trk"},
};

constexpr const char* DefaultAbbreviation = "enu";

constexpr char FoldAscii(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(const char* code, std::string_view prefix) noexcept
{
    for (const char p : prefix)
    {
        if (*code == '\0' || FoldAscii(*code) != p)
            return false;
        ++code;
    }
    return true;
}

} // namespace

const char* LanguageCodeToAbbreviation(const char* code) noexcept
{
    if (code == nullptr)
        return DefaultAbbreviation;
    for (const LanguagePrefix& entry : LanguagePrefixes)
    {
        if (StartsWithNoCase(code, entry.prefix))
            return entry.abbreviation;
    }
    return DefaultAbbreviation;
}
