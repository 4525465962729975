// "/log": a client's message in the port's status window log, numbered by one count of the
// process, at the level that its type names.
#include "core/log/EventLogFixture.h"
#include "portmon/PortContext.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr wchar_t kStatusWindow[] = L"Tarnvik Print Status Window V3";

class LogElement : public testsupport::EventLogTest
{
protected:
    // The status window's source as this test's registry has it: a source that reads its mask
    // after a long while also lets idle sources go, so the port makes it afresh. Each test's
    // clock goes further than the last one's, which the sources remember.
    void OpenPort(uint32_t statusWindowMask)
    {
        SetMask(kStatusWindow, statusWindowMask);
        const auto probe = MakeOEventLog(OString(NewSourceName().c_str()));
        clock.Advance(1000000 * ++s_opened);
        probe->IsEnabled(EventLogLevel::Error);
        m_port = std::make_unique<PortContext>(OString("LogElementPort"));
    }

    std::string Request(const std::string& text)
    {
        ByteBuffer answer;
        m_port->HandleZARPRequest(text.c_str(), answer);
        return std::string(answer.begin(), answer.end());
    }

    // The number that the next "/log" gets, learnt from a numbered warning.
    int NextNumber()
    {
        const size_t before = outlet.Events().size();
        Request("<log file='status window' type='warning' message='probe'/>");
        const auto events = outlet.Events();
        EXPECT_EQ(events.size(), before + 1);
        const std::wstring& text = events.back().text;
        const size_t mark = text.find(L"#:");
        return mark == std::wstring::npos ? -1 : std::stoi(text.substr(mark + 2)) + 1;
    }

    static bool Holds(const std::wstring& text, const std::string& part)
    {
        return text.find(std::wstring(part.begin(), part.end())) != std::wstring::npos;
    }

    static inline uint64_t s_opened = 0;
    std::unique_ptr<PortContext> m_port;
};

TEST_F(LogElement, EachTypeWritesAtItsLevelAndEveryElementTakesANumber)
{
    OpenPort(0xF0000000);
    const int n = NextNumber();
    ASSERT_GE(n, 0);
    const size_t before = outlet.Events().size();
    Request("<log file='status window' process='app' type='warning' message='hi'/>");
    Request("<log file='status window' type='information' message='fyi'/>");
    EXPECT_EQ(Request("<log file='status window' type='error' message='jam'>content</log>"),
              "content");
    Request("<log file='status window' type='Error' message='odd'/>");
    Request("<log file='Status Window' type='warning' message='not here'/>");
    Request("<log type='warning' message='nowhere'/>");
    Request("<log file='status window' type='warning' message='last'/>");

    const auto events = outlet.Events();
    ASSERT_EQ(events.size(), before + 6);
    const std::string number[] = {std::to_string(n), std::to_string(n + 1), std::to_string(n + 2),
                                  std::to_string(n + 3), std::to_string(n + 6)};
    const std::string prefix = "ZARP_Element_Log::Handle: ";
    struct Expected
    {
        WORD type;
        std::string text;
    };
    const Expected expected[] = {
        {EVENTLOG_WARNING_TYPE, prefix + "Proc:app #:" + number[0] + " :hi"},
        {EVENTLOG_INFORMATION_TYPE, prefix + "#:" + number[1] + " :fyi"},
        // The error goes in the client's own words, and then once more with its origin.
        {EVENTLOG_ERROR_TYPE, "#:" + number[2] + " :jam"},
        {EVENTLOG_WARNING_TYPE, prefix + "#:" + number[2] + " :jam"},
        {EVENTLOG_WARNING_TYPE, prefix + "Unknown Type passed. Message: #:" + number[3] + " :odd"},
        // Two elements for other files wrote nothing and still took their numbers.
        {EVENTLOG_WARNING_TYPE, prefix + "#:" + number[4] + " :last"},
    };
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        const auto& event = events[before + i];
        EXPECT_EQ(event.type, expected[i].type) << i;
        EXPECT_TRUE(Holds(event.text, expected[i].text)) << expected[i].text;
        EXPECT_FALSE(expected[i].type == EVENTLOG_ERROR_TYPE && Holds(event.text, prefix));
    }
}

TEST_F(LogElement, OnlyTheLevelsThatTheStatusWindowHasAreWritten)
{
    OpenPort(EventLogLevel::Error);
    const size_t before = outlet.Events().size();
    Request("<log file='status window' type='warning' message='w'/>");
    Request("<log file='status window' type='information' message='i'/>");
    Request("<log file='status window' type='error' message='e'/>");
    const auto events = outlet.Events();
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back().type, EVENTLOG_ERROR_TYPE);
    EXPECT_TRUE(Holds(events.back().text, " :e"));
    EXPECT_FALSE(Holds(events.back().text, "ZARP_Element_Log::Handle"));
}

TEST_F(LogElement, ThreadsLoggingAtOnceGetANumberEach)
{
    OpenPort(0xF0000000);
    const size_t before = outlet.Events().size();
    constexpr int Threads = 4;
    constexpr int EachThread = 25;
    std::vector<std::thread> threads;
    threads.reserve(Threads);
    for (int t = 0; t < Threads; ++t)
    {
        threads.emplace_back([this] {
            for (int i = 0; i < EachThread; ++i)
            {
                ByteBuffer answer;
                m_port->HandleZARPRequest("<log file='status window' type='warning' message='m'/>",
                                          answer);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::vector<int> numbers;
    const auto events = outlet.Events();
    for (size_t i = before; i < events.size(); ++i)
    {
        const size_t mark = events[i].text.find(L"#:");
        ASSERT_NE(mark, std::wstring::npos);
        numbers.push_back(std::stoi(events[i].text.substr(mark + 2)));
    }
    ASSERT_EQ(numbers.size(), static_cast<size_t>(Threads * EachThread));
    std::sort(numbers.begin(), numbers.end());
    for (size_t i = 1; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << "a number given twice or skipped";
}

} // namespace
