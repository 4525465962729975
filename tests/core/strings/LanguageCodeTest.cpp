// The language code to the abbreviation that names a status-text resource.
#include "core/strings/TextUtilities.h"

#include <gtest/gtest.h>

#include <string_view>

namespace
{

// Checks how a language code picks its abbreviation: its start decides, letter case is ignored,
// and an unmatched, empty or null code falls back to "enu".
TEST(LanguageCodeToAbbreviation, TakesTheFirstPrefixThatMatchesWithoutCase)
{
    struct Case
    {
        const char* code;
        std::string_view abbreviation;
    };
    // "pt-BR" and "ptg" share two letters but differ in result, so two letters alone cannot
    // decide.
    constexpr Case Cases[] = {
        {"en-US", "enu"}, {"EN", "enu"},    {"enu", "enu"}, {"ZHM", "cht"}, {"zhi", "chs"},
        {"ko-KR", "kor"}, {"pt-BR", "ptb"}, {"ptg", "ptg"}, {"PTG", "ptg"}, {"DEU", "deu"},
        {"jpn", "jpn"},   {"ja", "enu"},    {"p", "enu"},   {"", "enu"},    {"xx", "enu"},
        {nullptr, "enu"}, {"trk", "trk"},   {"sve", "sve"},
    };
    for (const auto& [code, abbreviation] : Cases)
        EXPECT_EQ(LanguageCodeToAbbreviation(code), abbreviation) << (code ? code : "(null)");
}

} // namespace
