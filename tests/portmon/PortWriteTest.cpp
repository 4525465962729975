// The write path of a port over a printer of the test's own: one that takes uneven bites,
// stalls past the send time-out, refuses, or goes away. The clock is the test's, so a
// thirty-second time-out passes at once.
#include "SimSpooler.h"
#include "core/log/EventLogFixture.h"
#include "core/spooler/TestPrinters.h"
#include "portmon/Odometer.h"
#include "portmon/PortContext.h"
#include "portmon/connection/Connection.h"
#include "support/ByteCompare.h"

#include <gmock/gmock.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

using testsupport::FirstDifference;
using testsupport::ManualClock;

namespace
{

// Longer than any send time-out the port may read.
constexpr uint64_t StallMs = 40000;

class StandInPrinter : public Connection
{
public:
    StandInPrinter(ManualClock& clock, ConnectionType type = ConnectionType::Generic)
        : Connection(type)
        , m_clock(clock)
    {
    }

    // How the next writes go, in turn; when the script is out, writes take all they are given.
    enum class Take
    {
        All,
        Half,
        Nothing,   // succeeds and takes no byte
        StallFail, // fails after the send time-out has passed
        Refuse,    // fails at once
    };
    std::vector<Take> script;
    std::mt19937* random = nullptr; // when set, the script is ignored and bites are random
    uint32_t maxTake = 0xFFFFFFFF;
    bool retry = true;
    bool available = true;

    std::string received;
    std::vector<DWORD> writeSizes;

    bool Write(const BYTE* buffer, DWORD size, DWORD* written) override
    {
        writeSizes.push_back(size);
        const Take take = Next();
        DWORD count = 0;
        bool ok = true;
        switch (take)
        {
        case Take::All:
            count = size;
            break;
        case Take::Half:
            count = size / 2;
            break;
        case Take::Nothing:
            break;
        case Take::StallFail:
            m_clock.Advance(StallMs);
            ok = false;
            break;
        case Take::Refuse:
            ok = false;
            break;
        }
        if (random != nullptr && ok)
            count = std::uniform_int_distribution<DWORD>(0, size)(*random);
        count = std::min<DWORD>(count, maxTake);
        received.append(reinterpret_cast<const char*>(buffer), count);
        *written = count;
        return ok;
    }
    bool RetryOnSendFailure() override { return retry; }
    bool IsAvailable() override { return available; }
    uint32_t GetStatus(uint32_t /*requested*/) override { return 0; }

private:
    Take Next()
    {
        if (random != nullptr)
        {
            const int roll = std::uniform_int_distribution<int>(0, 99)(*random);
            return roll < 5 ? Take::StallFail : Take::All;
        }
        if (script.empty())
            return Take::All;
        const Take take = script.front();
        script.erase(script.begin());
        return take;
    }

    ManualClock& m_clock;
};

class PortWriteTest : public ::testing::Test
{
protected:
    PortWriteTest()
    {
        auto printer = std::make_unique<StandInPrinter>(m_clock);
        m_printer = printer.get();
        m_port.UseConnection(std::move(printer));
    }

    // One call as the spooler makes it; the result and the written count.
    std::pair<BOOL, DWORD> Write(const std::string& bytes)
    {
        DWORD written = 0xDEADBEEF;
        const BOOL ok = m_port.Write(reinterpret_cast<const BYTE*>(bytes.data()),
                                     static_cast<DWORD>(bytes.size()), &written);
        return {ok, written};
    }

    // The spooler's whole job: after TRUE the bytes behind the count, after FALSE the same.
    void Spool(const std::string& stream, std::mt19937& random, size_t maxCut)
    {
        size_t position = 0;
        size_t cut = 0;
        bool again = false;
        for (int calls = 0; position < stream.size(); ++calls)
        {
            ASSERT_LT(calls, 100000) << "the port stopped taking data at " << position;
            if (!again)
                cut = std::uniform_int_distribution<size_t>(
                    1, std::min(maxCut, stream.size() - position))(random);
            const auto [ok, written] = Write(stream.substr(position, cut));
            again = !ok;
            if (ok)
            {
                ASSERT_LE(written, cut);
                position += written;
            }
            else
            {
                EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_DEVICE));
            }
        }
    }

    ManualClock m_clock;
    Clock::Override m_clockOverride{m_clock};
    PortContext m_port{OString("WritePathTestPort")};
    StandInPrinter* m_printer = nullptr;
};

