/*
 * Checks the event log from the registry mask to the places an event can reach: debugger, Windows
 * event log and text file. A test stores a mask for a fresh source, makes a log over it, logs, and
 * then looks at the fixture's recording outlet, the registry and the file. Sources cache their
 * mask and are shared by name, so several tests move the manual clock to trigger a new reading or
 * a purge. The final test runs without the fixture and uses the local machine hive.
 */
#include "core/log/OEventLogBase.h"

#include "core/log/EventLogLevel.h"
#include "core/log/OEventLog.h"

#include "EventLogFixture.h"

#include <gmock/gmock.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using testsupport::EventLogTest;
namespace Level = EventLogLevel;

constexpr DWORD ErrorId = 0xCFFF0300;
constexpr DWORD WarningId = 0x8FFF0200;
constexpr DWORD InfoId = 0x4FFF0100;

// Remembers the source of the latest NewLog in m_source, which Line and several tests rely on. A
// test that makes its source by NewSourceName alone leaves m_source empty.
class EventSource : public EventLogTest
{
protected:
    // A log over a new source whose registry mask is already set.
    std::shared_ptr<OEventLog> NewLog(uint32_t mask)
    {
        // The mask has to be stored before the log is made: a new source reads it at once, and a
        // later change would go unnoticed for five seconds.
        m_source = NewSourceName();
        SetMask(m_source, mask);
        return MakeOEventLog(m_source.c_str());
    }

    // The line expected in the text file for an event logged by the calling thread. The date and
    // time are fixed because the manual clock's local time does not move.
    std::string Line(const char* levelName, const char* text) const
    {
        // Eight hex digits and the terminator.
        char thread[9];
        wsprintfA(thread, "%08X", ::GetCurrentThreadId());
        return "12/29/2026 11:05:09, " + std::string(OString(m_source.c_str()).GetNarrowText()) +
               ", " + levelName + ", Thread:0x" + thread + ", " + text + "\r\n";
    }

    std::wstring m_source;
};

} // namespace

TEST_F(EventSource, AMissingMaskGetsTheDefaultAndIsWrittenBack)
{
    const std::wstring source = NewSourceName();
    const auto log = MakeOEventLog(source.c_str());

    // Making the log is enough to store the default; no event has been logged yet.
    EXPECT_EQ(StoredMask(source), std::make_pair(DWORD{REG_DWORD}, Level::Default));
    EXPECT_TRUE(log->IsEnabled(Level::Info));
    EXPECT_FALSE(log->IsEnabled(Level::DetailInfo));
}

TEST_F(EventSource, AMaskOfAnotherSizeIsReplacedByTheDefault)
{
    const std::wstring source = NewSourceName();
    // Every bit is set, so if these two bytes were used as a mask, more than the default could be
    // enabled.
    const uint16_t tooShort = 0xFFFF;
    SetMaskValue(source, &tooShort, sizeof tooShort);
    const auto log = MakeOEventLog(source.c_str());

    EXPECT_FALSE(log->IsEnabled(Level::DetailInfo));
    EXPECT_EQ(StoredMask(source), std::make_pair(DWORD{REG_DWORD}, Level::Default));
}

TEST_F(EventSource, AnyFourByteValueCountsAsTheMask)
{
    const std::wstring source = NewSourceName();
    const uint32_t mask = Level::DetailInfoE;
    // The size decides, not the registry type: four bytes of REG_BINARY are accepted as they are.
    SetMaskValue(source, &mask, sizeof mask, REG_BINARY);
    const auto log = MakeOEventLog(source.c_str());

    EXPECT_TRUE(log->IsEnabled(Level::DetailInfoE));
    EXPECT_FALSE(log->IsEnabled(Level::Error));
}

