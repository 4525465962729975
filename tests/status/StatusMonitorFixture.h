// A port over a printer of the test's own, for tests of the status monitor: the printer answers
// status requests with what the test scripts, its driver package holds the test family's
// configuration module, and the clock runs as fast as the monitor waits, so that polling
// intervals and thirty-second time-outs pass at once.
#pragma once

#include "SimSpooler.h"
#include "core/base/Clock.h"
#include "core/log/EventLogFixture.h"
#include "core/registry/PrinterRegistry.h"
#include "core/spooler/PrinterInfo.h"
#include "core/spooler/TestPrinters.h"
#include "core/sync/OSynchronizer.h"
#include "portmon/FakeHostPort.h"
#include "portmon/PackagedPrinter.h"
#include "portmon/PortContext.h"
#include "portmon/connection/Connection.h"
#include "support/RealDatesClock.h"
#include "support/SpooledJob.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace statustest
{

inline constexpr wchar_t kConfigModule[] = L"Tarnvik_ConfigModule_TST.dll";
inline constexpr DWORD kRealWaitMs = 20000;

using RealDates = testsupport::RealDatesClock;

// The machine's own time, for the tests in which a wait that nobody ends would hang the test.
class RealClock : public RealDates
{
public:
    uint64_t Ticks() override { return ::GetTickCount64(); }
    void Sleep(DWORD milliseconds) override { ::Sleep(milliseconds); }
};

// Ticks that run as fast as the threads wait: a wait that no event ends moves the ticks on by
// its whole time-out as soon as it has let the other threads run for a moment.
class RacingClock : public RealDates
{
public:
    RacingClock()
        : m_moved(::CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
    }
    ~RacingClock() override { ::CloseHandle(m_moved); }
    RacingClock(const RacingClock&) = delete;
    RacingClock& operator=(const RacingClock&) = delete;

    uint64_t Ticks() override { return m_now.load(); }
    void Sleep(DWORD milliseconds) override
    {
        ::Sleep(1);
        Advance(milliseconds);
    }
    DWORD Wait(DWORD count, const HANDLE* handles, DWORD timeoutMs) override
    {
        const DWORD result =
            ::WaitForMultipleObjects(count, handles, FALSE, timeoutMs == 0 ? 0 : 1);
        if (result == WAIT_TIMEOUT)
            Advance(timeoutMs);
        return result;
    }

    void Advance(uint64_t milliseconds)
    {
        m_now += milliseconds;
        ::SetEvent(m_moved);
    }
    // Real waiting, until the ticks have passed the target.
    bool WaitUntil(uint64_t target)
    {
        const DWORD start = ::GetTickCount();
        while (m_now.load() < target)
        {
            if (::GetTickCount() - start > kRealWaitMs)
                return false;
            ::ResetEvent(m_moved);
            if (m_now.load() >= target)
                break;
            ::WaitForSingleObject(m_moved, 100);
        }
        return true;
    }
    // Lets the monitor run for that much of its time.
    bool Pass(uint64_t milliseconds) { return WaitUntil(m_now.load() + milliseconds); }

private:
    std::atomic<uint64_t> m_now{50'000'000};
    HANDLE m_moved;
};

// What the logs report while it lives, as the debugger gets it: errors and warnings always go
// there.
class ReportedLog
{
public:
    bool Has(const std::wstring& text)
    {
        const std::vector<std::wstring> lines = m_outlet.DebugLines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::wstring& line) {
            return line.find(text) != std::wstring::npos;
        });
    }

private:
    testsupport::RecordingOutlet m_outlet;
    OEventLogBase::Override m_override{m_outlet};
};

// The printer behind the port: it records what it is sent and answers each status request
// with the chunks the test gave, one per read.
class ScriptedPrinter : public Connection
{
public:
    explicit ScriptedPrinter(ConnectionType type)
        : Connection(type)
        , m_requested(::CreateEventW(nullptr, FALSE, FALSE, nullptr))
    {
    }
    ~ScriptedPrinter() override { ::CloseHandle(m_requested); }

    // What each later request is answered with; empty: it is never answered.
    void AnswerWith(std::vector<std::vector<BYTE>> chunks)
    {
        OScopedLock lock(m_lock);
        m_answer = std::move(chunks);
    }
    // Bytes that each read brings whatever was asked, for a printer that never stops sending.
    void Babble(std::vector<BYTE> bytes)
    {
        OScopedLock lock(m_lock);
        m_babble = std::move(bytes);
    }
    size_t Requests() const { return requests.load(); }
    bool WaitForRequest(DWORD timeoutMs = kRealWaitMs) const
    {
        return ::WaitForSingleObject(m_requested, timeoutMs) == WAIT_OBJECT_0;
    }

