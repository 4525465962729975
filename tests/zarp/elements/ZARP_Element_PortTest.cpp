// The elements that act on their port: "end" marks the job's end, "/page" announces a page to
// the output path and the job log, "/packet" sends its content instead of answering it, and
// "/job" answers the job XML. Each runs in a request document of the port, as the web and the
// spooler's relay run them.
#include "SimSpooler.h"
#include "core/spooler/TestPrinters.h"
#include "portmon/PortContext.h"
#include "status/joblog/JobLogFixture.h"
#include "status/joblog/JobLogger.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

class PortElements : public ::testing::Test
{
protected:
    std::string Request(const char* text)
    {
        ByteBuffer answer;
        m_port->HandleZARPRequest(text, answer);
        return std::string(answer.begin(), answer.end());
    }

    std::string JobXml(DWORD jobId, bool status, bool identity, bool pages, bool events)
    {
        const OString xml = m_port->GetJobStatusXml(jobId, status, identity, pages, events);
        return xml.GetNarrowText();
    }

    std::shared_ptr<PortContext> m_port = std::make_shared<PortContext>(L"ZARPELEMENTS:");
};

TEST_F(PortElements, EndMarksTheJobAndLeavesItsContent)
{
    JobMarks& marks = m_port->GetJobMarks();
    EXPECT_FALSE(marks.IsEndOfJob());
    EXPECT_EQ(Request("a<end>b</end>c"), "abc");
    EXPECT_TRUE(marks.IsEndOfJob());
    EXPECT_TRUE(marks.IsJobDataComplete());

    // The marks come with the start tag: an "end" that never closes still ends the job.
    marks.ClearForJob();
    EXPECT_EQ(Request("a<end>b"), "a");
    EXPECT_TRUE(marks.IsEndOfJob());
    EXPECT_TRUE(marks.IsJobDataComplete());
}

TEST_F(PortElements, ThePrintStreamRunsTheSameElements)
{
    const std::string stream = "<zarp><page quantity='3'/><end/>";
    EXPECT_TRUE(
        m_port->GetPrintDocument().Parse(stream.data(), static_cast<int32_t>(stream.size())));
    EXPECT_EQ(m_port->GetPageState().GetQuantity(), 3);
    EXPECT_TRUE(m_port->GetJobMarks().IsEndOfJob());
}

TEST_F(PortElements, PageAnnouncesItsQuantityAndPitch)
{
    const PageState& page = m_port->GetPageState();
    const uint32_t pagesBefore = m_port->GetJobLogger().GetPageCount();
    EXPECT_EQ(Request("<page quantity='2' pitch='4in'>label</page>"), "label");
    EXPECT_TRUE(page.HasMarkup());
    EXPECT_EQ(page.GetQuantity(), 2);
    EXPECT_EQ(page.GetPitch(), 1016u); // 4 x 254
    EXPECT_TRUE(page.IsPageEndPending());
    EXPECT_EQ(m_port->GetJobLogger().GetPageCount(), pagesBefore + 2);
    EXPECT_TRUE(m_port->GetJobLogger().IsPageInProgress());

    struct Case
    {
        const char* request;
        int32_t quantity;
        uint32_t pitch;
        bool pageEnd;
    };
    const Case cases[] = {
        {"<page/>", 0, 0, false},
        {"<page quantity='x' pitch='12'/>", 0, 0, false},      // no number, no unit
        {"<page quantity='1' pitch='25.4mm'/>", 1, 254, true}, // in 1/254 inch
        {"<page quantity='1' pitch='0.002in'/>", 1, 1, true},  // 508 rounds up
        {"<page quantity='-1' pitch='1mils'/>", -1, 0, true},  // 254 rounds down
    };
    for (const auto& [request, quantity, pitch, pageEnd] : cases)
    {
        m_port->GetPageState().Clear();
        EXPECT_EQ(Request(request), "") << request;
        EXPECT_TRUE(page.HasMarkup()) << request;
        EXPECT_EQ(page.GetQuantity(), quantity) << request;
        EXPECT_EQ(page.GetPitch(), pitch) << request;
        EXPECT_EQ(page.IsPageEndPending(), pageEnd) << request;
    }
}

TEST_F(PortElements, PacketContentIsSentNotAnswered)
{
    // This port has no printer: the packet's content is held for it, so the request document
    // stops behind the element, and the held bytes go with the document.
    EXPECT_EQ(Request("a<packet>data</packet>b"), "a");
}

