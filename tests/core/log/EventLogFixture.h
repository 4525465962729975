// What the event-log tests share: a clock they move by hand, an outlet that records what would
// reach the debugger and the Windows event log, and registry places of their own under
// HKEY_CURRENT_USER\Software\TarnvikTest, removed after each test together with the text files
// of the test's sources.
#pragma once

#include "core/base/Clock.h"
#include "core/log/OEventLog.h"
#include "core/log/OEventLogBase.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport
{

// Ticks move only through Advance, Sleep or a direct assignment. Sleep returns at once and just
// adds its milliseconds, so waiting code runs without delay. The local time is separate and does
// not follow the ticks.
class ManualClock : public ClockSource
{
public:
    uint64_t Ticks() override { return ticks.load(); }
    SYSTEMTIME LocalTime() override { return localTime; }
    FILETIME SystemTimeAsFileTime() override { return FILETIME{}; }
    void Sleep(DWORD milliseconds) override { ticks += milliseconds; }

    void Advance(uint64_t milliseconds) { ticks += milliseconds; }

    // Atomic because logging threads may read it while the test thread moves it.
    std::atomic<uint64_t> ticks{10'000'000};
    // The third field is the weekday and the fourth the day of the month, so the text lines read
    // 12/29/2026 11:05:09.
    SYSTEMTIME localTime{2026, 12, 2, 29, 11, 5, 9, 0};
};

// Keeps everything it is given, in order of arrival, for the whole test. A lock guards both lists,
// since several threads may log at once, and the readers return copies so that a test never walks
// a list that is still growing.
class RecordingOutlet : public EventLogOutlet
{
public:
    struct Event
    {
        WORD type;
        DWORD eventId;
        std::wstring text;
        EventLogRawRecord raw;
    };

    void Debug(const wchar_t* line) override
    {
        const std::lock_guard lock(m_lock);
        m_debugLines.emplace_back(line);
    }

    bool Report(HANDLE, WORD type, DWORD eventId, const wchar_t* text, const void* rawData,
                DWORD rawSize) override
    {
        // The raw bytes are read as one whole record below, so their size has to match it exactly.
        EXPECT_EQ(rawSize, sizeof(EventLogRawRecord));
        const std::lock_guard lock(m_lock);
        m_events.push_back({type, eventId, text, *static_cast<const EventLogRawRecord*>(rawData)});
        return true;
    }

    std::vector<std::wstring> DebugLines()
    {
        const std::lock_guard lock(m_lock);
        return m_debugLines;
    }
    std::vector<Event> Events()
    {
        const std::lock_guard lock(m_lock);
        return m_events;
    }

private:
    std::mutex m_lock;
    std::vector<std::wstring> m_debugLines;
    std::vector<Event> m_events;
};

class EventLogTest : public ::testing::Test
{
protected:
    // The mask key is spelled two ways: here with a "1:" prefix and forward slashes for the log,
    // and in MaskKey() as a plain path under HKEY_CURRENT_USER. Both must name the same key, or
    // SetMask would write where no log looks.
    EventLogTest()
        : m_id(std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(s_counter++))
        , m_testKey(L"Software\\TarnvikTest\\EventLog" + m_id)
        , m_maskKey(L"1:Software/TarnvikTest/EventLog" + m_id + L"/DebugLogMasks\\")
        , m_registrationKey(m_testKey + L"\\Eventlog\\")
        , m_environment{m_maskKey.c_str(), HKEY_CURRENT_USER, m_registrationKey.c_str(), &outlet}
        , m_clockOverride(clock)
        , m_environmentOverride(m_environment)
    {
    }

    // This body runs before the members are destroyed, so the overrides are still in place during
    // the clean-up. The text files go first, because the folder can be removed only once it is
    // empty.
    ~EventLogTest() override
    {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, m_testKey.c_str());
        for (const std::wstring& source : m_sources)
            ::DeleteFileW(TextFilePath(source).c_str());
        ::RemoveDirectoryW(L"C:\\Log Files"); // only when no other file is left in it
    }

    // A source name that no other test uses; it has blanks, as the system's names have.
    std::wstring NewSourceName()
    {
        // Remembers the name so that the destructor can delete its text file. The number is the
        // list's size before the insertion, so the names of one test end in _0, _1 and so on.
        m_sources.push_back(L"TarnvikTest Source " + m_id + L"_" +
                            std::to_wstring(m_sources.size()));
        return m_sources.back();
    }

    // Only blanks change: "TarnvikTest Source 12_0_1" is kept in TarnvikTest_Source_12_0_1.txt.
    // The registry uses the name with its blanks.
    static std::wstring TextFilePath(std::wstring source)
    {
        for (wchar_t& c : source)
            c = c == L' ' ? L'_' : c;
        return L"C:\\Log Files\\" + source + L".txt";
    }

    // A file that does not exist reads as empty text.
    static std::string TextFile(const std::wstring& source)
    {
        std::string bytes;
        const UniqueFileHandle file(::CreateFileW(TextFilePath(source).c_str(), GENERIC_READ,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file)
            return bytes;
        bytes.resize(::GetFileSize(file.get(), nullptr));
        DWORD read = 0;
        ::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
        bytes.resize(read);
        return bytes;
    }

    std::wstring MaskKey() const { return m_testKey + L"\\DebugLogMasks"; }

    // Size and type are free, so that a test can store a value that is not a proper mask.
    void SetMaskValue(const std::wstring& source, const void* data, DWORD size,
                      DWORD type = REG_DWORD) const
    {
        ::RegSetKeyValueW(HKEY_CURRENT_USER, MaskKey().c_str(), source.c_str(), type, data, size);
    }

    void SetMask(const std::wstring& source, uint32_t mask) const
    {
        SetMaskValue(source, &mask, sizeof mask);
    }

    // The stored mask value: its type and, for four bytes, the number; type 0 when missing.
    std::pair<DWORD, uint32_t> StoredMask(const std::wstring& source) const
    {
        DWORD type = 0;
        uint32_t mask = 0;
        DWORD size = sizeof mask;
        // A value longer than four bytes does not fit the buffer, so the call fails and the result
        // equals that for a missing value. A shorter one keeps its type but reports the number 0.
        if (::RegGetValueW(HKEY_CURRENT_USER, MaskKey().c_str(), source.c_str(), RRF_RT_ANY, &type,
                           &mask, &size) != ERROR_SUCCESS)
            return {0, 0};
        return {type, size == sizeof mask ? mask : 0};
    }

    std::wstring RegistrationKey(const wchar_t* log, const std::wstring& source) const
    {
        return m_registrationKey + log + L"\\" + source;
    }

    // The test's places, for a test that installs a variant of them.
    const EventLogEnvironment& Environment() const { return m_environment; }

    ManualClock clock;
    RecordingOutlet outlet;

private:
    // The fixture is built anew for each test, so every test gets its own id and with it its own
    // keys and source names.
    static inline int s_counter = 0;
    const std::wstring m_id;
    const std::wstring m_testKey;
    const std::wstring m_maskKey;
    const std::wstring m_registrationKey;
    // Holds bare pointers into the key strings above and to the outlet. Members are built in
    // declaration order, so it must stay below them, and the strings must never change.
    const EventLogEnvironment m_environment;
    // Both overrides come after what they refer to, so they are undone before the environment, the
    // strings, the outlet and the clock go away.
    Clock::Override m_clockOverride;
    OEventLogBase::Override m_environmentOverride;
    std::vector<std::wstring> m_sources;
};

} // namespace testsupport
