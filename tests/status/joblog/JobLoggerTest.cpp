#include "status/joblog/JobLogger.h"

#include "JobLogFixture.h"

#include <gmock/gmock.h>

#include <winspool.h>

#include <string>
#include <thread>
#include <vector>

namespace
{

using testsupport::JobLogTest;
using testsupport::TestPrinters;

constexpr uint32_t CsvFormat = 0;
constexpr uint32_t JobLog = 0;
constexpr uint32_t PageLog = 1;
constexpr uint32_t EventLog = 2;
constexpr uint32_t NumberField = 1;
constexpr uint32_t TextField = 0;
constexpr uint32_t TimeField = 3;

class JobLoggerTest : public JobLogTest
{
protected:
    // A CSV log without header of the given type, showing the given keys in order.
    void AddCsvLog(const std::wstring& name, uint32_t type,
                   std::initializer_list<std::pair<const wchar_t*, uint32_t>> fields)
    {
        definitions.AddLog(name, CsvFormat, type, folder.Path(L"logs"));
        int32_t order = 1;
        for (const auto& [key, format] : fields)
            definitions.AddField(name, key, key, format, order++, L"%H:%M:%S");
    }

    void BeginJob(uint32_t jobId = 4242)
    {
        logger.BeginJob(definitions.PrinterName(), "FILE:", jobId, "C:\\capture.prn");
    }

