/*
 * Exercises an in-memory table of print job records: how spooler status bits become job states,
 * how a record is found and locked by its job id, when it expires and how it is written as XML.
 * Records enter through PurgeExpired, which takes an optional new record, and FindAndLock hands
 * one back together with the table's lock. The table tests run on a manual clock and name a
 * printer that does not exist, so the spooler cannot supply a missing job. The spooler tests use a
 * printer of their own, and one of them starts a document there to have a job described.
 */
#include "status/JobStatusTable.h"

#include "core/base/Clock.h"
#include "core/log/EventLogFixture.h"
#include "core/spooler/TestPrinters.h"

#include <gmock/gmock.h>

#include <windows.h>
#include <winspool.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace
{

using testsupport::ManualClock;
using testsupport::TestDrivers;
using testsupport::TestPrinters;

constexpr const char* Declaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
constexpr const wchar_t* NoPrinter = L"Tarnvik No Such Printer";

// The tests hand the record to PurgeExpired and never delete it, since the table takes it over.
// The time stamp is taken from the clock on construction, so the manual clock has to be in place
// before.
StatusRecord_Job* MakeRecord(uint32_t jobId, const wchar_t* document = L"doc")
{
    auto* record = new StatusRecord_Job();
    record->jobId = jobId;
    record->documentName = document;
    record->userName = L"user";
    record->machineName = L"\\\\host";
    return record;
}

std::string Xml(JobStatusTable& table, uint32_t jobId, bool status, bool identity,
                bool pages = false, bool events = false)
{
    return table.GetJobStatusXml(jobId, OString(NoPrinter), status, identity, pages, events)
        .GetNarrowText();
}

class JobStatusTableTest : public ::testing::Test
{
protected:
    ManualClock m_clock;
    // Built after the clock it refers to and before the table, so the table lives wholly on manual
    // time.
    Clock::Override m_override{m_clock};
    JobStatusTable m_table;
};

TEST(JobStateName, EveryStateAndOutOfRangeValues)
{
    const struct
    {
        uint32_t state;
        const char* name;
    } cases[] = {
        {0, "unknown"},           {1, "spooled"},   {2, "paused"},          {3, "printing"},
        {4, "user intervention"}, {5, "completed"}, {6, "verified"},        {7, "failed"},
        {8, "unknown"},           {9, "unknown"},   {0xFFFFFFFF, "unknown"}};
    for (const auto& c : cases)
        EXPECT_STREQ(GetJobStateName(c.state).GetNarrowText(), c.name) << c.state;
}

TEST(JobStateFromSpooler, FirstMatchingGroupWins)
{
    // Where two bits are set, the pairs fix which one wins: complete over error, deleting over
    // paused, paused over printing, restart over spooling, and spooling over paper out. A status
    // without bits is Unknown.
    const struct
    {
        DWORD status;
        JobState state;
    } cases[] = {
        {0, JobState::Unknown},
        {JOB_STATUS_PRINTED, JobState::Completed},
        {JOB_STATUS_COMPLETE | JOB_STATUS_ERROR, JobState::Completed},
        {JOB_STATUS_DELETING | JOB_STATUS_PAUSED, JobState::Failed},
        {JOB_STATUS_BLOCKED_DEVQ, JobState::Failed},
        {JOB_STATUS_PAUSED | JOB_STATUS_PRINTING, JobState::Paused},
        {JOB_STATUS_RESTART | JOB_STATUS_SPOOLING, JobState::Printing},
        {JOB_STATUS_SPOOLING | JOB_STATUS_PAPEROUT, JobState::Spooled},
        {JOB_STATUS_USER_INTERVENTION, JobState::UserIntervention},
        {JOB_STATUS_OFFLINE, JobState::UserIntervention},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JobStateFromSpoolerStatus(c.status), c.state) << c.status;
}

TEST_F(JobStatusTableTest, NewRecordIsSpooledWithZeroCountersAndStampedNow)
{
    const StatusRecord_Job record;
    EXPECT_EQ(record.jobId, 0u);
    EXPECT_TRUE(record.documentName.IsEmpty());
    EXPECT_EQ(record.state, static_cast<uint32_t>(JobState::Spooled));
    EXPECT_EQ(record.warningCount + record.errorCount + record.pagesSent + record.pagesVerified,
              0u);
    // The manual clock stands still between the two readings, so they can be compared exactly.
    EXPECT_EQ(record.timeStamp, m_clock.ticks.load());
}

TEST_F(JobStatusTableTest, JobsSharingABucketAreToldApartByTheirId)
{
    // The ids 1, 17 and 33 are 16 apart so that they meet in one bucket; a different number of
    // buckets may need other ids.
    m_table.PurgeExpired(1, MakeRecord(1, L"one"));
    m_table.PurgeExpired(17, MakeRecord(17, L"seventeen"));
    m_table.AddPagesVerified(17, 3);
    m_table.AddPagesVerified(2, 5); // unknown job: nothing happens

    {
        const auto record = m_table.FindAndLock(17);
        ASSERT_TRUE(record);
        EXPECT_STREQ(record->documentName.GetNarrowText(), "seventeen");
        EXPECT_EQ(record->pagesVerified, 3u);
    }
    // The locked record is a temporary, so the lock ends with the statement and the next lookup
    // starts without it.
    EXPECT_EQ(m_table.FindAndLock(1)->pagesVerified, 0u);
    EXPECT_FALSE(m_table.FindAndLock(33));
}

TEST_F(JobStatusTableTest, RemoveForgetsEveryRecordOfTheJobOnly)
{
    m_table.PurgeExpired(5, MakeRecord(5));
    // A second record under the same id: removing just the first match would leave the other to be
    // found below. Job 21 is 16 further on and must survive.
    m_table.PurgeExpired(5, MakeRecord(5));
    m_table.PurgeExpired(21, MakeRecord(21));
    m_table.Remove(5);
    EXPECT_FALSE(m_table.FindAndLock(5));
    EXPECT_TRUE(m_table.FindAndLock(21));
}

TEST_F(JobStatusTableTest, FoundRecordHoldsTheLockUntilReleased)
{
    m_table.PurgeExpired(4, MakeRecord(4));
    // Held through a pointer so that reset can release the lock at a chosen point.
    auto held = std::make_unique<JobStatusTable::LockedRecord>(m_table.FindAndLock(4));
    ASSERT_TRUE(*held);

    std::atomic<bool> done{false};
    std::thread other([&] {
        m_table.AddPagesVerified(4, 1);
        done = true;
    });
    ::Sleep(200);
    // A thread that is slow to start cannot make this fail, because done stays false for as long
    // as the lock is held.
    EXPECT_FALSE(done);
    // Has to come before the join, since the other thread cannot finish while it waits for this
    // lock.
    held.reset();
    other.join();
    EXPECT_EQ(m_table.FindAndLock(4)->pagesVerified, 1u);
}

TEST_F(JobStatusTableTest, PurgeKeepsRecordsUpToTenMinutesAndRunsAtMostEvery15Seconds)
{
    const uint64_t start = m_clock.ticks;
    m_table.PurgeExpired(1, MakeRecord(1)); // the first purge, stamps the last purge
    // Exactly 600000 ms old, the greatest age that is kept; record 2 is made 1 ms older. The call
    // that adds record 2 comes too soon after the first purge to run another one.
    m_table.FindAndLock(1)->timeStamp = start - 600000;
    m_table.PurgeExpired(2, MakeRecord(2));
    m_table.FindAndLock(2)->timeStamp = start - 600001;

    m_clock.Advance(15000); // not more than 15000 ms since the last purge
    // A null record adds nothing and leaves a plain purge. Record 2 is 615001 ms old by now and
    // stays, because exactly 15000 ms do not yet allow a new run.
    m_table.PurgeExpired(3, nullptr);
    EXPECT_TRUE(m_table.FindAndLock(2));

    m_clock.Advance(1);
    // The clock has moved by 15001 ms in all, and shifting both stamps by the same amount brings
    // the ages back to 600000 and 600001.
    m_table.FindAndLock(1)->timeStamp += 15001;
    m_table.FindAndLock(2)->timeStamp += 15001;
    m_table.PurgeExpired(3, nullptr);
    EXPECT_TRUE(m_table.FindAndLock(1));
    EXPECT_FALSE(m_table.FindAndLock(2));
}

TEST_F(JobStatusTableTest, JobXmlOfAKnownRecord)
{
    auto* record = MakeRecord(42);
    record->state = static_cast<uint32_t>(JobState::UserIntervention);
    record->errorCount = 2;
    record->warningCount = 1;
    // Written as a signed number, so all bits set come out as -1.
    record->pagesSent = 0xFFFFFFFF;
    record->pagesVerified = 7;
    m_table.PurgeExpired(42, record);

    EXPECT_EQ(Xml(m_table, 42, true, true), std::string(Declaration) +
                                                "<job id=\"42\">\r\n"
                                                "<jobStatus\r\n"
                                                "   status=\"user intervention\"\r\n"
                                                "   errorCount=\"2\"\r\n"
                                                "   warningCount=\"1\"\r\n"
                                                "   pagesSent=\"-1\"\r\n"
                                                "   pagesVerified=\"7\"\r\n"
                                                "/>\r\n"
                                                "<jobIdentity\r\n"
                                                "   name=\"doc\"\r\n"
                                                "   userName=\"user\"\r\n"
                                                "   machineName=\"\\\\host\"\r\n"
                                                "/>\r\n"
                                                "</job>\r\n");
    EXPECT_EQ(Xml(m_table, 42, false, true), std::string(Declaration) +
                                                 "<job id=\"42\">\r\n<jobIdentity\r\n"
                                                 "   name=\"doc\"\r\n   userName=\"user\"\r\n"
                                                 "   machineName=\"\\\\host\"\r\n/>\r\n</job>\r\n");
    EXPECT_THAT(Xml(m_table, 42, true, false),
                ::testing::AllOf(::testing::HasSubstr("<jobStatus\r\n"),
                                 ::testing::Not(::testing::HasSubstr("jobIdentity"))));
}

TEST_F(JobStatusTableTest, WhatIsAskedDecidesBetweenEmptyDeclarationAndElement)
{
    m_table.PurgeExpired(3, MakeRecord(3));
    // With nothing asked for, not even the declaration is written. Pages or events alone give the
    // declaration without a job element, although the job is known.
    EXPECT_EQ(Xml(m_table, 3, false, false), "");
    EXPECT_EQ(Xml(m_table, 3, false, false, true, false), Declaration);
    EXPECT_EQ(Xml(m_table, 3, false, false, false, true), Declaration);
    // Neither the table nor the spooler knows the job.
    EXPECT_EQ(Xml(m_table, 4, true, true), Declaration);
}

TEST_F(JobStatusTableTest, NamesAreEscapedAndWrittenAsUtf8)
{
    m_table.PurgeExpired(8, MakeRecord(8, L"Q\"&<>'\u00e9\u20ac"));
    // The five reserved characters become entities, while U+00E9 turns into the bytes C3 A9 and
    // U+20AC into E2 82 AC.
    const std::string xml = Xml(m_table, 8, false, true);
    EXPECT_THAT(xml, ::testing::HasSubstr(
                         "   name=\"Q&quot;&amp;&lt;&gt;&apos;\xC3\xA9\xE2\x82\xAC\"\r\n"));
}

class JobStatusSpoolerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    TestPrinters m_printers;
};