TEST_F(PortWriteTest, StallsPastTheSendTimeoutNeitherLoseNorRepeatBytes)
{
    const uint32_t firstSeed = std::random_device{}();
    std::printf("PortWriteTest seeds from %u\n", firstSeed);
    for (uint32_t i = 0; i < 30; ++i)
    {
        const uint32_t seed = firstSeed + i;
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        std::string stream;
        std::string expected;
        for (int piece = 0; piece < 20; ++piece)
        {
            const std::string text(std::uniform_int_distribution<size_t>(0, 400)(random),
                                   static_cast<char>('a' + piece));
            const std::string n = std::to_string(piece);
            // "/packet" sends its content at once, from inside the element.
            stream.append(text).append("<zarp>[").append(n).append("]<packet>{").append(n);
            stream.append("}</packet></zarp>");
            expected.append(text).append("[").append(n).append("]{").append(n).append("}");
        }
        m_port.GetPrintDocument().Reset();
        m_port.GetJobMarks().ClearForJob();
        m_printer->received.clear();
        m_printer->random = &random;
        Spool(stream, random, 700);
        m_printer->random = nullptr;
        ASSERT_TRUE(m_port.FlushPendingOutput());
        ASSERT_EQ(FirstDifference(m_printer->received, expected), std::string::npos)
            << "received " << m_printer->received.size() << " of " << expected.size();
    }
}

TEST_F(PortWriteTest, HeldOutputGoesFirstAndClosesItsPageOnceSent)
{
    // The page's text meets a printer that takes half and then stalls past the time-out.
    const std::string stream = "<zarp><page quantity='3' pitch='100mm'/></zarp>ABCDEFGH";
    m_printer->script = {StandInPrinter::Take::Half, StandInPrinter::Take::StallFail};

    const auto [failed, none] = Write(stream);
    EXPECT_EQ(failed, FALSE);
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_DEVICE));
    EXPECT_EQ(m_printer->received, "ABCD");
    EXPECT_EQ(m_port.GetOdometer().GetFigures().pages, 0u) << "counted before it was sent";
    EXPECT_TRUE(m_port.GetJobLogger().IsPageInProgress());

    // The same bytes again: the held rest goes out, the page is counted, nothing is parsed twice.
    const auto [ok, all] = Write(stream);
    EXPECT_EQ(ok, TRUE);
    EXPECT_EQ(all, stream.size());
    EXPECT_EQ(m_printer->received, "ABCDEFGH");
    const Odometer::Figures figures = m_port.GetOdometer().GetFigures();
    EXPECT_EQ(figures.pages, 3u);
    EXPECT_DOUBLE_EQ(figures.distance, 300.0);
    EXPECT_FALSE(m_port.GetPageState().IsPageEndPending());
    EXPECT_FALSE(m_port.GetJobLogger().IsPageInProgress());
}

TEST_F(PortWriteTest, APageWhoseEndTagClosesAWriteIsCountedByTheNextWrite)
{
    // No text follows the page's end tag in its own call, so the next call closes the page.
    const std::string first = "AB<zarp><page quantity='2' pitch='10mm'/></zarp>";
    const auto [ok, all] = Write(first);
    EXPECT_EQ(ok, TRUE);
    EXPECT_EQ(all, first.size());
    EXPECT_TRUE(m_port.GetPageState().IsPageEndPending());

    const auto [next, taken] = Write("CD");
    EXPECT_EQ(next, TRUE);
    EXPECT_EQ(taken, 2u);
    EXPECT_EQ(m_printer->received, "ABCD");
    EXPECT_EQ(m_port.GetOdometer().GetFigures().pages, 2u);
    EXPECT_FALSE(m_port.GetPageState().IsPageEndPending());
}

