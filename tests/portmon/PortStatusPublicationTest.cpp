// What a port publishes to the stand-in spooler: the printer's and the job's status bits, the
// job's text, the comment that carries a status text in front of the user's own, the job events
// and the counts on the job's record, and the last error that a failing port call hands back.
// The printer's status texts come from the stand-in status-text module in its driver package
// folder.
#include "PackagedPrinter.h"
#include "SimSpooler.h"
#include "core/registry/PrinterRegistry.h"
#include "core/spooler/PrinterInfo.h"
#include "core/sync/OSynchronizer.h"
#include "portmon/LocaleText.h"
#include "portmon/PortContext.h"
#include "status/joblog/JobLogFixture.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <initializer_list>
#include <string>

namespace
{

using testsupport::PackagedPrinter;
using testsupport::TestDrivers;
using testsupport::TestPrinters;

PrinterStatus StatusOf(std::initializer_list<uint32_t> codes)
{
    PrinterStatus status(*codes.begin());
    for (const uint32_t code : codes)
        status.AddCode(code);
    return status;
}

class PortStatusPublicationTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    PortStatusPublicationTest()
        : m_context(PortContext::CreatePortContext(OString("PUBLISH:")))
    {
        m_printer.AddModule(L"Tarnvik_V3_Status.dll");
        m_context->BindPrinter(m_printer.Name());
        m_jobId = SimSpooler_AddJob(m_printer.Name().GetWideText(), L"label");
    }

    ~PortStatusPublicationTest() override
    {
        PortContext::DeletePortContext(m_context.get());
        LocaleInterfaceStorage::Destroy();
        ReleaseThreadPrinterInfoCache();
    }

    void StartJob()
    {
        OScopedLock lock(m_context->GetPortLock());
        ASSERT_TRUE(m_context->StartDocW(m_jobId, 1, nullptr));
    }
    void EndJob()
    {
        OScopedLock lock(m_context->GetPortLock());
        m_context->EndDoc(true);
    }

    // The monitoring mode and "Status/Advanced Status Comment", bound to the port at once.
    void SetSettings(DWORD mode, BYTE advancedComment)
    {
        PrinterRegistry registry(m_printer.Name());
        ASSERT_GT(registry.SetValue(OString("Settings:Status/Status Monitoring Mode"), &mode,
                                    sizeof(mode), REG_DWORD),
                  0);
        ASSERT_GT(registry.SetValue(OString("Settings:Status/Advanced Status Comment"),
                                    &advancedComment, 1, REG_BINARY),
                  0);
        m_context->RefreshDriverSettings(true);
    }

    // The last error that the publication left.
    DWORD Publish(const PrinterStatus& status)
    {
        ::SetLastError(0xBADu);
        m_context->UpdateStatus(status);
        return ::GetLastError();
    }

    DWORD PrinterBits() const
    {
        const auto record =
            TestPrinters::OpenForAdministration(m_printer.Name()).GetPrinter<PRINTER_INFO_2W>();
        return record ? record->Status : 0xFFFFFFFF;
    }
    void SetPrinterBits(DWORD bits) const
    {
        const Printer printer = TestPrinters::OpenForAdministration(m_printer.Name());
        ::SetPrinterW(printer.Handle(), 0,
                      reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(bits)), // NOLINT
                      PRINTER_CONTROL_SET_STATUS);
    }
    std::wstring Comment() const
    {
        const auto record =
            TestPrinters::OpenForAdministration(m_printer.Name()).GetPrinter<PRINTER_INFO_2W>();
        if (!record)
            return L"<no printer>";
        return record->pComment != nullptr ? record->pComment : L"";
    }
    DWORD JobBits() const
    {
        SimSpoolerJobState state{};
        return SimSpooler_GetJobState(m_printer.Name().GetWideText(), m_jobId, &state)
                   ? state.status
                   : 0xFFFFFFFF;
    }
    std::wstring JobText() const
    {
        const auto job =
            TestPrinters::OpenForAdministration(m_printer.Name()).GetJob<JOB_INFO_1W>(m_jobId);
        return job && job->pStatus != nullptr ? job->pStatus : L"<none>";
    }

    PackagedPrinter m_printer{L"Tarnvik Publication"};
    std::shared_ptr<PortContext> m_context;
    DWORD m_jobId = 0;
};

} // namespace

