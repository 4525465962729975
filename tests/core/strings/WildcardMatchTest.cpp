// Wildcard matching of registry names: whole text, case-sensitive, '?' one unit, '*' any run.
#include "core/strings/TextUtilities.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(WildcardMatch, MatchesWholeTextsUnitByUnit)
{
    struct Case
    {
        const wchar_t* pattern;
        const wchar_t* text;
        bool matches;
    };
    constexpr Case Cases[] = {
        {L"a*b", L"ab", true},
        {L"a*b", L"axxb", true},
        {L"a*b", L"abab", true},
        {L"a*b", L"aba", false},
        {L"a?c", L"abc", true},
        {L"a?c", L"ac", false},
        {L"*", L"", true},
        {L"*", L"anything", true},
        {L"", L"", true},
        {L"", L"a", false},
        {L"a", L"", false},
        {L"*?", L"", false}, // the question mark still needs a unit
        {L"**?*", L"x", true},
        {L"Port*", L"port1", false}, // case-sensitive
        {L"*.txt", L"a.txt.bak", false},
        {L"*a*b*c", L"xxaxbxxbc", true},
        {nullptr, L"", true},
    };
    for (const auto& [pattern, text, matches] : Cases)
        EXPECT_EQ(WildcardMatch(pattern, text), matches)
            << (pattern ? pattern : L"(null)") << L" / " << text;
}

TEST(WildcardMatch, ManyAsterisksAgainstALongMissStayFast)
{
    // Naive backtracking takes exponential time here; the test would hang.
    const std::wstring text(5000, L'a');
    EXPECT_FALSE(WildcardMatch(L"*a*a*a*a*a*a*a*a*a*a*a*a*b", text.c_str()));
}

} // namespace
