#include "status/joblog/LogFormatter.h"

#include "core/log/EventLogFixture.h"
#include "status/joblog/Log.h"
#include "status/joblog/LogData.h"

#include "JobLogFixture.h"

#include <gmock/gmock.h>

#include <string>

namespace
{

using testsupport::JobLogTest;

TEST(LogRecord, EachFormatRendersOnlyTheKindOfValueThatFitsIt)
{
    const SYSTEMTIME time{2026, 12, 6, 19, 14, 5, 9, 0};
    struct Case
    {
        uint32_t format;
        const char* parameters;
        LogValue value;
        const char* stored;
    };
    const Case cases[] = {
        {0, "", OString("Office"), "Office"},
        {1, "", 4000000000U, "4000000000"},
        {2, "", 1U, "1"},
        {2, "", 0U, "0"},
        {2, "", 256U, "0"},
        {3, "%Y-%m-%d %H:%M:%S", time, "2026-12-19 14:05:09"},
        {3, "", time, ""},
        {0, "", 5U, ""},                  // a number is not shown as text
        {1, "", OString("12"), ""},       // nor a text as a number
        {3, "%H", OString("Office"), ""}, // nor a text as a time
        {1, "", time, ""},
    };
    for (const auto& c : cases)
    {
        LogData record;
        record.SetString("Key", "before");
        record.SetField(logField{"Key", "Label", c.format, 1, c.parameters}, c.value);
        EXPECT_STREQ(record.GetText("Key").GetNarrowText(), c.stored) << "format " << c.format;
    }

    LogData record;
    record.SetString("Key", "before");
    record.SetField(logField{"Key", "Label", 7, 1, ""}, OString("x"));
    EXPECT_STREQ(record.GetText("Key").GetNarrowText(),
                 "before"); // an unknown format stores nothing
    EXPECT_STREQ(record.GetText("key").GetNarrowText(), "");
}

TEST(LogRecord, CsvQuotesOnlyWhatWouldBreakTheLine)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Office", "Office"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {" lead", "\" lead\""},
        {"trail ", "\"trail \""},
        {"in side", "in side"},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"tab\there", "\"tab\there\""},
    };
    for (const auto& [text, quoted] : cases)
        EXPECT_STREQ(QuoteCsvField(text).GetNarrowText(), quoted) << text;
}

class LogFile : public JobLogTest
{
protected:
    // A log definition of the format with the given fields, as the logger would load it.
    Log& MakeLog(uint32_t format, bool firstWrite = false)
    {
        definitions.AddLog(L"Jobs", format, 0, folder.Path(L"logs"));
        definitions.SetFlag(L"Jobs", L"FirstWrite", firstWrite ? 1 : 0);
        m_log = std::make_unique<Log>(definitions.PrinterName(), "Jobs");
        return *m_log;
    }
    OString PathOf(const wchar_t* name) const { return OString(folder.Path(name).c_str()); }

    LogData record;

private:
    std::unique_ptr<Log> m_log;
};

TEST_F(LogFile, LinearPadsEachLabelToTheOffsetAndLeavesEmptyValuesOut)
{
    definitions.AddField(L"Jobs", L"PrinterName", L"Printer", 0, 1);
    definitions.AddField(L"Jobs", L"Size", L"Size", 1, 2);
    definitions.AddField(L"Jobs", L"UserName", L"User", 0, 3);
    Log& log = MakeLog(1);
    record.SetString("PrinterName", "Office");
    record.SetString("Size", "1000");
    const std::string dashes(59, '-');

    LogFormatterLinear narrow(0, true, false);
    narrow.SetPath(PathOf(L"logs\\narrow.txt"));
    narrow.Format(log, record);
    EXPECT_EQ(File(L"narrow.txt"), dashes + "\r\nPrinter: Office\r\nSize: 1000 bytes\r\n");

    LogFormatterLinear wide(12, false, true);
    wide.SetPath(PathOf(L"logs\\wide.txt"));
    record.SetString("Size", "");
    wide.Format(log, record);
    wide.Format(log, LogData());
    EXPECT_EQ(File(L"wide.txt"), dashes + "\r\nPrinter:    Office\r\nSize:        bytes\r\n" +
                                     "User:       \r\n" + dashes +
                                     "\r\nPrinter:    \r\nSize:        bytes\r\nUser:       \r\n");

    narrow.Format(log, LogData());
    EXPECT_EQ(File(L"narrow.txt"),
              dashes + "\r\nPrinter: Office\r\nSize: 1000 bytes\r\n" + dashes + "\r\n");
}

