// Daily serial numbers kept in a printer's settings: jobs go on where the last one ended, a job
// that the spooler restarts draws its numbers again, and a new local day starts again at 1.
#include "zarp/DailySerialGenerator.h"

#include "core/log/EventLogFixture.h"
#include "core/registry/PrinterRegistry.h"
#include "core/spooler/TestPrinters.h"
#include "core/strings/Codecs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

using testsupport::TestDrivers;

namespace
{

// Each test puts a known state into a real printer's registry settings, draws numbers through
// DailySerialGenerator, and checks both the numbers and the values left behind. The generator
// reads the day from a manual clock, so a test changes the day by assigning m_clock.localTime.
// Serial Begin holds the first number of the last job and Serial End the number after its last
// one, which is why a stored 42 means that 42 is drawn next.
class DailySerialGeneratorTest : public ::testing::Test
{
protected:
    // Runs once, before the first fixture object and therefore before m_printers adds its printer.
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    // A state as the last job left it, on the clock's day.
    void Store(DWORD previousJobId, DWORD begin, DWORD end, const OString& time)
    {
        ASSERT_TRUE(m_registry.SetString(OString("SETTINGS:SerialNumber/System Time"), time));
        StoreNumber("Prev Job Id", previousJobId);
        StoreNumber("Serial Begin", begin);
        StoreNumber("Serial End", end);
    }
    // The time text comes from m_clock as it stands at the call, so a test that wants another day
    // moves the clock afterwards.
    void StoreToday(DWORD previousJobId, DWORD begin, DWORD end)
    {
        Store(previousJobId, begin, end, FileTimeText(m_clock.localTime));
    }
    void StoreNumber(const char* name, DWORD value)
    {
        ASSERT_EQ(m_registry.SetValue(OString("SETTINGS:SerialNumber/") + name, &value,
                                      sizeof value, REG_DWORD),
                  4);
    }
    DWORD Stored(const char* name)
    {
        DWORD value = 0;
        // EXPECT and not ASSERT, because ASSERT needs a void function. The 4 is the size of a
        // DWORD.
        EXPECT_EQ(
            m_registry.QueryValue(OString("SETTINGS:SerialNumber/") + name, &value, sizeof value),
            4)
            << name;
        return value;
    }
    OString StoredTime()
    {
        return m_registry.GetString(OString("SETTINGS:SerialNumber/System Time"), OString());
    }

    std::vector<DWORD> Draw(ISerialGenerator& generator, int count)
    {
        std::vector<DWORD> numbers;
        numbers.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            numbers.push_back(generator.Next());
        return numbers;
    }

    // Builds a new generator for every job, so numbers can carry on from one call to the next only
    // through the stored settings.
    std::vector<DWORD> Job(DWORD jobId, int count)
    {
        DailySerialGenerator generator(m_printer);
        generator.BeginJob(jobId);
        std::vector<DWORD> numbers = Draw(generator, count);
        generator.EndJob(jobId);
        return numbers;
    }