    bool IsAvailable() override { return true; }
    bool Open() override
    {
        ++opens;
        return !openFails;
    }
    bool OpenForStatus() override
    {
        ++statusOpens;
        return !openFails;
    }
    bool Close() override
    {
        ++closes;
        return true;
    }
    bool CloseNow() override
    {
        ++closesNow;
        return true;
    }
    bool Reopen() override
    {
        ++reopens;
        return true;
    }
    bool StartDoc(DWORD, DWORD, BYTE*) override
    {
        ++documents;
        return !startDocFails;
    }
    bool EndDoc() override { return true; }
    bool SetTimeouts(const COMMTIMEOUTS&) override { return true; }
    uint32_t GetStatus(uint32_t requested) override
    {
        return offline ? (requested & ConnectionStatus::Offline) : 0;
    }
    bool Write(const BYTE* buffer, DWORD size, DWORD* written) override
    {
        if (writeFails)
        {
            *written = 0;
            return false;
        }
        {
            OScopedLock lock(m_lock);
            sent.emplace_back(buffer, buffer + size);
            requestTicks.push_back(Clock::Ticks());
            m_pending.assign(m_answer.begin(), m_answer.end());
        }
        *written = size;
        ++requests;
        ::SetEvent(m_requested);
        return true;
    }
    bool Read(BYTE* buffer, DWORD size, DWORD* read) override
    {
        ++reads;
        OScopedLock lock(m_lock);
        *read = 0;
        const std::vector<BYTE>* chunk = &m_babble;
        if (!m_pending.empty())
            chunk = &m_pending.front();
        const DWORD count = std::min<DWORD>(size, static_cast<DWORD>(chunk->size()));
        std::copy(chunk->begin(), chunk->begin() + count, buffer);
        *read = count;
        if (!m_pending.empty())
            m_pending.pop_front();
        return !readFails;
    }

    std::atomic<bool> offline{false};
    std::atomic<bool> openFails{false};
    std::atomic<bool> startDocFails{false};
    std::atomic<bool> writeFails{false};
    std::atomic<bool> readFails{false};
    std::atomic<int> opens{0}, statusOpens{0}, closes{0}, closesNow{0}, reopens{0}, documents{0};
    std::atomic<size_t> requests{0};
    std::atomic<size_t> reads{0};
    std::vector<std::vector<BYTE>> sent;
    std::vector<uint64_t> requestTicks;

private:
    OCriticalSection m_lock;
    std::vector<std::vector<BYTE>> m_answer;
    std::deque<std::vector<BYTE>> m_pending;
    std::vector<BYTE> m_babble;
    HANDLE m_requested;
};

class StatusMonitorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { testsupport::TestDrivers::Install(); }
    static void TearDownTestSuite() { testsupport::TestDrivers::Remove(); }

    StatusMonitorTest()
        : m_clockOverride(m_clock)
    {
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_MONITOR", nullptr);
    }
    ~StatusMonitorTest() override
    {
        DropPort();
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_MONITOR", nullptr);
        SimSpooler_SetPrinterAccessDenied(m_printer.Name().GetWideText(), FALSE);
        ReleaseThreadPrinterInfoCache();
    }

    // The module's status interface, as the test family's module reads it at its load.
    static void SetModule(const wchar_t* settings)
    {
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_MONITOR", settings);
    }

    void SetDword(const char* setting, DWORD value)
    {
        PrinterRegistry registry(m_printer.Name());
        ASSERT_GT(
            registry.SetValue(OString("Settings:") + setting, &value, sizeof value, REG_DWORD), 0);
    }

    // A port over a scripted printer of the given kind, with or without the status module.
    ScriptedPrinter& MakePort(ConnectionType type, bool withModule = true)
    {
        if (withModule)
            m_printer.AddModule(kConfigModule);
        testsupport::MarkDriverDataInitialized(m_printer.Name());
        m_port = PortContext::CreatePortContext(OString(testsupport::UniqueName(L"STM").c_str()));
        m_port->BindPrinter(m_printer.Name());
        auto printer = std::make_unique<ScriptedPrinter>(type);
        ScriptedPrinter& scripted = *printer;
        m_port->UseConnection(std::move(printer));
        testsupport::FakeHostPort::Reset();
        MONITOR2 table = testsupport::FakeHostPort::Table(true);
        wchar_t name[] = L"STM:";
        EXPECT_TRUE(m_port->OpenHostPort(nullptr, name, table));
        return scripted;
    }

    void DropPort()
    {
        if (!m_port)
            return;
        m_port->StopStatusMonitorThread();
        PortContext::DeletePortContext(m_port.get());
        m_port.reset();
    }

    StatusMonitor& Monitor() { return m_port->GetStatusMonitor(); }
    uint32_t FirstCode() { return Monitor().GetPrinterStatus().codes[0]; }

    RacingClock m_clock;
    Clock::Override m_clockOverride;
    testsupport::PackagedPrinter m_printer{L"Status Monitor"};
    std::shared_ptr<PortContext> m_port;
};

} // namespace statustest