// The first three rows build on each other. Mask 0xE0000000 blocks DetailInfo, adding 0x10000000
// lets it into the event log, and adding 0x08000000 sends it to the debugger too. Warnings and
// errors reach the debugger without that last bit. An error combined with a detail bit is still
// reported as an error.
TEST_F(EventSource, TheMaskDecidesWhereAnEventGoes)
{
    struct Case
    {
        uint32_t sourceMask;
        uint32_t level;
        bool toDebugger;
        bool reported;
        WORD type;
        DWORD eventId;
    };
    const Case cases[] = {
        {0xE0000000, Level::DetailInfo, false, false, 0, 0},
        {0xF0000000, Level::DetailInfo, false, true, EVENTLOG_INFORMATION_TYPE, InfoId},
        {0xF8000000, Level::DetailInfo, true, true, EVENTLOG_INFORMATION_TYPE, InfoId},
        {0xE8000000, Level::Info, true, true, EVENTLOG_INFORMATION_TYPE, InfoId},
        {0xE0000000, Level::Warning, true, true, EVENTLOG_WARNING_TYPE, WarningId},
        {0x80000000, Level::Error, true, true, EVENTLOG_ERROR_TYPE, ErrorId},
        {0x80000000, Level::Error | Level::DetailInfoA, true, true, EVENTLOG_ERROR_TYPE, ErrorId},
        {0x00000080, Level::DetailInfoH, false, true, EVENTLOG_INFORMATION_TYPE, InfoId},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << std::hex << "mask 0x" << c.sourceMask << " level 0x" << c.level);
        // The outlet keeps the events of all rows, so each row compares counts from before and
        // after.
        const size_t debugBefore = outlet.DebugLines().size();
        const size_t eventsBefore = outlet.Events().size();
        // A new source per row keeps a mask cached for an earlier row out of this one.
        NewLog(c.sourceMask)->Log("message", c.level);

        EXPECT_EQ(outlet.DebugLines().size() - debugBefore, c.toDebugger ? 1u : 0u);
        const auto events = outlet.Events();
        ASSERT_EQ(events.size() - eventsBefore, c.reported ? 1u : 0u);
        if (!c.reported)
            continue;
        EXPECT_EQ(events.back().type, c.type);
        EXPECT_EQ(events.back().eventId, c.eventId);
        EXPECT_EQ(events.back().text, L"message");
        EXPECT_EQ(events.back().raw.levelMask, c.level);
    }
}

// The tick is split at a thousand: 1234567 gives 1234 seconds, padded to seven digits, and 567
// milliseconds. The last row is cut to 0xFFFFFFFF first, which is 4294967295 and so prints as
// 4294967.295.
TEST_F(EventSource, TheDebuggerLineLeadsWithTheTickAsSecondsAndMilliseconds)
{
    struct Case
    {
        uint64_t tick;
        const wchar_t* line;
    };
    const Case cases[] = {
        {5, L"0000000.005: text\n"},
        {1234567, L"0001234.567: text\n"},
        {0x1FFFFFFFFull, L"4294967.295: text\n"}, // the low 32 bits
    };
    const auto log = NewLog(Level::Error);
    for (const Case& c : cases)
    {
        clock.ticks = c.tick;
        log->Log("text", Level::Error);
        EXPECT_EQ(outlet.DebugLines().back(), c.line);
    }
}

TEST_F(EventSource, EveryEntryCarriesTheRawRecord)
{
    // Does not fit 32 bits, so the record must hold only the low part, 0x23456789.
    clock.ticks = 0x123456789ull;
    NewLog(Level::Default)->Log("x", Level::Warning);

    const EventLogRawRecord raw = outlet.Events().at(0).raw;
    EXPECT_EQ(raw.version, 3u);
    EXPECT_EQ(raw.tick, 0x23456789u);
    EXPECT_NE(raw.performanceCounter, 0);
    EXPECT_EQ(raw.levelMask, Level::Warning);
    EXPECT_EQ(raw.threadId, ::GetCurrentThreadId());
    EXPECT_EQ(raw.processId, ::GetCurrentProcessId());
    EXPECT_EQ(raw.reserved, 0u);
}

