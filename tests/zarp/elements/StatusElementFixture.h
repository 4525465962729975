// What the tests of the elements that report a port's status share: a port serving a printer of
// the test's own whose driver package holds the status-text module, and the status that its
// monitor holds as if a poll had parsed it. The port has no status-monitor thread.
#pragma once

#include "core/log/EventLogFixture.h"
#include "core/spooler/PrinterInfo.h"
#include "portmon/LocaleText.h"
#include "portmon/PackagedPrinter.h"
#include "portmon/PortContext.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

namespace testsupport
{

class StatusElementTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    StatusElementTest()
    {
        m_printer.AddModule(L"Tarnvik_V3_Status.dll");
        m_port->ChangePrinterName(m_printer.Name());
    }
    void TearDown() override
    {
        LocaleInterfaceStorage::Destroy();
        ReleaseThreadPrinterInfoCache();
    }

    std::string Request(const std::string& text)
    {
        ByteBuffer answer;
        m_port->HandleZARPRequest(text.c_str(), answer);
        return std::string(answer.begin(), answer.end());
    }

    static PrinterStatus StatusOf(std::initializer_list<uint32_t> codes)
    {
        PrinterStatus status(StatusCode::Unknown);
        status.codes.RemoveAll();
        for (const uint32_t code : codes)
            status.codes.Add(code);
        return status;
    }

    void UseStatus(const PrinterStatus& status, bool bidirectional = true)
    {
        m_port->GetStatusMonitor().UseParsedStatus(status, bidirectional);
    }

    StatusMonitor& Monitor() { return m_port->GetStatusMonitor(); }

    // Whether the request stamps the monitor's time of the last client read; the clock, which
    // the test has installed, moves on first, so that a stamp is always a new time.
    bool StampsClientRead(ManualClock& clock, const std::string& request)
    {
        const uint64_t before = Monitor().GetLastClientStatusRead();
        clock.Advance(1000);
        Request(request);
        const uint64_t after = Monitor().GetLastClientStatusRead();
        EXPECT_TRUE(after == before || after == clock.ticks.load()) << request;
        return after != before;
    }

    PackagedPrinter m_printer{L"Tarnvik Status Element"};
    std::shared_ptr<PortContext> m_port = std::make_shared<PortContext>(L"ZARPSTATUS:");
};

} // namespace testsupport
