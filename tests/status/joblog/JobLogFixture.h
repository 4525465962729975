// What the job-log tests share: log definitions written straight into a printer's settings key
// (removed again after the test), a temporary folder that serves as the logs' folder, and a
// clock that stands still.
#pragma once

#include "core/base/Clock.h"
#include "core/base/UniqueHandle.h"
#include "core/io/TempFolder.h"
#include "core/spooler/TestPrinters.h"
#include "core/strings/OString.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>

namespace testsupport
{

class StillClock : public ClockSource
{
public:
    uint64_t Ticks() override { return 1000; }
    SYSTEMTIME LocalTime() override { return localTime; }
    FILETIME SystemTimeAsFileTime() override
    {
        FILETIME fileTime{};
        ::SystemTimeToFileTime(&utcTime, &fileTime);
        return fileTime;
    }
    void Sleep(DWORD) override {}

    SYSTEMTIME localTime{2026, 12, 6, 19, 14, 5, 9, 0};
    SYSTEMTIME utcTime{2026, 12, 6, 19, 13, 5, 9, 0};
};

// The definitions of the job logs of one printer, in the key that "Settings:Logging" names.
class LogDefinitions
{
public:
    explicit LogDefinitions(const OString& printerName)
        : m_printerName(printerName.GetWideText())
        , m_loggingKey(L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + m_printerName +
                       L"\\PrinterDriverData\\Settings\\Logging")
    {
        Remove();
    }
    ~LogDefinitions() { Remove(); }
    LogDefinitions(const LogDefinitions&) = delete;
    LogDefinitions& operator=(const LogDefinitions&) = delete;

    OString PrinterName() const { return OString(m_printerName.c_str()); }

    // The key of a log, or of a path below it ("Fields\\Size").
    std::wstring Key(const std::wstring& log, const std::wstring& below = L"") const
    {
        return m_loggingKey + L"\\" + log + (below.empty() ? L"" : L"\\" + below);
    }

    void CreateKey(const std::wstring& key) const
    {
        UniqueRegKey created;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE,
                                    nullptr, created.put(), nullptr),
                  ERROR_SUCCESS);
    }

    void SetValue(const std::wstring& key, const wchar_t* name, DWORD type, const void* data,
                  DWORD size) const
    {
        ASSERT_EQ(::RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, type, data, size),
                  ERROR_SUCCESS);
    }
    void SetNumber(const std::wstring& log, const wchar_t* name, uint32_t value) const
    {
        SetValue(Key(log), name, REG_DWORD, &value, sizeof(value));
    }
    void SetFlag(const std::wstring& log, const wchar_t* name, uint8_t value) const
    {
        SetValue(Key(log), name, REG_BINARY, &value, sizeof(value));
    }
    void SetText(const std::wstring& log, const wchar_t* name, const std::wstring& text) const
    {
        SetValue(Key(log), name, REG_SZ, text.c_str(),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }

    // An enabled log of the format and type, writing into the folder.
    void AddLog(const std::wstring& log, uint32_t format, uint32_t type,
                const std::wstring& folder) const
    {
        SetFlag(log, L"Enabled", 1);
        SetNumber(log, L"Format", format);
        SetNumber(log, L"LogType", type);
        SetText(log, L"LoggingDirectory", folder);
    }

    void AddField(const std::wstring& log, const std::wstring& key, const std::wstring& name,
                  uint32_t format, int32_t order, const std::wstring& parameters = L"") const
    {
        const std::wstring fieldKey = Key(log, L"Fields\\" + key);
        SetValue(fieldKey, L"Name", REG_SZ, name.c_str(),
                 static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
        SetValue(fieldKey, L"Format", REG_DWORD, &format, sizeof(format));
        SetValue(fieldKey, L"Order", REG_DWORD, &order, sizeof(order));
        if (!parameters.empty())
        {
            SetValue(fieldKey, L"Parameters", REG_SZ, parameters.c_str(),
                     static_cast<DWORD>((parameters.size() + 1) * sizeof(wchar_t)));
        }
    }

    // The raw bytes and type of a stored value; type REG_NONE when it is missing.
    std::pair<DWORD, std::string> Read(const std::wstring& key, const wchar_t* name) const
    {
        char buffer[1024] = {};
        DWORD size = sizeof(buffer);
        DWORD type = REG_NONE;
        if (::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &type,
                           buffer, &size) != ERROR_SUCCESS)
            return {REG_NONE, std::string()};
        return {type, std::string(buffer, size)};
    }

private:
    void Remove() const { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, m_loggingKey.c_str()); }

    std::wstring m_printerName;
    std::wstring m_loggingKey;
};

// Each test gets a printer of its own, whose settings key holds the logs it defines.
class JobLogTest : public ::testing::Test
{
protected:
    JobLogTest()
        : m_clockOverride(clock)
    {
    }

    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    static std::wstring NextPrinterName()
    {
        return L"Tarnvik Job Log " + std::to_wstring(s_counter++);
    }

    OString FolderPath() const { return OString(folder.Path(L"logs").c_str()); }
    std::string File(const std::wstring& name) const
    {
        return folder.Get((L"logs\\" + name).c_str());
    }

    StillClock clock;
    TempFolder folder;
    TestPrinters printers;
    LogDefinitions definitions{printers.Add(NextPrinterName().c_str(), L"FILE:")};

private:
    static inline int s_counter = 0;
    Clock::Override m_clockOverride;
};

} // namespace testsupport
