/*
 * Checks what an event log writes: how tags are joined into one text, which tags port and printer
 * logs put before a message, and when a level or an empty text keeps anything from being written.
 * The fixture tests create logs, write through them and then read back what reached the shared
 * outlet. The macros are driven through a small class, because they put the calling function's
 * qualified name in front of the message. The parsing of that name is tested by itself at the end.
 */
#include "core/log/OEventLog.h"

#include "EventLogFixture.h"

#include <gmock/gmock.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace
{

using testsupport::EventLogTest;
namespace Level = EventLogLevel;

class TaggedLog : public EventLogTest
{
protected:
    // Keeps just the text of each recorded event, in the outlet's order, so a test that cares
    // about levels has to read outlet.Events() itself.
    std::vector<std::wstring> Texts()
    {
        std::vector<std::wstring> texts;
        for (const auto& event : outlet.Events())
            texts.push_back(event.text);
        return texts;
    }
};

// Stands for a class of the system that logs through the macros.
class PortJob
{
public:
    explicit PortJob(std::shared_ptr<OEventLog> log)
        : m_log(std::move(log))
    {
    }

    void Start(unsigned jobId, const OString& document)
    {
        LOG_INFO(m_log, "job id = 0x%08X, document %s", jobId, document);
        // Under the default mask this call leaves no event, which is why the macro test finds two
        // texts for three calls.
        LOG_DETAIL(m_log, "document = " + document);
        // With no arguments the text must come out as it stands; read as a format, "% l" would
        // start a conversion.
        LOG_WARNING(m_log, "100% literal");
    }

    void Count(int& evaluated) { LOG_DETAIL(m_log, "value %d", ++evaluated); }

private:
    std::shared_ptr<OEventLog> m_log;
};

} // namespace

// Sorted by id, the texts that remain are 35, 40, 100 and 120, though they are added in another
// order. The joins are ": " up to the message and " - " between 100 and 120.
TEST(EventLogTagList, JoinsTagsInIdOrderWithTheSeparatorOfEachId)
{
    OEventLogTagList list;
    list.AddTag(100, [] { return OString("message"); });
    list.AddTag(40, [] { return OString("Printer: P"); });
    list.AddTag(120, [] { return OString("after"); });
    list.AddTag(30, [] { return OString(); }); // empty texts are left out with their separator
    list.AddTag(35, [] { return OString("Port: A"); });
    EXPECT_STREQ(list.BuildText().GetNarrowText(), "Port: A: Printer: P: message - after");
}

TEST(EventLogTagList, AnAddedTagReplacesOneWithTheSameIdAndEqualIdsKeepTheirOrder)
{
    OEventLogTagList list;
    list.AddTag(40, [] { return OString("old"); });
    list.AddTag(50, [] { return OString("b"); });
    list.AddTag(40, [] { return OString("new"); });
    EXPECT_STREQ(list.BuildText().GetNarrowText(), "new: b");
}

TEST_F(TaggedLog, APortLogLeadsWithThePortAndThenThePrinter)
{
    const auto log = MakePrinterPortEventLog("LPT1:");
    log->Log("before", Level::Info);
    log->SetPrinterName("Office");
    log->Log("after", Level::Info);
    // An empty message still produces an event here, since the tags have text; no separator trails
    // behind them.
    log->Log("", Level::Info);
    EXPECT_THAT(Texts(),
                testing::ElementsAre(L"Port: LPT1:: before", L"Port: LPT1:: Printer: Office: after",
                                     L"Port: LPT1:: Printer: Office"));
}

TEST_F(TaggedLog, ThePrinterNameChangesWhileOtherThreadsLog)
{
    const auto log = MakePrinterPortEventLog("USB001");
    std::atomic<bool> done{false};
    std::thread renamer([&] {
        for (int i = 0; i < 200; ++i)
            log->SetPrinterName(i % 2 ? "Office" : "Warehouse Labels");
        done = true;
    });
    int logged = 0;
    // The renamer may finish before the first pass, so logged == 0 forces at least one message.
    while (!done || logged == 0)
    {
        log->Log("m", Level::Info);
        ++logged;
    }
    renamer.join();
    for (const std::wstring& text : Texts())
    {
        // The last form belongs to messages logged before the first rename; a mixture of two names
        // would match none of the three.
        EXPECT_THAT(text, testing::AnyOf(L"Port: USB001: Printer: Office: m",
                                         L"Port: USB001: Printer: Warehouse Labels: m",
                                         L"Port: USB001: m"));
    }
}

