// The stand-in spooler keeps the spooler's conventions that the DLL relies on: sizes asked for
// first, records packed in one buffer, errors by kind, printer data in the registry, and jobs
// that the port's commands really change.
#include "SimSpooler.h"
#include "core/base/UniqueHandle.h"
#include "core/spooler/Printer.h"
#include "core/spooler/TestPrinters.h"

#include <gmock/gmock.h>

#include <windows.h>
#include <winspool.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

using testsupport::TestDrivers;
using testsupport::TestPrinters;

// A query in the form (buffer, size, needed) -> BOOL.
using Query = std::function<BOOL(BYTE*, DWORD, DWORD*)>;

// The pointers in a record lead into this same buffer, so it has to outlive each use of the
// record.
struct QueryResult
{
    DWORD needed = 0;
    std::vector<BYTE> buffer;
};

// Asks for the size, checks that one byte less is refused, then reads.
QueryResult AskSizeThenRead(const Query& query)
{
    // The size call must fail with the needed size filled in. The buffer then gets exactly that
    // size, so a read that wanted more would fail in the last step.
    QueryResult result;
    ::SetLastError(0);
    EXPECT_FALSE(query(nullptr, 0, &result.needed));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    result.buffer.assign(result.needed, 0);
    DWORD again = 0;
    EXPECT_FALSE(query(result.buffer.data(), result.needed - 1, &again));
    EXPECT_EQ(again, result.needed);
    EXPECT_TRUE(query(result.buffer.data(), result.needed, &again));
    // The vector's storage is kept on return, not copied, so the absolute pointers in the record
    // stay valid for the caller.
    return result;
}

// True when the text starts inside the buffer; the end itself is excluded. A text that the spooler
// kept in memory of its own would fail here.
bool PointsInto(const QueryResult& result, const wchar_t* text)
{
    const auto* at = reinterpret_cast<const BYTE*>(text);
    return at >= result.buffer.data() && at < result.buffer.data() + result.needed;
}

// Returns the new job's id, or 0 on failure. The document stays open until EndDocPrinter. The
// casts are needed because the structure has non-const string pointers, though they are only input
// here.
DWORD StartDocument(HANDLE printer, const wchar_t* name)
{
    DOC_INFO_1W info{const_cast<wchar_t*>(name), nullptr, const_cast<wchar_t*>(L"RAW")};
    return ::StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&info));
}

// The drivers are installed once for the whole suite, while each test gets a printer and an
// administration handle of its own.
class SimSpoolerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    DWORD QueuedJobs() const
    {
        const auto record = m_admin.GetPrinter<PRINTER_INFO_2W>();
        // A failed read gives a value that cannot be taken for an empty queue.
        return record ? record->cJobs : 0xFFFFFFFF;
    }

    // The order of these members matters: the name comes from m_printers and the handle from the
    // name. Destruction runs backwards, so the handle closes before m_printers goes.
    TestPrinters m_printers;
    OString m_name = m_printers.Add(L"Tarnvik Sim Spooler", L"LPT1:");
    Printer m_admin = TestPrinters::OpenForAdministration(m_name);
};

