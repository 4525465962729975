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

// Over the prefix's length only, so "en-US", "EN" and "enu" all begin with "en".
bool BeginsWith(const char* code, std::string_view prefix) noexcept
{
    return CompareNoCaseNarrowN(code, prefix.data(), static_cast<int>(prefix.size())) == 0;
}

} // namespace

const char* LanguageCodeToAbbreviation(const char* code) noexcept
{
    if (code == nullptr)
        return DefaultAbbreviation;
    for (const LanguagePrefix& entry : LanguagePrefixes)
    {
        if (BeginsWith(code, entry.prefix))
            return entry.abbreviation;
    }
    return DefaultAbbreviation;
}