TEST_F(PortStatusPublicationTest, PrinterAndJobBitsComeFromEveryCodeAndTheLastErrorFromTheFirst)
{
    // Bits that a publication does not own stay on the job.
    ASSERT_TRUE(
        SimSpooler_SetJobStatus(m_printer.Name().GetWideText(), m_jobId,
                                JOB_STATUS_RESTART | JOB_STATUS_ERROR | JOB_STATUS_OFFLINE));
    StartJob();
    const struct
    {
        PrinterStatus status;
        DWORD printerBits;
        DWORD jobBits;
        const wchar_t* jobText;
        DWORD lastError;
    } cases[] = {
        {StatusOf({1}), 0, JOB_STATUS_PRINTING, L"Online", ERROR_SUCCESS},
        // Door open is an error without a job bit of its own.
        {StatusOf({0x10001, 0x10011}), PRINTER_STATUS_PAPER_OUT | PRINTER_STATUS_DOOR_OPEN,
         JOB_STATUS_PAPEROUT | JOB_STATUS_ERROR, L"Media out - Door open", ERROR_OUT_OF_PAPER},
        {StatusOf({0x10011, 0x10001}), PRINTER_STATUS_PAPER_OUT | PRINTER_STATUS_DOOR_OPEN,
         JOB_STATUS_PAPEROUT | JOB_STATUS_ERROR, L"Door open - Media out", ERROR_DEVICE_DOOR_OPEN},
        {StatusOf({5}), PRINTER_STATUS_OFFLINE, JOB_STATUS_OFFLINE, L"Offline", ERROR_NOT_READY},
        // The fault code is no error by its severity, yet fails a call.
        {StatusOf({0x40001}), 0, JOB_STATUS_PRINTING, nullptr, ERROR_INTERNAL_ERROR},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Publish(c.status), c.lastError);
        EXPECT_EQ(PrinterBits(), c.printerBits);
        EXPECT_EQ(JobBits(), c.jobBits | JOB_STATUS_RESTART);
        if (c.jobText != nullptr)
        {
            EXPECT_EQ(JobText(), c.jobText);
        }
    }
    EndJob();
}

TEST_F(PortStatusPublicationTest, SameStatusForTheSameJobIsPublishedOnceAndAgainAfterTheJob)
{
    StartJob();
    const PrinterStatus paperOut = StatusOf({0x10001});
    EXPECT_EQ(Publish(paperOut), static_cast<DWORD>(ERROR_OUT_OF_PAPER));
    ASSERT_EQ(PrinterBits(), static_cast<DWORD>(PRINTER_STATUS_PAPER_OUT));

    // Nothing reaches the spooler again, but the caller still learns the error.
    SetPrinterBits(0);
    EXPECT_EQ(Publish(paperOut), static_cast<DWORD>(ERROR_OUT_OF_PAPER));
    EXPECT_EQ(PrinterBits(), 0u);

    // Without a job the last published job id is the ended job's, so the same status goes
    // through once more; after that it is the same status for "no job".
    EndJob();
    ASSERT_EQ(m_context->GetJobId(), 0u);
    EXPECT_EQ(Publish(paperOut), static_cast<DWORD>(ERROR_OUT_OF_PAPER));
    EXPECT_EQ(PrinterBits(), static_cast<DWORD>(PRINTER_STATUS_PAPER_OUT));
    EXPECT_EQ(Publish(paperOut), static_cast<DWORD>(ERROR_OUT_OF_PAPER));
    EXPECT_EQ(PrinterBits(), static_cast<DWORD>(PRINTER_STATUS_PAPER_OUT));

    // A printer that cannot be opened with full rights is left alone; the error is still set.
    SetPrinterBits(0);
    ASSERT_TRUE(SimSpooler_SetPrinterAccessDenied(m_printer.Name().GetWideText(), TRUE));
    EXPECT_EQ(Publish(StatusOf({5})), static_cast<DWORD>(ERROR_NOT_READY));
    ASSERT_TRUE(SimSpooler_SetPrinterAccessDenied(m_printer.Name().GetWideText(), FALSE));
    EXPECT_EQ(PrinterBits(), 0u);
}