    JobLogger logger;
};

TEST_F(JobLoggerTest, AJobTheSpoolerDoesNotKnowIsLoggedAsUnknownAndOnlyWhenBytesWereTaken)
{
    AddCsvLog(L"Jobs", JobLog,
              {{L"JobName", TextField},
               {L"UserName", TextField},
               {L"ClientName", TextField},
               {L"ModelName", TextField},
               {L"SubmittedTime", TimeField},
               {L"StartTime", TimeField},
               {L"Size", NumberField},
               {L"RecordFileName", TextField},
               {L"Status", TextField},
               {L"PageIndex", NumberField}});
    AddCsvLog(L"Events", EventLog, {{L"EventID", NumberField}, {L"Description", TextField}});
    definitions.SetNumber(L"Events", L"EventsFilter", 0x30);

    BeginJob();
    logger.LogEvent(JobEventId::JobStart, "Job Start");
    clock.localTime.wSecond = 40; // the job ends later than it was submitted and started
    logger.AddOutputBytes(600);
    logger.AddOutputBytes(400);
    logger.AddPages(2);
    logger.WriteJobRecords("completed");
    logger.LogEvent(JobEventId::JobEnd, "Job End");

    BeginJob(); // takes no byte
    logger.LogEvent(JobEventId::JobStart, "Job Start");
    logger.WriteJobRecords("failed");
    logger.LogEvent(JobEventId::JobEnd, "Job End");

    EXPECT_EQ(File(L"Jobs.csv"), "Unknown,Unknown,Unknown,Unknown,14:05:09,14:05:09,1000,"
                                 "C:\\capture.prn,completed,0\r\n");
    EXPECT_EQ(File(L"Events.csv"),
              "100,Job Start\r\n101,Job End\r\n100,Job Start\r\n101,Job End\r\n");
}

TEST_F(JobLoggerTest, TheSpoolersJobGivesTheNamesAndTheDocumentLosesItsLastExtension)
{
    // Wine's spooler leaves the job's driver name empty, so ModelName is not checked here.
    AddCsvLog(L"Jobs", JobLog, {{L"JobName", TextField}, {L"PrinterName", TextField}});
    const Printer printer = TestPrinters::OpenForAdministration(definitions.PrinterName());
    ASSERT_TRUE(printer);
    wchar_t output[MAX_PATH];
    ::GetTempFileNameW(folder.Path(L"").c_str(), L"tjl", 0, output);
    for (const wchar_t* document : {L"a.b.c", L"report", L".profile"})
    {
        DOC_INFO_1W info = {const_cast<wchar_t*>(document), output, nullptr};
        const DWORD jobId = ::StartDocPrinterW(printer.Handle(), 1, reinterpret_cast<BYTE*>(&info));
        ASSERT_NE(jobId, 0u);
        BeginJob(jobId);
        logger.AddOutputBytes(1);
        logger.WriteJobRecords("completed");
        ::EndDocPrinter(printer.Handle());
    }
    const std::string tail = "," + std::string(definitions.PrinterName()) + "\r\n";
    EXPECT_EQ(File(L"Jobs.csv"), "a.b" + tail + "report" + tail + tail);
}

TEST_F(JobLoggerTest, ADocumentNamedLikeAPathWritesItsLogInsideTheLogFolder)
{
    AddCsvLog(L"Jobs", JobLog, {{L"JobName", TextField}});
    definitions.SetNumber(L"Jobs", L"LogOrganization", 1);
    const Printer printer = TestPrinters::OpenForAdministration(definitions.PrinterName());
    ASSERT_TRUE(printer);
    wchar_t output[MAX_PATH];
    ::GetTempFileNameW(folder.Path(L"").c_str(), L"tjl", 0, output);
    wchar_t document[] = L"..\\outside.pdf";
    DOC_INFO_1W info = {document, output, nullptr};
    const DWORD jobId = ::StartDocPrinterW(printer.Handle(), 1, reinterpret_cast<BYTE*>(&info));
    ASSERT_NE(jobId, 0u);
    BeginJob(jobId);
    logger.AddOutputBytes(1);
    logger.WriteJobRecords("completed");
    ::EndDocPrinter(printer.Handle());

    EXPECT_EQ(File(L".._outside.csv"), "..\\outside\r\n");
    EXPECT_EQ(folder.Get(L"outside.csv"), "");
}

TEST_F(JobLoggerTest, EventsAreClassedByIdAndTheFilterDropsOnlyTheGroupsItLacks)
{
    AddCsvLog(L"Filtered", EventLog,
              {{L"EventID", NumberField},
               {L"Category", NumberField},
               {L"Type", TextField},
               {L"Warnings", NumberField},
               {L"Errors", NumberField}});
    AddCsvLog(L"Every", EventLog, {{L"EventID", NumberField}});
    definitions.SetNumber(L"Every", L"EventsFilter", 0xF7);
    BeginJob();

    // Without a bit in the filter only the ids outside every group are written.
    const int32_t grouped[] = {1, 2, 100, 101, 102, 103, 200, 301, 302, 303, 304, 901, 908};
    for (const int32_t id : {300, 900})
        logger.LogEvent(id, "class");
    for (const int32_t id : grouped)
        logger.LogEvent(id, "grouped");
    for (const int32_t id : {0, 3, 500, 909, -5})
        logger.LogEvent(id, "ungrouped");

    EXPECT_EQ(File(L"Filtered.csv"), "300,300,Warning,0,0\r\n"
                                     "900,900,Error,0,0\r\n"
                                     "0,0,Information,4,2\r\n"
                                     "3,0,Information,4,2\r\n"
                                     "500,300,Warning,5,2\r\n"
                                     "909,900,Error,5,3\r\n"
                                     "4294967291,0,Information,5,3\r\n");
    std::string every = "300\r\n900\r\n";
    for (const int32_t id : grouped)
        every += std::to_string(id) + "\r\n";
    EXPECT_EQ(File(L"Every.csv"), every + "0\r\n3\r\n500\r\n909\r\n4294967291\r\n");
}

TEST_F(JobLoggerTest, PagesAnnouncedTogetherShareTheBytesOfTheFirstRecord)
{
    AddCsvLog(L"Pages", PageLog, {{L"PageIndex", NumberField}, {L"Size", NumberField}});
    AddCsvLog(L"Events", EventLog, {{L"PageIndex", NumberField}, {L"Size", NumberField}});
    definitions.SetNumber(L"Events", L"EventsFilter", 0xC0); // page start and end
    AddCsvLog(L"Jobs", JobLog, {{L"PageIndex", NumberField}, {L"Size", NumberField}});
    BeginJob();

    logger.AddOutputBytes(1000);
    logger.AddPages(3);
    logger.LogEvent(JobEventId::PageStart, "Page Start");
    logger.WritePageRecords(3);
    logger.WritePageRecords(2); // no byte since the last page
    logger.SetRfidLogging(true);
    logger.AddOutputBytes(50);
    logger.WritePageRecords(1);
    logger.SetRfidLogging(false); // the stretch's bytes belong to no page
    logger.WritePageRecords(1);
    logger.AddOutputBytes(7);
    logger.WritePageRecords(0);
    logger.LogEvent(JobEventId::PageEnd, "Page End");
    logger.WritePageRecords(1);
    logger.WriteJobRecords("completed");

    EXPECT_EQ(File(L"Pages.csv"), "1,1000\r\n2,0\r\n3,0\r\n4,7\r\n");
    EXPECT_EQ(File(L"Events.csv"), "3,1000\r\n3,7\r\n");
    EXPECT_EQ(File(L"Jobs.csv"), "0,1057\r\n");
}

TEST_F(JobLoggerTest, WithoutAPageLogAnyQuantityOnlyCountsItsPages)
{
    AddCsvLog(L"Jobs", JobLog, {{L"Size", NumberField}});
    BeginJob();
    logger.AddOutputBytes(1);
    logger.WritePageRecords(INT32_MAX);
    EXPECT_EQ(logger.GetPageIndex(), static_cast<uint32_t>(INT32_MAX));
    EXPECT_EQ(logger.GetPageBytes(), 0u);
    logger.AddOutputBytes(1);
    logger.WritePageRecords(-1);
    EXPECT_EQ(logger.GetPageIndex(), static_cast<uint32_t>(INT32_MAX));
    EXPECT_EQ(logger.GetPageBytes(), 1u);
}

TEST_F(JobLoggerTest, RfidValuesAreSetInTheFirstPageLogAndWrittenInEach)
{
    AddCsvLog(L"A", PageLog, {{L"RFID", TextField}, {L"PageIndex", NumberField}});
    AddCsvLog(L"B", PageLog, {{L"RFID", TextField}, {L"PageIndex", NumberField}});
    AddCsvLog(L"C", JobLog, {{L"RFID", TextField}});
    BeginJob();

    logger.SetPageValue("RFID", "E200-set", false);
    logger.SetPageValue("rfid", "wrong case", true);
    logger.AddOutputBytes(10);
    logger.WritePageRecords(1);
    logger.SetPageValue("RFID", "E200-written", true);
    logger.WriteJobRecords("completed");

    EXPECT_EQ(File(L"A.csv"), "E200-set,1\r\nE200-written,2\r\n");
    EXPECT_EQ(File(L"B.csv"), ",1\r\nE200-written,3\r\n");
    EXPECT_EQ(File(L"C.csv"), "\r\n");
    EXPECT_EQ(logger.GetPageIndex(), 3u);
}

TEST_F(JobLoggerTest, ALogThatCannotWriteLeavesTheOthersTheirOwnFormatters)
{
    AddCsvLog(L"A Format 7", JobLog, {{L"Size", NumberField}});
    definitions.SetNumber(L"A Format 7", L"Format", 7);
    AddCsvLog(L"B Type 5", 5, {{L"Size", NumberField}});
    AddCsvLog(L"C Disabled", JobLog, {{L"Size", NumberField}});
    definitions.SetFlag(L"C Disabled", L"Enabled", 0);
    AddCsvLog(L"D Mismatched", JobLog, {{L"Size", TextField}, {L"JobName", NumberField}});
    AddCsvLog(L"E Linear", JobLog, {{L"Size", NumberField}});
    definitions.SetNumber(L"E Linear", L"Format", 1);
    BeginJob();
    logger.AddOutputBytes(5);
    logger.WriteJobRecords("completed");

    EXPECT_EQ(File(L"A Format 7"), "");
    EXPECT_EQ(File(L"B Type 5.csv"), "");
    EXPECT_EQ(File(L"C Disabled.csv"), "");
    EXPECT_EQ(File(L"D Mismatched.csv"), ",\r\n"); // a format that does not fit shows nothing
    EXPECT_EQ(File(L"E Linear.txt"), std::string(59, '-') + "\r\nSize: 5 bytes\r\n");
}

TEST_F(JobLoggerTest, ThreadsThatCountAndLogAtOnceLoseNothing)
{
    AddCsvLog(L"Events", EventLog, {{L"EventID", NumberField}, {L"Description", TextField}});
    BeginJob();
    std::vector<std::thread> threads;
    threads.reserve(4);
    for (int t = 0; t < 3; ++t)
    {
        threads.emplace_back([this] {
            for (int i = 0; i < 2000; ++i)
                logger.AddOutputBytes(1);
        });
    }
    threads.emplace_back([this] {
        for (int i = 0; i < 100; ++i)
            logger.LogEvent(500, "a status text that is long enough to be cut");
    });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(logger.GetJobBytes(), 6000u);
    std::string expected;
    for (int i = 0; i < 100; ++i)
        expected += "500,a status text that is long enough to be cut\r\n";
    EXPECT_EQ(File(L"Events.csv"), expected);
}

TEST_F(JobLoggerTest, AReloadNeverMeetsARecordBeingWritten)
{
    AddCsvLog(L"Events", EventLog, {{L"EventID", NumberField}, {L"Description", TextField}});
    BeginJob();
    std::thread starter([this] {
        for (int i = 0; i < 30; ++i)
            BeginJob();
    });
    for (int i = 0; i < 200; ++i)
        logger.LogEvent(500, "while the logs reload");
    starter.join();

    std::string expected;
    for (int i = 0; i < 200; ++i)
        expected += "500,while the logs reload\r\n";
    EXPECT_EQ(File(L"Events.csv"), expected);
}

} // namespace