    testsupport::ManualClock m_clock;
    // Members are built in this order and destroyed in reverse: the override goes before the clock
    // it refers to, and the printer name exists before the registry opens on it.
    Clock::Override m_clockOverride{m_clock};
    testsupport::TestPrinters m_printers;
    OString m_printer = m_printers.Add(L"Serial Numbers", L"FILE:");
    PrinterRegistry m_registry{m_printer};
};

using Numbers = std::vector<DWORD>;

TEST_F(DailySerialGeneratorTest, APrinterWithoutStateStartsAtOneAndStoresItAtOnce)
{
    DailySerialGenerator generator(m_printer);
    generator.BeginJob(7);
    EXPECT_EQ(generator.Next(), 1u);
    EXPECT_EQ(Stored("Serial Begin"), 1u);
    // Still 1 although number 1 is already drawn: within a job the stored end stays at the job's
    // start, and EndJob moves it on, here to 4 after three numbers.
    EXPECT_EQ(Stored("Serial End"), 1u);
    EXPECT_EQ(StoredTime(), FileTimeText(m_clock.localTime));
    EXPECT_EQ(Draw(generator, 2), (Numbers{2, 3}));

    generator.EndJob(7);
    EXPECT_EQ(Stored("Prev Job Id"), 7u);
    EXPECT_EQ(Stored("Serial Begin"), 1u);
    EXPECT_EQ(Stored("Serial End"), 4u);
}

TEST_F(DailySerialGeneratorTest, JobsGoOnAndARestartedJobDrawsItsNumbersAgain)
{
    StoreToday(5, 10, 42);
    EXPECT_EQ(Job(6, 3), (Numbers{42, 43, 44}));
    // The stored job id is 6 again, so drawing starts from Serial Begin, 42, and not from Serial
    // End, 45. This shorter run leaves 44 as the end, the next one 46, where job 8 goes on.
    EXPECT_EQ(Job(6, 2), (Numbers{42, 43})); // the spooler restarted job 6
    EXPECT_EQ(Job(6, 4), (Numbers{42, 43, 44, 45}));
    EXPECT_EQ(Job(8, 1), (Numbers{46}));
    EXPECT_EQ(Stored("Prev Job Id"), 8u);
    EXPECT_EQ(Stored("Serial Begin"), 46u);
    EXPECT_EQ(Stored("Serial End"), 47u);

    // Numbers drawn between jobs are only counted in memory; the next job draws them again.
    DailySerialGenerator generator(m_printer);
    generator.BeginJob(9);
    generator.EndJob(9);
    EXPECT_EQ(Draw(generator, 2), (Numbers{47, 48}));
    generator.BeginJob(10);
    EXPECT_EQ(generator.Next(), 47u);
}

TEST_F(DailySerialGeneratorTest, AfterNineHundredNinetyNineThousandNineHundredNinetyNineComesOne)
{
    StoreToday(0, 1, 999998);
    // The end wraps as well: after 999998, 999999 and 1 it is stored as 2.
    EXPECT_EQ(Job(3, 3), (Numbers{999998, 999999, 1}));
    EXPECT_EQ(Stored("Serial End"), 2u);
}

TEST_F(DailySerialGeneratorTest, ANewDayStartsAgainAtOneWhicheverWayTheClockMoved)
{
    StoreToday(5, 10, 42);
    DailySerialGenerator generator(m_printer);
    generator.BeginJob(6);
    EXPECT_EQ(Draw(generator, 2), (Numbers{42, 43}));

    // Midnight in the middle of a job.
    m_clock.localTime = SYSTEMTIME{2026, 12, 3, 30, 0, 0, 1, 0};
    // The day is compared at each draw and not just in BeginJob, so the running job drops from 43
    // to 1.
    EXPECT_EQ(Draw(generator, 2), (Numbers{1, 2}));
    EXPECT_EQ(Stored("Serial Begin"), 1u);
    EXPECT_EQ(Stored("Serial End"), 1u);
    EXPECT_EQ(StoredTime(), FileTimeText(m_clock.localTime));
    generator.EndJob(6);
    EXPECT_EQ(Stored("Serial End"), 3u);

    // A clock set back a day starts again too, and so does a job that the spooler restarts
    // on the next day.
    m_clock.localTime = SYSTEMTIME{2026, 12, 2, 29, 23, 59, 0, 0};
    EXPECT_EQ(Job(6, 2), (Numbers{1, 2}));
    m_clock.localTime = SYSTEMTIME{2026, 12, 2, 29, 23, 59, 30, 0};
    // Half a minute later on the same day, so job 7 continues after the 1 and 2 of job 6.
    EXPECT_EQ(Job(7, 1), (Numbers{3}));
}

TEST_F(DailySerialGeneratorTest, AStoredTimeThatNamesNoDayCountsAsAnotherDay)
{
    const OString times[] = {"-1", "-9223372036854775808", "", "x"};
    for (const OString& time : times)
    {
        // Begin and end are both 500, so a time accepted as today would give 500 whichever of them
        // was used; a 1 can only come from the day check.
        Store(0, 500, 500, time);
        EXPECT_EQ(Job(1, 1), (Numbers{1})) << time.GetNarrowText();
    }
    // Leading blanks and a trailing rest still read as the day.
    Store(0, 500, 500, OString("  ") + FileTimeText(m_clock.localTime) + "Z");
    EXPECT_EQ(Job(1, 1), (Numbers{500}));
}

TEST_F(DailySerialGeneratorTest, ThreadsDrawingAtOnceNeverGetTheSameNumber)
{
    StoreToday(0, 1, 1);
    DailySerialGenerator generator(m_printer);
    generator.BeginJob(1);
    constexpr int Threads = 8;
    constexpr int PerThread = 500;
    std::vector<Numbers> drawn(Threads);
    std::vector<std::thread> threads;
    threads.reserve(Threads);
    // Each thread fills its own element of the presized vector, so the generator is the only
    // object they contend for. The index is captured by value because the loop goes on changing t.
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] { drawn[t] = Draw(generator, PerThread); });
    for (std::thread& thread : threads)
        thread.join();

    Numbers all;
    for (const Numbers& numbers : drawn)
        all.insert(all.end(), numbers.begin(), numbers.end());
    std::sort(all.begin(), all.end());
    Numbers expected(static_cast<size_t>(Threads) * PerThread);
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<DWORD>(i + 1);
    // Comparing the sorted numbers with 1 to 4000 catches a skipped number as well as a repeated
    // one.
    EXPECT_EQ(all, expected);
}

} // namespace
