// The status monitor's thread over a port of the test's own: its start-up while the printer
// cannot be opened, the kinds of port it gives up on, what it publishes when the status module
// cannot watch the port, when each monitoring mode asks the printer, and a stop that ends every
// wait at once.
#include "SimSpooler.h"
#include "status/StatusCode.h"
#include "status/StatusMonitorFixture.h"
#include "support/StoredOdometer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using statustest::RealClock;
using statustest::ScriptedPrinter;
using statustest::StatusMonitorTest;

namespace
{

class StatusMonitorLoopTest : public StatusMonitorTest
{
protected:
    // Waits until the monitor has published a status with this first code.
    bool WaitForPublished(uint32_t code)
    {
        for (int i = 0; i < 100; ++i)
        {
            if (!m_port->GetStatusEvents().WaitForStatusPublished(statustest::kRealWaitMs))
                return false;
            if (FirstCode() == code)
                return true;
        }
        return false;
    }

    // Until the monitor has ended by itself (its turns move the clock on); then the port's stop
    // only waits for the thread to be gone.
    bool WaitForMonitorEnd()
    {
        const DWORD start = ::GetTickCount();
        while (Monitor().IsRunning() && ::GetTickCount() - start < statustest::kRealWaitMs)
            ::Sleep(1);
        const bool ended = !Monitor().IsRunning();
        m_port->StopStatusMonitorThread();
        return ended;
    }

    // The spooler learns a printer's package folder a little after the printer is made.
    void ForgetDriverPackage()
    {
        const Printer printer = testsupport::TestPrinters::OpenForAdministration(m_printer.Name());
        ASSERT_EQ(::DeletePrinterDataW(printer.Handle(), const_cast<wchar_t*>(L"DriverPackage")),
                  static_cast<DWORD>(ERROR_SUCCESS));
    }

