// Response patterns as a Perl programmer writes them for a printer that answers in XML: "." spans
// line breaks, "$" allows a final line feed, and "\<" is a plain bracket, not a word boundary.
#include "core/strings/TextUtilities.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{

struct RegexCase
{
    const char* text;
    const char* pattern;
    bool matches;
};

// Each port's status thread reads its printer's answers at the same time as the others; the
// first matches of the process are the ones that meet the kit's caches still empty.
TEST(RegexMatch, ThreadsMatchAtOnceFromTheFirstCallOn)
{
    constexpr int Threads = 8;
    constexpr int Matches = 50;
    std::vector<int> wrong(Threads, 0);
    std::atomic<int> arrived{0}; // a start line, so that the first compiles meet
    std::vector<std::thread> readers;
    readers.reserve(Threads);
    for (int t = 0; t < Threads; ++t)
        readers.emplace_back([&, t] {
            arrived.fetch_add(1);
            while (arrived.load() < Threads)
                std::this_thread::yield();
            for (int i = 0; i < Matches; ++i)
                wrong[t] += !RegexMatch("<status>ready</status>\n", "<status>(\\w+)</status>$") +
                            RegexMatch("busy", "ready");
        });
    for (auto& reader : readers)
        reader.join();
    EXPECT_THAT(wrong, ::testing::Each(0));
}

TEST(RegexMatch, FollowsPerlOnWhatResponsePatternsMeet)
{
    constexpr RegexCase Cases[] = {
        {"PRINTER READY", "READY", true},         // found anywhere
        {"PRINTER READY", "ready", false},        // case-sensitive
        {"line1\r\nline2", "line1.*line2", true}, // "." spans line breaks
        {"OK\n", "OK$", true},                    // "$" before a final line feed
        {"OK", "OK$", true},
        {"OK\nmore", "OK$", false}, // but not before an inner one
        {"OK\n\n", "OK$", false},
        {"OK\n", "OK\\Z", true},
        {"OK\n", "OK\\z", false},
        {"x\nabc", "^abc", false}, // "^" only at the start
        {"<status>ready</status>", "\\<status\\>ready", true},
        {"status ready", "\\<status\\>", false}, // no word boundaries
        {"it's", "it\\'s", true},                // no buffer boundaries either
        {"cost $5", "[$]5", true},               // "$" in a class is a dollar
        {"a$b", "a\\$b", true},
        {"a$b", "\\Qa$b\\E", true}, // quoted text is left alone
        {"a\\<", "a\\\\<", true},   // an escaped backslash, then a bracket
        {"a]b", "a[]]b", true},     // "]" first in a class belongs to it
        {"id 7", "[[:digit:]]$", true},
        {"<a>", "<a>$", true},
        {"ab", "a(?# $ )b", true},     // comments are left alone
        {"OK\nmore", "(?m)OK$", true}, // a line end under Perl's multi-line flag
        {"OK\nmore", "(?m:OK$)", true},
        {"OK\nmore", "(?m:x|(OK))$", false}, // the flag ends with its group
        {"OK\nmore", "(?m)(?-m)OK$", false},
        {"OK\nmore", "(?i)ok$", false},
        {"a(b)\n", "a[(]b[)]$", true},
    };
    for (const auto& [text, pattern, matches] : Cases)
        EXPECT_EQ(RegexMatch(text, pattern), matches) << pattern << " in " << text;
}

TEST(RegexMatch, FailuresOfTheKitAreFalse)
{
    EXPECT_FALSE(RegexMatch("a(b", "a(b"));   // unbalanced parenthesis
    EXPECT_FALSE(RegexMatch("abc", "[abc"));  // unclosed class
    EXPECT_FALSE(RegexMatch("abc", "abc\\")); // trailing backslash

    // Exponential backtracking: the kit gives up (and throws) rather than hang the reader.
    const std::string answer(64, 'a');
    EXPECT_FALSE(RegexMatch(answer.c_str(), "(a*)*(a*)*(a*)*b"));
}

TEST(RegexMatch, TakesTheNarrowFormsOfOStrings)
{
    EXPECT_TRUE(RegexMatch(OString(L"<ready/>\r\n"), OString("^<ready/>\\s*$")));
    EXPECT_FALSE(RegexMatch(OString(L"busy"), OString("ready")));
}

} // namespace