TEST_F(EventSource, TheTextFileGetsOneLinePerEventWithItsLevelName)
{
    const auto log = NewLog(Level::ToTextFile | Level::Error | Level::DetailInfoH);
    log->Log("first", Level::DetailInfoH);
    // DetailInfoA is not in the mask, but sharing the Error bit is enough to pass. Two bits
    // together have no level name, so the line says "Unknown", although the event type is still an
    // error. The line feed inside the text becomes a carriage return and line feed.
    log->Log("two\nlines", Level::Error | Level::DetailInfoA);
    log->Log("not enabled", Level::Warning);

    EXPECT_EQ(TextFile(m_source), Line("DetailInfoH", "first") + Line("Unknown", "two\r\nlines"));
    EXPECT_EQ(outlet.Events().at(1).type, EVENTLOG_ERROR_TYPE);
}

TEST_F(EventSource, WithoutTheFileBitNoFileIsWritten)
{
    NewLog(Level::Default)->Log("x", Level::Error);
    EXPECT_EQ(::GetFileAttributesW(TextFilePath(m_source).c_str()), INVALID_FILE_ATTRIBUTES);
}

// A name is given only for an exact match with one level, so the file bit alone and an empty mask
// are both "Unknown".
TEST_F(EventSource, LevelNamesFollowTheBitsExactly)
{
    const std::array<std::pair<uint32_t, const char*>, 8> names{{
        {Level::Error, "Errors"},
        {Level::Warning, "Warnings"},
        {Level::Info, "Info"},
        {Level::DetailInfo, "DetailInfo"},
        {Level::DetailInfoA, "DetailInfoA"},
        {Level::DetailInfoP, "DetailInfoP"},
        {Level::ToTextFile, "Unknown"},
        {0, "Unknown"},
    }};
    for (const auto& [mask, name] : names)
        EXPECT_STREQ(OEventLogBase::GetLevelName(mask).GetNarrowText(), name);
}

TEST_F(EventSource, ALongTextIsCutForTheEventLogButNotForTheFile)
{
    const auto log = NewLog(Level::ToTextFile | Level::Error);
    // One character over the limit is the shortest text that must be cut.
    const std::string text(OEventLogBase::MaxReportedLength + 1, 'x');
    log->Log(text.c_str(), Level::Error);

    const std::wstring reported = outlet.Events().at(0).text;
    // The 31766 characters that are kept and the 55 of the notice make 31821, so the notice counts
    // towards the reported length.
    EXPECT_EQ(reported.size(), 31821u);
    EXPECT_EQ(reported, std::wstring(31766, L'x') +
                            L" **** Message too long. OEventLogBase truncated it ****");
    EXPECT_THAT(TextFile(m_source), testing::EndsWith(", " + text + "\r\n"));
    // 13 is the length of the tick prefix with its colon and blank, and the final 1 is the line
    // feed.
    EXPECT_EQ(outlet.DebugLines().at(0).size(), 13 + text.size() + 1) << "the debugger gets it all";
}

// The limit is exclusive: 5000 ms after a reading the cached mask still holds, and at 5001 ms the
// next question reads the registry again. The period starts at the last reading, not at the change
// in the registry.
TEST_F(EventSource, AChangedMaskIsSeenOnlyAfterFiveSeconds)
{
    const auto log = NewLog(Level::Default);
    SetMask(m_source, Level::Default | Level::DetailInfo);

    clock.Advance(5000);
    EXPECT_FALSE(log->IsEnabled(Level::DetailInfo));
    clock.Advance(1);
    // This call does the reading, so the next five seconds count from here.
    EXPECT_TRUE(log->IsEnabled(Level::DetailInfo));
    EXPECT_EQ(StoredMask(m_source).second, Level::Default | Level::DetailInfo);

    SetMask(m_source, Level::Default);
    clock.Advance(5000);
    EXPECT_TRUE(log->IsEnabled(Level::DetailInfo)) << "five seconds from the last reading";

    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, MaskKey().c_str(), m_source.c_str());
    clock.Advance(5001);
    EXPECT_FALSE(log->IsEnabled(Level::DetailInfo)) << "a missing value reads as the default";
    // Only a new source stores the default. A refresh that finds nothing uses the default and
    // leaves the registry alone.
    EXPECT_EQ(StoredMask(m_source).first, 0u) << "a refresh does not write the value back";
}