TEST_F(SimSpoolerTest, RecordsAreSizedFirstAndPackedWithTheirTextsInOneBuffer)
{
    // The document is left open until the end of the test, so that there is a job to count and to
    // read.
    const DWORD jobId = StartDocument(m_admin.Handle(), L"Labels");
    ASSERT_NE(jobId, 0U);
    HANDLE h = m_admin.Handle();

    const auto printer2 =
        AskSizeThenRead([&](BYTE* b, DWORD s, DWORD* n) { return ::GetPrinterW(h, 2, b, s, n); });
    const auto* p2 = reinterpret_cast<const PRINTER_INFO_2W*>(printer2.buffer.data());
    EXPECT_TRUE(PointsInto(printer2, p2->pPrinterName));
    EXPECT_STREQ(p2->pPrinterName, m_name.GetWideText());
    EXPECT_STREQ(p2->pPortName, L"LPT1:");
    EXPECT_STREQ(p2->pComment, L"first");
    EXPECT_EQ(p2->cJobs, 1U);

    const auto printer5 =
        AskSizeThenRead([&](BYTE* b, DWORD s, DWORD* n) { return ::GetPrinterW(h, 5, b, s, n); });
    const auto* p5 = reinterpret_cast<const PRINTER_INFO_5W*>(printer5.buffer.data());
    EXPECT_TRUE(PointsInto(printer5, p5->pPortName));
    // Only this bit is compared; other attributes may be set too.
    EXPECT_EQ(p5->Attributes & PRINTER_ATTRIBUTE_ENABLE_BIDI,
              static_cast<DWORD>(PRINTER_ATTRIBUTE_ENABLE_BIDI));

    const auto job2 = AskSizeThenRead(
        [&](BYTE* b, DWORD s, DWORD* n) { return ::GetJobW(h, jobId, 2, b, s, n); });
    const auto* j2 = reinterpret_cast<const JOB_INFO_2W*>(job2.buffer.data());
    EXPECT_EQ(j2->JobId, jobId);
    EXPECT_TRUE(PointsInto(job2, j2->pDocument));
    EXPECT_STREQ(j2->pDocument, L"Labels");
    EXPECT_STREQ(j2->pDriverName, TestDrivers::Plain().c_str());

    const auto driver = AskSizeThenRead(
        [&](BYTE* b, DWORD s, DWORD* n) { return ::GetPrinterDriverW(h, nullptr, 6, b, s, n); });
    const auto* d6 = reinterpret_cast<const DRIVER_INFO_6W*>(driver.buffer.data());
    EXPECT_TRUE(PointsInto(driver, d6->pDependentFiles));
    // The driver's files were copied into a real folder, where a test may add modules.
    EXPECT_NE(::GetFileAttributesW(d6->pDriverPath), INVALID_FILE_ATTRIBUTES) << d6->pDriverPath;

    DWORD returned = 0;
    const auto list = AskSizeThenRead([&](BYTE* b, DWORD s, DWORD* n) {
        return ::EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_SHARED, nullptr, 2, b, s, n,
                               &returned);
    });
    const auto* records = reinterpret_cast<const PRINTER_INFO_2W*>(list.buffer.data());
    std::vector<std::wstring> names;
    // returned holds the count from the last call, the one that filled the buffer.
    for (DWORD i = 0; i < returned; ++i)
        names.emplace_back(records[i].pPrinterName);
    // Contains, not equality, because the list may hold other printers as well.
    EXPECT_THAT(names, ::testing::Contains(std::wstring(m_name.GetWideText())));
    EXPECT_TRUE(::EndDocPrinter(h));
}