    void UseDriver(const std::wstring& driver)
    {
        const Printer printer = testsupport::TestPrinters::OpenForAdministration(m_printer.Name());
        const auto record = printer.GetPrinter<PRINTER_INFO_2W>();
        ASSERT_TRUE(record);
        PRINTER_INFO_2W info = *record;
        info.pDriverName = const_cast<wchar_t*>(driver.c_str());
        ASSERT_TRUE(::SetPrinterW(printer.Handle(), 2, reinterpret_cast<BYTE*>(&info), 0));
    }
};

TEST_F(StatusMonitorLoopTest, PortThatTheModuleCannotWatchShowsCommunicationErrorPublishedOnce)
{
    ScriptedPrinter& printer = MakePort(ConnectionType::TCP, false);
    SetDword("Status/Status Monitoring Mode", 2);
    m_port->StartStatusMonitorThread();
    ASSERT_TRUE(Monitor().WaitForMonitorInterfaceInitialization());
    ASSERT_TRUE(WaitForPublished(StatusCode::CommunicationError));

    // Every later poll decision finds the same status: nothing more is published or signalled,
    // and the printer is never asked.
    ASSERT_TRUE(m_clock.Pass(60000));
    EXPECT_FALSE(m_port->GetStatusEvents().WaitForStatusPublished(0));
    EXPECT_EQ(FirstCode(), StatusCode::CommunicationError);
    EXPECT_EQ(printer.Requests(), 0u);
}

TEST_F(StatusMonitorLoopTest, CleaningReminderComesDueWhileTheMonitorRuns)
{
    // Mode 0 with reminders on a port that no status module watches: every reminder poll
    // publishes communication error with the cleaning code of the odometer's pages.
    m_printer.AddModule(L"Tarnvik_V3_Status.dll");
    MakePort(ConnectionType::TCP, false);
    SetDword("Status/Status Monitoring Mode", 0);
    SetDword("Cleaning/Usage Data Source", 2);
    SetDword("Cleaning/Reminder Count", 100);
    const BYTE on = 1;
    ASSERT_GT(PrinterRegistry(m_printer.Name())
                  .SetValue(OString("Settings:Cleaning/Reminders Enabled"), &on, 1, REG_BINARY),
              0);
    testsupport::StoreOdometer(m_printer.Name(), 50, 0, 1);
    const auto ask = [&](const char* action, const char* name) {
        ByteBuffer answer;
        m_port->HandleZARPRequest(
            (std::string("<cleaning action='") + action + "' name='" + name + "'/>").c_str(),
            answer);
        return std::string(answer.begin(), answer.end());
    };

    m_port->StartStatusMonitorThread();
    ASSERT_TRUE(WaitForPublished(StatusCode::CommunicationError));
    EXPECT_EQ(ask("get", "status"), "1");
    EXPECT_EQ(ask("get", "count since cleaned"), "50");
    EXPECT_EQ(ask("get", "message"), "Cleaned");

    // The odometer copy follows within ten seconds, the next reminder poll within thirty.
    testsupport::StoreOdometer(m_printer.Name(), 150, 0, 1);
    ASSERT_TRUE(WaitForPublished(StatusCode::CommunicationError));
    EXPECT_EQ(ask("get", "status"), "2");
    EXPECT_EQ(ask("get", "count since cleaned"), "150");
    EXPECT_EQ(ask("get", "message"), "Cleaning due");
}

TEST_F(StatusMonitorLoopTest, ClientsLearnWhatTheModuleSupportsOnceItIsSetUp)
{
    struct Case
    {
        const wchar_t* module;
        const char* monitoringSupported; // the network kinds' bit
        const char* cleaningSupportOnly; // 0x80
        const char* cleaningFeatures;    // 0x8000
    };
    const Case cases[] = {
        {L"caps1=0x8", "1", "0", "0"},
        {L"caps1=0x8087", "0", "1", "1"},
    };
    const auto ask = [&](const char* request) {
        ByteBuffer answer;
        m_port->HandleZARPRequest(request, answer);
        return std::string(answer.begin(), answer.end());
    };
    for (const Case& c : cases)
    {
        SetModule(c.module);
        MakePort(ConnectionType::TCP);
        SetDword("Status/Status Monitoring Mode", 1);
        m_port->StartStatusMonitorThread();
        ASSERT_TRUE(Monitor().WaitForMonitorInterfaceInitialization());
        EXPECT_EQ(ask("<state action='get' name='Monitoring Supported'/>"), c.monitoringSupported);
        EXPECT_EQ(ask("<state action='get' name='Cleaning Support Only'/>"), c.cleaningSupportOnly);
        EXPECT_EQ(ask("<cleaning action='get' name='supports cleaning features'/>"),
                  c.cleaningFeatures);
        DropPort();
    }
}

TEST_F(StatusMonitorLoopTest, GenericPortEndsTheMonitorAndLaterWaitsForItFailAtOnce)
{
    ScriptedPrinter& printer = MakePort(ConnectionType::Generic);
    m_port->StartStatusMonitorThread();
    ASSERT_TRUE(WaitForMonitorEnd());
    EXPECT_FALSE(Monitor().WaitForMonitorInterfaceInitialization());
    EXPECT_EQ(printer.Requests(), 0u);
}

TEST_F(StatusMonitorLoopTest, PrinterThatCannotBeOpenedIsTriedForThirtySeconds)
{
    statustest::ReportedLog log;
    const wchar_t* givenUp =
        L"StatusMonitor::ThreadProc: Couldn't open printer. Now shutting down StatusMonitor";
    MakePort(ConnectionType::USB);
    const wchar_t* name = m_printer.Name().GetWideText();
    ASSERT_TRUE(SimSpooler_SetPrinterAccessDenied(name, TRUE));
    m_port->StartStatusMonitorThread();

    // Within the thirty seconds the monitor keeps trying, and starts once the printer opens.
    ASSERT_TRUE(m_clock.Pass(20000));
    EXPECT_TRUE(Monitor().IsRunning());
    ASSERT_TRUE(SimSpooler_SetPrinterAccessDenied(name, FALSE));
    EXPECT_TRUE(Monitor().WaitForMonitorInterfaceInitialization());
    EXPECT_TRUE(Monitor().IsRunning());
    m_port->StopStatusMonitorThread();
    EXPECT_FALSE(log.Has(givenUp));

    // Past them it gives up, and nobody waits for its set-up any more.
    ASSERT_TRUE(SimSpooler_SetPrinterAccessDenied(name, TRUE));
    m_port->StartStatusMonitorThread();
    ASSERT_TRUE(WaitForMonitorEnd());
    EXPECT_FALSE(Monitor().WaitForMonitorInterfaceInitialization());
    EXPECT_TRUE(log.Has(givenUp));
    ASSERT_TRUE(SimSpooler_SetPrinterAccessDenied(name, FALSE));
}

TEST_F(StatusMonitorLoopTest, DispatcherPrinterWaitsThirtySecondsForItsDriverPackage)
{
    statustest::ReportedLog log;
    const std::wstring timedOut =
        std::wstring(L"StatusMonitorThread: IsDriverPackageLocationInitialized timed out for "
                     L"printer: ") +
        m_printer.Name().GetWideText();
    ScriptedPrinter& printer = MakePort(ConnectionType::TCP);
    const StatusEvents& events = m_port->GetStatusEvents();
    UseDriver(testsupport::TestDrivers::Dispatcher());
    ForgetDriverPackage();

    // Within the thirty seconds the monitor waits, and sets itself up once the package is known.
    m_port->StartStatusMonitorThread();
    ASSERT_TRUE(m_clock.Pass(20000));
    EXPECT_FALSE(events.WaitForStatusPublished(0));
    m_printer.RegisterDriverPackage();
    EXPECT_TRUE(Monitor().WaitForMonitorInterfaceInitialization());
    m_port->StopStatusMonitorThread();
    events.ResetStatusPublished();

    // A stop ends the wait, and the thread leaves the port as it found it.
    ForgetDriverPackage();
    m_port->StartStatusMonitorThread();
    ASSERT_TRUE(m_clock.Pass(1000));
    const int closes = printer.closes.load();
    m_port->StopStatusMonitorThread();
    EXPECT_EQ(printer.closes.load(), closes);
    EXPECT_FALSE(events.WaitForStatusPublished(0));
    EXPECT_FALSE(log.Has(timedOut));

    // Past them it gives up without watching the printer.
    m_port->StartStatusMonitorThread();
    ASSERT_TRUE(WaitForMonitorEnd());
    EXPECT_FALSE(Monitor().WaitForMonitorInterfaceInitialization());
    EXPECT_FALSE(events.WaitForStatusPublished(0));
    EXPECT_TRUE(log.Has(timedOut));

    // The printer of another driver never learns a package folder, and is watched at once.
    UseDriver(testsupport::TestDrivers::Plain());
    m_port->StartStatusMonitorThread();
    EXPECT_TRUE(Monitor().WaitForMonitorInterfaceInitialization());
    m_port->StopStatusMonitorThread();
}

TEST_F(StatusMonitorLoopTest, StopEndsTheWaitForStatusWorkAtOnce)
{
    RealClock real;
    Clock::Override useRealTime(real);
    MakePort(ConnectionType::TCP, false);
    SetDword("Status/Status Monitoring Mode", 2);
    SetDword("Status/Idle Polling Interval", 600000);
    m_port->StartStatusMonitorThread();
    ASSERT_TRUE(WaitForPublished(StatusCode::CommunicationError));
    // The monitor now waits one idle interval of ten minutes for status wanted or query work.
    m_port->StopStatusMonitorThread();
    EXPECT_FALSE(Monitor().IsRunning());
    EXPECT_FALSE(Monitor().WaitForMonitorInterfaceInitialization());
}

} // namespace