TEST_F(PortWriteTest, BlocksGoToTheConnectionInPiecesThatFollowWhatEachPieceTook)
{
    struct Case
    {
        DWORD size;
        uint32_t maxTake;
        std::vector<DWORD> writes;
    };
    const Case cases[] = {
        {0x40000, 0xFFFFFFFF, {0x40000}},
        {0x40001, 0xFFFFFFFF, {0x40000, 1}},
        // A piece that is taken in part: the next starts behind its last byte.
        {0x50000, 0x30000, {0x40000, 0x20000}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "size 0x" << std::hex << c.size);
        m_printer->received.clear();
        m_printer->writeSizes.clear();
        m_printer->maxTake = c.maxTake;
        std::string block(c.size, '\0');
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 7 + i / 251);
        DWORD written = 0;
        EXPECT_TRUE(
            m_port.WriteToOutput(reinterpret_cast<const BYTE*>(block.data()), c.size, &written));
        EXPECT_EQ(written, c.size);
        EXPECT_EQ(m_printer->writeSizes, c.writes);
        EXPECT_EQ(FirstDifference(m_printer->received, block), std::string::npos);
    }
}

TEST_F(PortWriteTest, AttemptsThatMoveNothingPauseAndAnAbortedConnectionEndsThem)
{
    m_printer->script = {StandInPrinter::Take::Nothing, StandInPrinter::Take::Nothing,
                         StandInPrinter::Take::All};
    const uint64_t before = m_clock.Ticks();
    EXPECT_EQ(Write("label"), std::make_pair(TRUE, DWORD{5}));
    EXPECT_EQ(m_clock.Ticks() - before, 200u) << "two empty attempts, one pause each";

    // A port whose send never gives up by itself still ends when its connection is gone.
    m_printer->retry = false;
    m_printer->script.assign(50, StandInPrinter::Take::Refuse);
    m_printer->available = false;
    const auto [ok, written] = Write("label");
    EXPECT_EQ(ok, FALSE);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_DEVICE));
    EXPECT_TRUE(m_port.GetSendOutcome().HasPortError());
}

TEST_F(PortWriteTest, APortWithoutRetryRestartsAJobThatHadWrittenData)
{
    m_port.GetJobMarks().ClearForDocument();
    m_printer->retry = false;
    ASSERT_TRUE(m_port.StartDocW(7, 1, nullptr));
    m_printer->script = {StandInPrinter::Take::Half, StandInPrinter::Take::Refuse};

    const auto [ok, written] = Write("0123456789");
    EXPECT_EQ(ok, FALSE);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_DEVICE));
    // Such a port keeps sending until the block is out; the failure marks the job for restart.
    EXPECT_EQ(m_printer->received, "0123456789");
    EXPECT_TRUE(m_port.RestartConditionHolds());
}

TEST_F(PortWriteTest, WhatWaitsAtTheJobsEndIsSentThen)
{
    EXPECT_EQ(Write("text<za"), std::make_pair(TRUE, DWORD{7}));
    EXPECT_EQ(m_printer->received, "text");
    EXPECT_TRUE(m_port.FlushPendingOutput());
    EXPECT_EQ(m_printer->received, "text<za");

    // Held output that still cannot go is reported, not dropped silently.
    m_printer->received.clear();
    m_printer->script = {StandInPrinter::Take::Half, StandInPrinter::Take::StallFail,
                         StandInPrinter::Take::StallFail};
    EXPECT_EQ(Write("abcd").first, FALSE);
    EXPECT_FALSE(m_port.FlushPendingOutput());
    EXPECT_EQ(m_printer->received, "ab");
}

TEST_F(PortWriteTest, AFailedSmartCardRequestDropsTheRestOfTheDocument)
{
    // Neither module offers a smart-card entry.
    m_port.EncodeSmartCard(OString("reader"), OString("mifare"), 1, nullptr, 0);
    EXPECT_TRUE(m_port.GetJobMarks().IsOutputSuppressed());
    EXPECT_EQ(Write("label data"), std::make_pair(TRUE, DWORD{10}));
    EXPECT_EQ(m_printer->received, "");
}