TEST_F(PortElements, JobAnswersTheXmlOfItsFlags)
{
    auto* record = new StatusRecord_Job();
    record->jobId = 12;
    record->documentName = L"label run";
    m_port->GetJobStatusTable().PurgeExpired(12, record);

    struct Case
    {
        const char* request;
        std::string answer;
    };
    const Case cases[] = {
        {"<job action='GET' id='12' jobIdentity='0' pages='yes'/>",
         JobXml(12, true, false, true, false)},
        {"<job action='get' id='12' jobStatus='FALSE' events='1'/>",
         JobXml(12, false, true, false, true)},
        {"<job action='get' id='12' jobStatus='' jobIdentity='' pages='' events=''/>",
         JobXml(12, true, true, false, false)},
        {"<job action='get'/>", JobXml(static_cast<DWORD>(-1), true, true, false, false)},
        {"<job id='12'>kept?</job>", ""},
        {"<job action='list' id='12'/>", ""},
    };
    for (const auto& [request, answer] : cases)
        EXPECT_EQ(Request(request), answer) << request;
    // The flags reach the XML: without identity the job's names are left out.
    EXPECT_NE(JobXml(12, true, false, false, false), JobXml(12, true, true, false, false));
}

TEST_F(PortElements, JobCancelStillAnswersWhenThePrinterCannotOpen)
{
    m_port->ChangePrinterName(L"no such printer here");
    EXPECT_EQ(Request("<job action='cancel' id='7'/>"), JobXml(7, true, true, false, false));
    EXPECT_EQ(Request("<job action='Cancel'/>"),
              JobXml(static_cast<DWORD>(-1), true, true, false, false));
}

// "/job" cancels on the port's printer in the stand-in spooler, which remembers each job's
// commands after the job has left the queue.
class JobCancel : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { testsupport::TestDrivers::Install(); }
    static void TearDownTestSuite() { testsupport::TestDrivers::Remove(); }

    std::string Request(const char* text)
    {
        ByteBuffer answer;
        m_port->HandleZARPRequest(text, answer);
        return std::string(answer.begin(), answer.end());
    }

    SimSpoolerJobState State(DWORD jobId)
    {
        SimSpoolerJobState state{};
        EXPECT_TRUE(SimSpooler_GetJobState(m_printer.GetWideText(), jobId, &state));
        return state;
    }

    testsupport::TestPrinters m_printers;
    OString m_printer = m_printers.Add(L"Tarnvik Job Cancel", L"FILE:");
    std::shared_ptr<PortContext> m_port = std::make_shared<PortContext>(L"ZARPCANCEL:");
};

TEST_F(JobCancel, AnIdDeletesThatJobAndNonePurgesTheQueue)
{
    m_port->ChangePrinterName(m_printer);
    const DWORD first = SimSpooler_AddJob(m_printer.GetWideText(), L"first");
    const DWORD second = SimSpooler_AddJob(m_printer.GetWideText(), L"second");
    ASSERT_NE(first, 0u);

    const std::string answer =
        Request(("<job action='cancel' id='" + std::to_string(first) + "'/>").c_str());
    EXPECT_EQ(answer, std::string(m_port->GetJobStatusXml(first, true, true, false, false)));
    EXPECT_EQ(State(first).commandsReceived, SimSpoolerCommandBit(JOB_CONTROL_DELETE));
    EXPECT_FALSE(State(first).queued);
    EXPECT_EQ(State(second).commandsReceived, 0u);
    EXPECT_TRUE(State(second).queued);

    Request("<job action='cancel'/>");
    EXPECT_FALSE(State(second).queued);
    EXPECT_EQ(State(second).commandsReceived, 0u); // purged with the queue, not one by one
}

// A page log's event log of the port's job: the "/page" elements that open a page say so once.
class PageEvents : public testsupport::JobLogTest
{
protected:
    static constexpr uint32_t CsvFormat = 0;
    static constexpr uint32_t EventLog = 2;
    static constexpr uint32_t NumberField = 1;
    static constexpr uint32_t TextField = 0;
    static constexpr uint32_t EveryGroup = 0xF7;

    std::shared_ptr<PortContext> m_port = std::make_shared<PortContext>(L"ZARPPAGES:");
};

TEST_F(PageEvents, OnlyAPageWithAPositiveQuantityLogsItsStart)
{
    definitions.AddLog(L"Events", CsvFormat, EventLog, folder.Path(L"logs"));
    definitions.AddField(L"Events", L"EventID", L"EventID", NumberField, 1);
    definitions.AddField(L"Events", L"Description", L"Description", TextField, 2);
    definitions.SetNumber(L"Events", L"EventsFilter", EveryGroup);
    m_port->GetJobLogger().BeginJob(definitions.PrinterName(), "ZARPPAGES:", 4242, "");

    for (const char* request : {"<page quantity='2'/>", "<page/>", "<page quantity='-1'/>",
                                "<page quantity='x'/>", "<page quantity='1'/>"})
    {
        ByteBuffer answer;
        m_port->HandleZARPRequest(request, answer);
    }
    EXPECT_EQ(File(L"Events.csv"), "102,Page Start\r\n102,Page Start\r\n");
}

} // namespace