// Comparing the shared pointers compares the objects, so a second source with the same name would
// fail even if it behaved alike.
TEST_F(EventSource, LogsOfOneNameShareOneSource)
{
    const std::wstring source = NewSourceName();
    const auto first = OEventLogBase::GetInstance(source.c_str());
    const auto second = OEventLogBase::GetInstance(source.c_str());
    EXPECT_EQ(first, second);
    EXPECT_NE(first, OEventLogBase::GetInstance(NewSourceName().c_str()));
}

TEST_F(EventSource, ASourceNobodyHoldsIsDroppedByTheNextPurgeAfterTwoMinutesIdle)
{
    const std::wstring idleName = NewSourceName();
    // Held weakly, so that the test itself does not keep the source alive; the temporary shared
    // pointer ends with this statement.
    std::weak_ptr<OEventLogBase> idle = OEventLogBase::GetInstance(idleName.c_str());
    const auto alive = MakeOEventLog(NewSourceName().c_str());
    const std::wstring heldName = NewSourceName();
    const auto held = MakeOEventLog(heldName.c_str()); // never asked, so never refreshed
    const std::weak_ptr<OEventLogBase> heldSource = OEventLogBase::GetInstance(heldName.c_str());

    // A purge now may run or not, depending on the last one; it must not drop a fresh source.
    clock.Advance(5001);
    alive->IsEnabled(Level::Error);
    EXPECT_FALSE(idle.expired());

    // Just over five minutes, well past the two idle minutes. The source named young is created
    // after the jump, so its idle time at the purge is zero.
    clock.Advance(300001);
    std::weak_ptr<OEventLogBase> young = OEventLogBase::GetInstance(NewSourceName().c_str());
    alive->IsEnabled(Level::Error); // the refresh runs the purge
    EXPECT_TRUE(idle.expired());
    EXPECT_FALSE(young.expired()) << "idle for less than two minutes";
    // If the held source had left the map, GetInstance would make a new object here, and the
    // pointers would differ.
    EXPECT_EQ(OEventLogBase::GetInstance(heldName.c_str()), heldSource.lock())
        << "a source that a log holds stays in the map";

    // The new mask counts at once, without the five-second wait, because the old source and its
    // cached mask are gone.
    SetMask(idleName, Level::DetailInfo);
    EXPECT_TRUE(MakeOEventLog(idleName.c_str())->IsEnabled(Level::DetailInfo))
        << "a new source reads the mask anew";
}

TEST_F(EventSource, ANewSourceRegistersWithTheEventLog)
{
    const std::wstring source = NewSourceName();
    // The key must exist before the source registers, otherwise its absence at the end would prove
    // nothing. The temporary UniqueRegKey closes the handle within the same statement, so none
    // stays open on the key.
    const std::wstring shadow = RegistrationKey(L"System", source);
    ::RegCreateKeyExW(HKEY_CURRENT_USER, shadow.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                      UniqueRegKey().put(), nullptr);
    MakeOEventLog(source.c_str())->Log("x", Level::Error);

    wchar_t system[MAX_PATH];
    ::GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring messageFile = std::wstring(system) + L"\\Tarnvik_EventMessages.dll";
    const std::wstring key = RegistrationKey(L"Application", source);
    wchar_t text[MAX_PATH];
    DWORD size = sizeof text;
    ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"EventMessageFile", RRF_RT_REG_SZ,
                             nullptr, text, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(text, messageFile);
    // RegGetValueW overwrites the size with that of the value it returned, so the full capacity is
    // set again before each call.
    size = sizeof text;
    ::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"CategoryMessageFile", RRF_RT_REG_SZ, nullptr,
                   text, &size);
    EXPECT_EQ(text, messageFile);
    // 7 is the sum of the error, warning and information type bits, 1 + 2 + 4.
    for (const auto& [name, expected] : {std::pair{L"TypesSupported", 7u}, {L"CategoryCount", 2u}})
    {
        DWORD value = 0;
        size = sizeof value;
        ::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value,
                       &size);
        EXPECT_EQ(value, expected) << name;
    }
    UniqueRegKey opened;
    EXPECT_NE(::RegOpenKeyExW(HKEY_CURRENT_USER, shadow.c_str(), 0, KEY_READ, opened.put()),
              ERROR_SUCCESS)
        << "a registration under System is removed";
}

