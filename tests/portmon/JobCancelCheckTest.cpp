// The port's question whether its spooler job is being deleted, over jobs of a printer in the
// stand-in spooler whose status the test sets as a user's delete would.
#include "portmon/JobCancelCheck.h"

#include "SimSpooler.h"
#include "core/log/EventLogFixture.h"
#include "core/spooler/TestPrinters.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

namespace
{

using testsupport::TestDrivers;
using testsupport::TestPrinters;

class JobCancelCheckTest : public ::testing::Test, public SpoolerJobSource
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    JobCancelCheckTest()
        : m_clockOverride(m_clock)
    {
    }

    DWORD GetJobId() const noexcept override { return m_jobId; }
    OString GetPrinterName() const override { return m_printer; }

    DWORD AddJob() { return SimSpooler_AddJob(m_printer.GetWideText(), L"label"); }
    void SetStatus(DWORD jobId, DWORD status)
    {
        ASSERT_TRUE(SimSpooler_SetJobStatus(m_printer.GetWideText(), jobId, status));
    }

    testsupport::ManualClock m_clock;
    Clock::Override m_clockOverride;
    TestPrinters m_printers;
    OString m_printer = m_printers.Add(L"Tarnvik Cancel", L"LPT1:");
    DWORD m_jobId = 0;
    JobCancelCheck m_check{*this};
};

} // namespace

TEST_F(JobCancelCheckTest, SpoolerIsAskedOncePerTickAndADeletedJobStaysCancelled)
{
    const DWORD first = AddJob();
    m_jobId = first;
    EXPECT_FALSE(m_check.IsCancelled());

    // Within the same tick the answer stands, whatever the spooler would say now.
    SetStatus(first, JOB_STATUS_DELETING);
    EXPECT_FALSE(m_check.IsCancelled());
    EXPECT_TRUE(m_check.QueryJobStatus());
    m_clock.Advance(1);
    EXPECT_TRUE(m_check.IsCancelled());

    // Once seen, it holds for the job even when the spooler no longer says so.
    SetStatus(first, 0);
    m_clock.Advance(1);
    EXPECT_TRUE(m_check.IsCancelled());
    EXPECT_FALSE(m_check.QueryJobStatus());

    // Another job starts afresh, within the same tick too; a deleted job counts as well.
    const DWORD second = AddJob();
    SetStatus(second, JOB_STATUS_DELETED);
    m_jobId = second;
    EXPECT_TRUE(m_check.IsCancelled());
    m_jobId = AddJob();
    EXPECT_FALSE(m_check.IsCancelled());

    // No job, or a job the spooler does not know, is not cancelled.
    m_jobId = 0;
    m_clock.Advance(1);
    EXPECT_FALSE(m_check.IsCancelled());
    m_jobId = 0xFFFF;
    EXPECT_FALSE(m_check.QueryJobStatus());
}