TEST_F(JobStatusSpoolerTest, UnknownJobIsDescribedFromTheSpoolerWithZeroCounters)
{
    const OString name = m_printers.Add(L"Tarnvik Jobs", L"FILE:");
    const Printer printer = TestPrinters::OpenForAdministration(name);
    ASSERT_TRUE(printer);
    wchar_t document[] = L"Report & \"Q\"";
    wchar_t output[MAX_PATH];
    wchar_t folder[MAX_PATH];
    ::GetTempPathW(MAX_PATH, folder);
    ::GetTempFileNameW(folder, L"tjs", 0, output);
    // Names an output file, since a job on the FILE: port would otherwise ask the user for one.
    DOC_INFO_1W info = {document, output, nullptr};
    // The job stays open until EndDocPrinter, so the spooler can describe it during the checks in
    // between.
    const DWORD jobId = ::StartDocPrinterW(printer.Handle(), 1, reinterpret_cast<BYTE*>(&info));
    ASSERT_NE(jobId, 0u);

    StatusRecord_Job record;
    EXPECT_TRUE(record.InitFromSpooler(jobId, name));
    EXPECT_EQ(record.jobId, jobId);
    EXPECT_STREQ(record.documentName.GetWideText(), document);

    JobStatusTable table;
    const std::string xml =
        table.GetJobStatusXml(jobId, name, true, true, false, false).GetNarrowText();
    EXPECT_THAT(xml, ::testing::HasSubstr("<job id=\"" + std::to_string(jobId) + "\">"));
    EXPECT_THAT(xml, ::testing::HasSubstr("   errorCount=\"0\"\r\n"));
    EXPECT_THAT(xml, ::testing::HasSubstr("   name=\"Report &amp; &quot;Q&quot;\"\r\n"));
    EXPECT_FALSE(table.FindAndLock(jobId)); // the spooler's record never enters the table

    ::EndDocPrinter(printer.Handle());
    ::DeleteFileW(output);
}

TEST_F(JobStatusSpoolerTest, FillingFailsAndLeavesTheRecordForUnknownPrinterOrJob)
{
    const OString name = m_printers.Add(L"Tarnvik No Jobs", L"LPT1:");
    StatusRecord_Job record;
    // A marker that both failing calls below must leave in place.
    record.jobId = 9;
    EXPECT_FALSE(record.InitFromSpooler(4242, name));
    EXPECT_FALSE(record.InitFromSpooler(1, OString(NoPrinter)));
    EXPECT_EQ(record.jobId, 9u);
}

} // namespace
