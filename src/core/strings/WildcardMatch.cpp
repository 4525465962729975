#include "core/strings/TextUtilities.h"

namespace
{

constexpr wchar_t AnyUnit = L'?';
constexpr wchar_t AnyRun = L'*';

} // namespace

bool WildcardMatch(const wchar_t* pattern, const wchar_t* text) noexcept
{
    if (pattern == nullptr)
        pattern = L"";
    if (text == nullptr)
        text = L"";
    // Greedy with one remembered asterisk: when the rest fails, the last asterisk takes one unit
    // more. Earlier asterisks never need to take more, so this stays free of deep backtracking.
    const wchar_t* starPattern = nullptr;
    const wchar_t* starText = nullptr;
    while (*text != L'\0')
    {
        if (*pattern == AnyRun)
        {
            starPattern = ++pattern;
            starText = text;
        }
        else if (*pattern != L'\0' && (*pattern == AnyUnit || *pattern == *text))
        {
            ++pattern;
            ++text;
        }
        else if (starPattern != nullptr)
        {
            pattern = starPattern;
            text = ++starText;
        }
        else
        {
            return false;
        }
    }
    while (*pattern == AnyRun)
        ++pattern;
    return *pattern == L'\0';
}