TEST_F(TaggedLog, APrinterLogWithoutANameAndAPlainLogWriteTheMessageAlone)
{
    MakePrinterEventLog()->Log("printer message", Level::Info);
    std::make_shared<PrinterEventLog>("Office")->Log("named", Level::Info);
    MakeOEventLog(NewSourceName().c_str())->Log("plain message", Level::Info);
    EXPECT_THAT(Texts(), testing::ElementsAre(L"printer message", L"Printer: Office: named",
                                              L"plain message"));
}

TEST_F(TaggedLog, AnEmptyTextIsNotLogged)
{
    MakeOEventLog(NewSourceName().c_str())->Log("", Level::Error);
    MakePrinterPortEventLog("")->Log("", Level::Error);
    EXPECT_TRUE(outlet.Events().empty());
    EXPECT_TRUE(outlet.DebugLines().empty());
}

TEST_F(TaggedLog, ADisabledLevelRunsNoTagFunction)
{
    const std::wstring source = NewSourceName();
    const auto log = MakeOEventLog(source.c_str());
    int calls = 0;
    // The function runs when a text is built, not when it is added, so calls counts the builds.
    log->AddTag(EventLogTag::Port, [&calls] {
        ++calls;
        return OString("tag");
    });
    log->Log("x", Level::DetailInfo);
    EXPECT_EQ(calls, 0);
    log->Log("x", Level::Info);
    EXPECT_EQ(calls, 1);
}

TEST_F(TaggedLog, TheMacrosPrefixTheQualifiedFunctionNameAndBuildTextOnlyWhenEnabled)
{
    const std::wstring source = NewSourceName();
    SetMask(source, Level::Default);
    PortJob job(MakeOEventLog(source.c_str()));
    job.Start(0x1F, "Report");
    EXPECT_THAT(Texts(),
                testing::ElementsAre(L"PortJob::Start: job id = 0x0000001F, document Report",
                                     L"PortJob::Start: 100% literal"));

    int evaluated = 0;
    job.Count(evaluated);
    EXPECT_EQ(evaluated, 0) << "arguments of a disabled level are not evaluated";

    PortJob nobody(nullptr);
    nobody.Start(1, "x"); // an empty log logs nothing and does not fault
    // Still the two events of job.Start: neither Count nor the empty log added one.
    EXPECT_EQ(outlet.Events().size(), 2u);
}

TEST(EventLogText, QualifiedNameIsTheNameBeforeTheParameterList)
{
    // Each pair holds a function signature and the name expected from it. Spaces inside template
    // arguments do not start the name, operator() keeps its own parentheses, and text without a
    // parameter list comes back whole.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"bool PortContext::StartJob(DWORD)", "PortContext::StartJob"},
        {"PortContext::PortContext(const OString&)", "PortContext::PortContext"},
        {"static int ZARP_Element_Log::Handle(ZARP_Document&, void*)", "ZARP_Element_Log::Handle"},
        {"virtual void Connection::Close() const", "Connection::Close"},
        {"std::shared_ptr<OEventLogBase> OEventLogBase::GetInstance(const OString&)",
         "OEventLogBase::GetInstance"},
        {"void OTypedArray<T>::Add(T) [with T = long unsigned int]", "OTypedArray<T>::Add"},
        {"std::map<int, int> Table::Get()", "Table::Get"},
        {"BOOL PMIE_WritePort(HANDLE, LPBYTE, DWORD, LPDWORD)", "PMIE_WritePort"},
        {"PortContext::Write(int)::<lambda()>", "PortContext::Write"},
        {"void {anonymous}::Parser::Run()", "Parser::Run"},
        {"void OCore::OStream::Flush()", "OCore::OStream::Flush"},
        {"void JobCancelCheck::operator()(int) const", "JobCancelCheck::operator()"},
        {"no parameter list", "no parameter list"},
    };
    for (const auto& [pretty, name] : cases)
        EXPECT_EQ(EventLogText::QualifiedName(pretty), name) << pretty;
}