TEST_F(PortStatusPublicationTest, CommentCarriesTheStatusTextInFrontOfTheUsersOwn)
{
    SetSettings(2, 1);
    ASSERT_TRUE(TestPrinters::SetComment(m_printer.Name(), L"Shipping desk"));
    const struct
    {
        const wchar_t* before; // null: as the last step left it
        PrinterStatus status;
        const wchar_t* after;
    } steps[] = {
        {nullptr, StatusOf({0x10004}), L"Paper out;\u00A0Shipping desk"},
        {nullptr, StatusOf({1}), L"Shipping desk"},
        // The spooler shows the ordinary states itself: the comment leaves them out.
        {nullptr, StatusOf({0x10001, 0x10004}), L"Paper out;\u00A0Shipping desk"},
        // The user changed the comment behind the marker: the new one is kept.
        {L"Paper out;\u00A0Dock 4", StatusOf({5}), L"Dock 4"},
        // A comment that is only a status text ends with a no-break space.
        {L"", StatusOf({0x10004}), L"Paper out\u00A0"},
        {nullptr, StatusOf({1}), L""},
    };
    for (const auto& step : steps)
    {
        if (step.before != nullptr)
        {
            ASSERT_TRUE(TestPrinters::SetComment(m_printer.Name(), step.before));
        }
        Publish(step.status);
        EXPECT_EQ(Comment(), step.after);
    }

    // Switched off, the next publication gives the user's comment back.
    ASSERT_TRUE(TestPrinters::SetComment(m_printer.Name(), L"Paper out;\u00A0Dock 4"));
    SetSettings(2, 0);
    Publish(StatusOf({0x10004}));
    EXPECT_EQ(Comment(), L"Dock 4");
}

TEST_F(PortStatusPublicationTest, WarningsAndErrorsCountOnTheJobsRecordWhileMonitoring)
{
    StartJob();
    auto* record = new StatusRecord_Job;
    record->jobId = m_jobId;
    m_context->GetJobStatusTable().PurgeExpired(m_jobId, record);
    const auto counts = [&] {
        const auto locked = m_context->GetJobStatusTable().FindAndLock(m_jobId);
        return std::to_string(locked->warningCount) + "/" + std::to_string(locked->errorCount) +
               "/" + std::to_string(locked->state);
    };
    const std::string spooled = std::to_string(static_cast<uint32_t>(JobState::Spooled));

    SetSettings(0, 0);
    Publish(StatusOf({5}));
    EXPECT_EQ(counts(), "0/0/" + spooled);

    SetSettings(2, 0);
    Publish(StatusOf({1}));
    Publish(StatusOf({10})); // a warning
    EXPECT_EQ(counts(), "1/0/" + spooled);
    Publish(StatusOf({5}));
    EXPECT_EQ(counts(), "1/1/4");
    // Codes 4 and 8 are logged as the printer going offline, not counted.
    Publish(StatusOf({4}));
    EXPECT_EQ(counts(), "1/1/4");
    EndJob();
}

TEST_F(PortStatusPublicationTest, ChangesOfStateAreJobEventsWithTheStatusText)
{
    // An event log of the printer's that takes every event.
    testsupport::LogDefinitions definitions(m_printer.Name());
    testsupport::TempFolder folder;
    definitions.AddLog(L"Events", 0, 2, folder.Path(L"logs"));
    definitions.SetNumber(L"Events", L"EventsFilter", 0xF7);
    definitions.AddField(L"Events", L"EventID", L"EventID", 1, 1);
    definitions.AddField(L"Events", L"Description", L"Description", 0, 2);
    StartJob();
    m_context->GetJobLogger().BeginJob(m_printer.Name(), OString("PUBLISH:"), m_jobId, OString());

    // The port starts with the unknown state, so its first ready is a return to ready.
    for (const uint32_t code : {1u, 10u, 0x10004u, 4u, 1u, 3u, 1u, 8u})
        Publish(StatusOf({code}));
    // Busy states go back to ready without an event; codes 4 and 8 are the printer offline.
    EXPECT_EQ(folder.Get(L"logs\\Events.csv"), "200,Online\r\n"
                                               "301,\r\n"
                                               "901,Paper out\r\n"
                                               "303,\r\n"
                                               "200,Online\r\n"
                                               "303,\r\n");
    EndJob();
}