// The key already exists with one value of its own. A count of still one shows that neither the
// message files nor the other registration values were added.
TEST_F(EventSource, AnExistingRegistrationIsLeftUntouched)
{
    const std::wstring source = NewSourceName();
    const std::wstring key = RegistrationKey(L"Application", source);
    ::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Own", REG_SZ, L"x", 4);
    MakeOEventLog(source.c_str())->Log("x", Level::Error);

    DWORD values = 0;
    UniqueRegKey opened;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, opened.put()),
              ERROR_SUCCESS);
    ::RegQueryInfoKeyW(opened.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                       nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(values, 1u);
}

// The spooler's account may write to the local machine hive, a user process's may not; its
// events must reach the event log all the same. (Wine does not check a key handle's access, so
// a hive handle that opens nothing stands for the refused one.)
TEST_F(EventSource, ASourceThatCannotRegisterStillReports)
{
    EventLogEnvironment environment = Environment();
    environment.registrationHive = nullptr;
    // Replaces the fixture's environment until the test ends and is undone before the fixture's
    // own override. The copy still points to the same outlet, so the event can be observed there.
    const OEventLogBase::Override unregistrable(environment);

    MakeOEventLog(NewSourceName().c_str())->Log("x", Level::Error);

    ASSERT_EQ(outlet.Events().size(), 1u);
    EXPECT_EQ(outlet.Events().at(0).text, L"x");
}

// The error code is set after the log is made, so only Log and IsEnabled are examined. Advancing
// the clock and writing the file make them go through the registry and file calls that could
// change the code.
TEST_F(EventSource, LoggingLeavesTheLastErrorAlone)
{
    const auto log = NewLog(Level::ToTextFile | Level::Error);
    ::SetLastError(1117);
    clock.Advance(5001); // with a mask refresh
    log->Log("x", Level::Error);
    EXPECT_TRUE(log->IsEnabled(Level::Error));
    EXPECT_EQ(::GetLastError(), 1117u);
}

// The numbers do not overlap between threads: 0 to 24, 100 to 124, 200 to 224 and 300 to 324. The
// total of 100 line feeds shows that no line was lost.
TEST_F(EventSource, EventsOfManyThreadsEachGetOneWholeLine)
{
    const auto log = NewLog(Level::ToTextFile | Level::Info);
    constexpr int Threads = 4;
    constexpr int PerThread = 25;
    std::vector<std::thread> threads;
    threads.reserve(Threads);
    for (int t = 0; t < Threads; ++t)
    {
        // The thread number is captured by value, because the loop goes on changing it while the
        // thread runs.
        threads.emplace_back([&log, t] {
            for (int i = 0; i < PerThread; ++i)
                log->Log(OStringFromInt(t * 100 + i), Level::Info);
        });
    }
    // All threads must have ended before the file is read, or lines could still be missing.
    for (std::thread& thread : threads)
        thread.join();

    const std::string file = TextFile(m_source);
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), Threads * PerThread);
    EXPECT_EQ(outlet.Events().size(), static_cast<size_t>(Threads) * PerThread);
    // Looks for each thread's last number. The leading ", " keeps 24 from being found inside 124.
    for (int t = 0; t < Threads; ++t)
        EXPECT_THAT(file,
                    testing::HasSubstr(", " + std::to_string(t * 100 + PerThread - 1) + "\r\n"));
}