TEST_F(LogFile, CsvWritesItsHeaderOnlyIntoAnEmptyFile)
{
    definitions.AddField(L"Jobs", L"JobName", L"Job, name", 0, 1);
    definitions.AddField(L"Jobs", L"Size", L"Size", 1, 2);
    definitions.AddField(L"Jobs", L"UserName", L"User", 0, 3);
    Log& log = MakeLog(0);
    record.SetString("JobName", "Q4 \"final\"");
    record.SetString("Size", "1000");

    LogFormatterCSV fresh(true);
    fresh.SetPath(PathOf(L"logs\\fresh.csv"));
    fresh.Format(log, record);
    fresh.Format(log, record);
    EXPECT_EQ(File(L"fresh.csv"), "\"Job, name\",Size,User\r\n"
                                  "\"Q4 \"\"final\"\"\",1000,\r\n"
                                  "\"Q4 \"\"final\"\"\",1000,\r\n");

    folder.Put(L"logs\\held.csv", "old\r\n");
    LogFormatterCSV held(true);
    held.SetPath(PathOf(L"logs\\held.csv"));
    held.Format(log, record);
    EXPECT_EQ(File(L"held.csv"), "old\r\n\"Q4 \"\"final\"\"\",1000,\r\n");

    LogFormatterCSV bare(false);
    bare.SetPath(PathOf(L"logs\\bare.csv"));
    bare.Format(log, record);
    EXPECT_EQ(File(L"bare.csv"), "\"Q4 \"\"final\"\"\",1000,\r\n");
}

TEST_F(LogFile, ALogWithoutFieldsWritesNotEvenALineEnd)
{
    Log& log = MakeLog(0);
    LogFormatterCSV csv(true);
    csv.SetPath(PathOf(L"logs\\empty.csv"));
    csv.Format(log, record);
    EXPECT_EQ(File(L"empty.csv"), "");
}

TEST_F(LogFile, TheFirstWriteEmptiesTheFileAndSavesTheLogAsWritten)
{
    definitions.AddField(L"Jobs", L"JobName", L"Job", 0, 1);
    Log& log = MakeLog(0, true);
    log.SetDocumentName("report");
    folder.Put(L"logs\\Jobs.csv", "from an earlier setup\r\n");
    record.SetString("JobName", "report");

    LogFormatterCSV csv(true);
    csv.SetPath(log.GetFilePath());
    csv.Format(log, record);
    csv.Format(log, record);
    EXPECT_EQ(File(L"Jobs.csv"), "Job\r\nreport\r\nreport\r\n");
    EXPECT_FALSE(Log(definitions.PrinterName(), "Jobs").IsFirstWrite());
    EXPECT_EQ(definitions.Read(definitions.Key(L"Jobs"), L"DocumentName").second,
              std::string("r\0e\0p\0o\0r\0t\0\0\0", 14));
}

TEST_F(LogFile, APathWithoutAFolderIsNotTaken)
{
    LogFormatterCSV csv;
    csv.SetPath("C:\\Logs\\Jobs.csv");
    csv.SetPath("Jobs.csv");
    EXPECT_STREQ(csv.GetPath().GetNarrowText(), "C:\\Logs\\Jobs.csv");
    EXPECT_STREQ(csv.GetDirectory().GetNarrowText(), "C:\\Logs");
}

class LogEvents : public testsupport::EventLogTest
{
protected:
    void AddField(const char* key, const char* name, int32_t order)
    {
        m_log.AddField(key, name, "", 0, order);
    }
    std::vector<std::pair<WORD, std::wstring>> Events()
    {
        std::vector<std::pair<WORD, std::wstring>> events;
        for (const auto& event : outlet.Events())
            events.emplace_back(event.type, event.text);
        return events;
    }

    // Fields come straight from AddField; the definition's key stays unread.
    Log m_log{"", "Events"};
    LogFormatterSystemEvent formatter;
};

TEST_F(LogEvents, TheCategoryChoosesTheLevelAndHiddenFieldsStayOutOfTheText)
{
    AddField("JobName", "Job", 1);
    AddField("PageCount", "Pages", 2);
    AddField("Category", "Category", 0);
    LogData record;
    record.SetString("JobName", "report");
    record.SetString("PageCount", "3");
    for (const char* category : {"0", "300", "900", "1", ""})
    {
        record.SetString("Category", category);
        formatter.Format(m_log, record);
    }
    EXPECT_THAT(
        Events(),
        testing::ElementsAre(
            std::pair<WORD, std::wstring>(EVENTLOG_INFORMATION_TYPE, L"Job: report\rPages: 3\r"),
            std::pair<WORD, std::wstring>(EVENTLOG_WARNING_TYPE, L"Job: report\rPages: 3\r"),
            std::pair<WORD, std::wstring>(EVENTLOG_ERROR_TYPE, L"Job: report\rPages: 3\r")));
}

TEST_F(LogEvents, ALogWithoutACategoryFieldWritesNothing)
{
    AddField("JobName", "Job", 1);
    LogData record;
    record.SetString("JobName", "report");
    formatter.Format(m_log, record);
    EXPECT_TRUE(Events().empty());
}

} // namespace