TEST_F(PortWriteTest, AnRfidLogRequestOfImpossibleSizeAsksForNothing)
{
    for (const DWORD size : {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x100001u})
    {
        SCOPED_TRACE(size);
        EXPECT_NO_THROW(m_port.QueryRfidLog(OString("TID"), size, true));
    }
}

// Whole jobs on a printer in the stand-in spooler, which remembers the commands that each job
// received: the end of the document settles the spooler job.
class PortJobEndTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { testsupport::TestDrivers::Install(); }
    static void TearDownTestSuite() { testsupport::TestDrivers::Remove(); }

    // Starts a job on a new port whose printer is of the given kind and retry rule, writes the
    // stream, then lets the printer go away or stay and ends the job; the job's commands.
    DWORD RunJob(ConnectionType type, bool retry, const std::string& stream, bool printerGone)
    {
        PortContext port(OString("JobEndTestPort"));
        auto printer = std::make_unique<StandInPrinter>(m_clock, type);
        StandInPrinter& connection = *printer;
        connection.retry = retry;
        port.UseConnection(std::move(printer));

        const DWORD jobId = SimSpooler_AddJob(m_printer.GetWideText(), L"labels");
        DOC_INFO_1W info{const_cast<wchar_t*>(L"labels"), nullptr, nullptr};
        EXPECT_TRUE(port.StartDocPort(m_printer, jobId, 1, reinterpret_cast<BYTE*>(&info)));
        DWORD written = 0;
        EXPECT_TRUE(port.Write(reinterpret_cast<const BYTE*>(stream.data()),
                               static_cast<DWORD>(stream.size()), &written));
        EXPECT_EQ(written, stream.size());
        connection.available = !printerGone;
        port.EndDocPort();
        m_received = connection.received;

        SimSpoolerJobState state{};
        EXPECT_TRUE(SimSpooler_GetJobState(m_printer.GetWideText(), jobId, &state));
        return state.commandsReceived;
    }

    ManualClock m_clock;
    Clock::Override m_clockOverride{m_clock};
    testsupport::TestPrinters m_printers;
    OString m_printer = m_printers.Add(L"Tarnvik Job End", L"FILE:");
    std::string m_received;
};

TEST_F(PortJobEndTest, TheEndOfTheJobSettlesItsSpoolerJob)
{
    struct Case
    {
        const char* name;
        ConnectionType type;
        bool retry;
        bool printerGone;
        DWORD commands;
        const char* received;
    };
    // "<za" may begin an element until the job ends; then it is print data.
    const Case cases[] = {
        {"network kind", ConnectionType::TCP, false, false,
         SimSpoolerCommandBit(JOB_CONTROL_DELETE), "label<za"},
        {"host's port", ConnectionType::Generic, true, false,
         SimSpoolerCommandBit(JOB_CONTROL_SENT_TO_PRINTER), "label<za"},
        // The last bytes did not get through: a port that retries by itself gives the job up
        // as the spooler's, one that does not has the spooler print it again.
        {"lost end, retrying port", ConnectionType::Generic, true, true,
         SimSpoolerCommandBit(JOB_CONTROL_SENT_TO_PRINTER), "label"},
        {"lost end, port without retry", ConnectionType::TCP, false, true,
         SimSpoolerCommandBit(JOB_CONTROL_RESTART), "label"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunJob(c.type, c.retry, "label<za", c.printerGone), c.commands);
        EXPECT_EQ(m_received, c.received);
    }
}

TEST(PortWriteWithoutConnection, FailsCleanly)
{
    PortContext port(OString("WritePathTestPortWithoutConnection"));
    DWORD written = 0xDEADBEEF;
    const BYTE data[] = "label";
    EXPECT_EQ(port.Write(data, 5, &written), FALSE);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_DEVICE));
}

} // namespace
