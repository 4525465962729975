// strftime on a SYSTEMTIME, with formats and times that come from outside: whatever the runtime
// would reject gives the empty text instead of ending the process.
#include "core/strings/Codecs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace
{

// Monday, 2 March 2026, 04:05:06.
constexpr SYSTEMTIME Monday{2026, 3, 1, 2, 4, 5, 6, 789};

// The runtime reports a rejected argument to its invalid-parameter handler, whose default ends
// the process; Wine's only logs and sets errno. So errno shows that the runtime never saw one.
std::string Formatted(const char* format, const SYSTEMTIME& time = Monday)
{
    errno = 0;
    std::string text = FormatSystemTime(time, format).GetNarrowText();
    EXPECT_EQ(errno, 0) << format;
    return text;
}

TEST(FormatSystemTime, FormatsTheFieldsAsTheLogsUseThem)
{
    EXPECT_EQ(Formatted("%m/%d/%Y %H:%M:%S"), "03/02/2026 04:05:06");
    EXPECT_EQ(Formatted("%a %b %y %I%p %%"), "Mon Mar 26 04AM %");
    EXPECT_EQ(Formatted("%j"), "001"); // the day of the year is not filled in
    EXPECT_EQ(Formatted("%#d %#%"), "2 %");
    EXPECT_EQ(FormatSystemTime(Monday, "%Y").GetCodePage(), CodePage::Ansi);
}

TEST(FormatSystemTime, FormatsTheRuntimeRejectsGiveTheEmptyText)
{
    for (const char* format : {"%Q", "%", "abc%", "%#", "%Ey", "%5d", "%e", "%F", "%T", ""})
        EXPECT_EQ(Formatted(format), "") << format;
}

TEST(FormatSystemTime, ResultsBeyondOneHundredTwentySevenCharactersGiveTheEmptyText)
{
    const std::string fits(127, 'x');
    EXPECT_EQ(Formatted(fits.c_str()), fits);
    EXPECT_EQ(Formatted(std::string(128, 'x').c_str()), "");
    std::string longResult;
    for (int i = 0; i < 40; ++i)
        longResult += "%Y"; // 80 characters of format, 160 of result
    EXPECT_EQ(Formatted(longResult.c_str()), "");
    EXPECT_EQ(Formatted(std::string(5000, '%').c_str()), ""); // valid "%%" pairs, far too long
}

TEST(FormatSystemTime, TimesOutsideTheCalendarGiveTheEmptyText)
{
    auto with = [](auto change) {
        SYSTEMTIME time = Monday;
        change(time);
        return time;
    };
    const SYSTEMTIME rejected[] = {
        with([](SYSTEMTIME& t) { t.wMonth = 13; }),   with([](SYSTEMTIME& t) { t.wMonth = 0; }),
        with([](SYSTEMTIME& t) { t.wDay = 0; }),      with([](SYSTEMTIME& t) { t.wHour = 24; }),
        with([](SYSTEMTIME& t) { t.wMinute = 60; }),  with([](SYSTEMTIME& t) { t.wDayOfWeek = 7; }),
        with([](SYSTEMTIME& t) { t.wYear = 10000; }),
    };
    for (const SYSTEMTIME& time : rejected)
        EXPECT_EQ(Formatted("%c %a %b %Y", time), "");
}

} // namespace