TEST_F(EventSource, TheFileMutexIsNamedAfterTheSourceWithItsBlanks)
{
    const auto log = NewLog(Level::ToTextFile | Level::Error);
    const std::wstring name = L"Quellory File Log Mutex for " + m_source;
    // A thread that ends while owning the mutex leaves it abandoned; the first wait after that
    // reports so, and only that one.
    UniqueKernelHandle mutex;
    // TRUE makes the new thread the owner, and it ends without a release. The handle outlives the
    // thread, so the abandoned mutex still exists when the log opens it by name.
    std::thread([&] { mutex.reset(::CreateMutexW(nullptr, TRUE, name.c_str())); }).join();
    ASSERT_TRUE(mutex);

    log->Log("line", Level::Error);

    // Had the log waited on a mutex of another name, this wait would be the first one and return
    // WAIT_ABANDONED. On success the test owns the mutex and has to release it.
    EXPECT_EQ(::WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0)
        << "the log took the abandoned mutex";
    ::ReleaseMutex(mutex.get());
    EXPECT_THAT(TextFile(m_source), testing::EndsWith(", line\r\n"));
}

namespace
{

// The registry places of a source left at the system's own environment, removed when the test
// ends. The test prefix is thrown away after the run; the test still leaves nothing behind.
class MachinePlaces
{
public:
    // The registration path reads this->source, because the parameter has already been moved from.
    // This needs the member source to be declared before registration.
    explicit MachinePlaces(std::wstring source)
        : source(std::move(source))
        , registration(L"SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Application\\" +
                       this->source)
    {
    }
    // Removes only this source's value from the mask key, which other sources share, but the whole
    // registration key, which belongs to this source alone.
    ~MachinePlaces()
    {
        ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, MaskKey, source.c_str());
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, registration.c_str());
    }
    MachinePlaces(const MachinePlaces&) = delete;
    MachinePlaces& operator=(const MachinePlaces&) = delete;

    static constexpr wchar_t MaskKey[] = L"SOFTWARE\\Quellory\\Drivers\\DebugLogMasks";
    const std::wstring source;
    const std::wstring registration;
};

} // namespace

// Without an override a source keeps its mask under the machine-wide settings key ("LOCAL:") and
// registers with the event-log service, both in the local machine hive.
TEST(EventSourcePlaces, TheMaskAndTheRegistrationLiveInTheLocalMachineHive)
{
    // Declared before the log, so it is destroyed after it and cleans up when the log is gone. The
    // process id keeps the source name apart from that of another run.
    const MachinePlaces places(L"TarnvikTest Places " + std::to_wstring(::GetCurrentProcessId()));
    // DetailInfo is not part of the default, so finding it enabled shows that this stored value
    // was really read.
    const DWORD mask = Level::Default | Level::DetailInfo;
    ASSERT_EQ(::RegSetKeyValueW(HKEY_LOCAL_MACHINE, MachinePlaces::MaskKey, places.source.c_str(),
                                REG_DWORD, &mask, sizeof mask),
              ERROR_SUCCESS);
    const auto log = MakeOEventLog(places.source.c_str());
    EXPECT_TRUE(log->IsEnabled(Level::DetailInfo)) << "the mask is read from LOCAL:DebugLogMasks";

    log->Log("x", Level::Error);
    wchar_t messageFile[MAX_PATH] = {};
    DWORD size = sizeof messageFile;
    ASSERT_EQ(::RegGetValueW(HKEY_LOCAL_MACHINE, places.registration.c_str(), L"EventMessageFile",
                             RRF_RT_REG_SZ, nullptr, messageFile, &size),
              ERROR_SUCCESS);
    // Only the file name is compared, as the fixture-based registration test already checks the
    // full path.
    EXPECT_THAT(std::wstring(messageFile), testing::EndsWith(L"\\Tarnvik_EventMessages.dll"));
}
