// A test printer of the connection tests' own, whose settings a test writes as the connection
// reads them: through the registry bound to that printer.
#pragma once

#include "FakeConnectionOwner.h"
#include "core/base/Clock.h"
#include "core/registry/PrinterRegistry.h"
#include "core/spooler/PrinterInfo.h"
#include "core/spooler/TestPrinters.h"
#include "support/RealDatesClock.h"

#include <gtest/gtest.h>

namespace connectiontest
{

// Ticks that a test moves by hand; sleeps and dates are the real ones, so that threads still
// take turns.
class ManualTicks : public testsupport::RealDatesClock
{
public:
    uint64_t Ticks() override { return now.load(); }
    void Sleep(DWORD milliseconds) override { ::Sleep(milliseconds); }

    std::atomic<uint64_t> now{1000};
};

// Ten seconds pass between any two looks at the clock.
class FastTicks : public ManualTicks
{
public:
    uint64_t Ticks() override { return now += 10000; }
};

class ConnectionPrinterTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { testsupport::TestDrivers::Install(); }
    static void TearDownTestSuite() { testsupport::TestDrivers::Remove(); }

    void SetUp() override
    {
        ResetHost();
        m_printerName = m_printers.Add(L"Tarnvik Connection", L"LPT1:");
        m_owner.SetPrinterName(m_printerName);
    }
    void TearDown() override { ReleaseThreadPrinterInfoCache(); }

    void SetBool(const char* path, bool value)
    {
        const BYTE byte = value ? 1 : 0;
        PrinterRegistry registry(m_printerName);
        ASSERT_EQ(registry.SetValue(OString(path), &byte, 1, REG_BINARY), 1);
    }
    void SetDword(const char* path, DWORD value)
    {
        PrinterRegistry registry(m_printerName);
        ASSERT_EQ(registry.SetValue(OString(path), &value, 4, REG_DWORD), 4);
    }

    testsupport::TestPrinters m_printers;
    OString m_printerName;
    FakeConnectionOwner m_owner;
};

} // namespace connectiontest