TEST_F(SimSpoolerTest, ErrorsTellBadHandlesUnknownPrintersAndUnknownJobsApart)
{
    struct Case
    {
        const char* call;
        std::function<BOOL()> run;
        DWORD error;
    };
    // A made-up value that no open call returned.
    HANDLE bad = reinterpret_cast<HANDLE>(0x1234);
    HANDLE h = m_admin.Handle();
    DWORD needed = 0;
    HANDLE opened = nullptr;
    // Not const, because OpenPrinterW takes a pointer to writable text.
    std::wstring missing = testsupport::UniqueName(L"Tarnvik Sim Missing");
    // Each call runs only inside the loop, after the last error was cleared, so an error left by
    // an earlier case cannot pass for its own. Job id 4242 is not in the queue, and the last case
    // ends a document that was never started.
    const Case cases[] = {
        {"GetPrinterW", [&] { return ::GetPrinterW(bad, 2, nullptr, 0, &needed); },
         ERROR_INVALID_HANDLE},
        {"ClosePrinter", [&] { return ::ClosePrinter(bad); }, ERROR_INVALID_HANDLE},
        {"OpenPrinterW", [&] { return ::OpenPrinterW(missing.data(), &opened, nullptr); },
         ERROR_INVALID_PRINTER_NAME},
        {"GetJobW", [&] { return ::GetJobW(h, 4242, 1, nullptr, 0, &needed); },
         ERROR_INVALID_PARAMETER},
        {"SetJobW", [&] { return ::SetJobW(h, 4242, 0, nullptr, JOB_CONTROL_DELETE); },
         ERROR_INVALID_PARAMETER},
        {"EndDocPrinter", [&] { return ::EndDocPrinter(h); }, ERROR_SPL_NO_STARTDOC},
    };
    for (const Case& c : cases)
    {
        ::SetLastError(0);
        EXPECT_FALSE(c.run()) << c.call;
        EXPECT_EQ(::GetLastError(), c.error) << c.call;
    }

    wchar_t value[] = L"Tarnvik Absent";
    // Checked outside the table because this function returns its error code directly, not a BOOL
    // with the code in GetLastError.
    EXPECT_EQ(::GetPrinterDataW(bad, value, nullptr, nullptr, 0, &needed),
              static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(::GetPrinterDataW(h, value, nullptr, nullptr, 0, &needed),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(SimSpoolerTest, JobCommandsChangeTheJobAndTheQueue)
{
    struct Case
    {
        DWORD command;
        bool stillQueued;
        DWORD statusBit;
    };
    // Restart and pause leave the job in the queue; delete and sent-to-printer take it out.
    for (const Case& c : {Case{JOB_CONTROL_RESTART, true, JOB_STATUS_RESTART},
                          Case{JOB_CONTROL_PAUSE, true, JOB_STATUS_PAUSED},
                          Case{JOB_CONTROL_DELETE, false, JOB_STATUS_DELETED},
                          Case{JOB_CONTROL_SENT_TO_PRINTER, false, JOB_STATUS_COMPLETE}})
    {
        const DWORD jobId = SimSpooler_AddJob(m_name.GetWideText(), L"Queued");
        ASSERT_NE(jobId, 0U);
        // Jobs of earlier rounds may still be queued, so the count is compared with the one just
        // before the command. Starting from an empty queue, the four rounds see 1, 2, 3 and 3 jobs
        // before it and 1, 2, 2 and 2 after it.
        const DWORD before = QueuedJobs();
        // The port opens the printer for use only when it sends its commands.
        const Printer port = Printer::Open(m_name);
        EXPECT_TRUE(::SetJobW(port.Handle(), jobId, 0, nullptr, c.command)) << c.command;

        SimSpoolerJobState state{};
        // The state must stay readable for a job that has left the queue, or the delete and sent
        // cases could not be checked.
        ASSERT_TRUE(SimSpooler_GetJobState(m_name.GetWideText(), jobId, &state));
        // Equality shows that this command and no other arrived; the status below is masked, since
        // further bits may be set.
        EXPECT_EQ(state.commandsReceived, SimSpoolerCommandBit(c.command)) << c.command;
        EXPECT_EQ(state.status & c.statusBit, c.statusBit) << c.command;
        EXPECT_EQ(state.queued != FALSE, c.stillQueued) << c.command;
        EXPECT_EQ(static_cast<bool>(port.GetJob<JOB_INFO_1W>(jobId)), c.stillQueued) << c.command;
        EXPECT_EQ(QueuedJobs(), before - (c.stillQueued ? 0 : 1)) << c.command;
    }
}

TEST_F(SimSpoolerTest, StatusOfJobAndPrinterAndTheCommentAreWrittenBack)
{
    const DWORD jobId = SimSpooler_AddJob(m_name.GetWideText(), L"Status");
    auto job = m_admin.GetJob<JOB_INFO_1W>(jobId);
    ASSERT_TRUE(job);
    // A shallow copy: its text pointers are still those of the record in job, so job may be
    // replaced only after SetJobW has read the copy.
    JOB_INFO_1W changed = *job;
    changed.Status = JOB_STATUS_PAPEROUT | JOB_STATUS_ERROR;
    changed.pStatus = const_cast<wchar_t*>(L"Paper out");
    // Level 1 writes the record's fields, and the 0 at the end means that no job command goes with
    // them.
    ASSERT_TRUE(::SetJobW(m_admin.Handle(), jobId, 1, reinterpret_cast<BYTE*>(&changed), 0));
    job = m_admin.GetJob<JOB_INFO_1W>(jobId);
    EXPECT_EQ(job->Status, static_cast<DWORD>(JOB_STATUS_PAPEROUT | JOB_STATUS_ERROR));
    EXPECT_STREQ(job->pStatus, L"Paper out");

    // The status travels as the value of the pointer.
    auto* status = reinterpret_cast<BYTE*>( // NOLINT(performance-no-int-to-ptr)
        static_cast<uintptr_t>(PRINTER_STATUS_PAPER_OUT));
    ASSERT_TRUE(::SetPrinterW(m_admin.Handle(), 0, status, PRINTER_CONTROL_SET_STATUS));
    // The no-break space at the end lies outside ASCII, so the comparison below also shows that it
    // is neither trimmed nor converted.
    ASSERT_TRUE(TestPrinters::SetComment(m_name, L"Paper out\u00A0"));
    const auto printer = m_admin.GetPrinter<PRINTER_INFO_2W>();
    EXPECT_EQ(printer->Status, static_cast<DWORD>(PRINTER_STATUS_PAPER_OUT));
    EXPECT_STREQ(printer->pComment, L"Paper out\u00A0");

    // Changing a printer takes the right to administer it.
    const Printer user = Printer::Open(m_name);
    ::SetLastError(0);
    // The handle was opened for use only, so the call must fail for lack of rights and not for its
    // arguments.
    EXPECT_FALSE(::SetPrinterW(user.Handle(), 0, nullptr, PRINTER_CONTROL_SET_STATUS));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(SimSpoolerTest, PrinterDataLivesInThePrintersRegistryKeyAndGoesWithIt)
{
    // The test builds the registry path itself, so it can compare the spooler's calls with what
    // really stands in the key.
    const std::wstring key = L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" +
                             std::wstring(m_name.GetWideText()) + L"\\PrinterDriverData";
    const DWORD pages = 42;
    ASSERT_EQ(::SetPrinterDataExW(m_admin.Handle(), L"Tallyport", L"Odometer Pages", REG_DWORD,
                                  reinterpret_cast<BYTE*>(const_cast<DWORD*>(&pages)),
                                  sizeof(pages)),
              static_cast<DWORD>(ERROR_SUCCESS));
    DWORD read = 0;
    DWORD size = sizeof(read);
    // Reads past the spooler: a value set under the key name Tallyport must appear in a subkey of
    // that name, with the same type.
    EXPECT_EQ(::RegGetValueW(HKEY_LOCAL_MACHINE, (key + L"\\Tallyport").c_str(), L"Odometer Pages",
                             RRF_RT_REG_DWORD, nullptr, &read, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(read, pages);

    // What the DLL writes straight into the key, the spooler reads back.
    ASSERT_EQ(::RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"Direct", REG_SZ, L"x", 4),
              ERROR_SUCCESS);
    // The 4 bytes written above are the letter x and its terminator, two bytes each.
    EXPECT_TRUE(m_admin.GetData(L"Direct"));

    // Deletes through a handle that is still open; m_admin closes it only when the fixture is
    // destroyed.
    ASSERT_TRUE(::DeletePrinter(m_admin.Handle()));
    HKEY gone = nullptr;
    // The key must be gone right after the deletion. When the open fails as expected, there is no
    // key handle to close.
    EXPECT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &gone),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(SimSpoolerTest, DeniedPrinterOpensForUseOnly)
{
    // m_admin was opened before this, so the denial is tested on new handles only.
    ASSERT_TRUE(SimSpooler_SetPrinterAccessDenied(m_name.GetWideText(), TRUE));
    ::SetLastError(0);
    EXPECT_FALSE(TestPrinters::OpenForAdministration(m_name));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Opening for use must still work; the denial covers administration alone.
    EXPECT_TRUE(Printer::Open(m_name));
    // Lifting the denial shows that the flag caused the failure above, and leaves the printer open
    // to administration again.
    ASSERT_TRUE(SimSpooler_SetPrinterAccessDenied(m_name.GetWideText(), FALSE));
    EXPECT_TRUE(TestPrinters::OpenForAdministration(m_name));
}

} // namespace
