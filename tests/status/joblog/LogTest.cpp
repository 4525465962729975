#include "status/joblog/Log.h"

#include "JobLogFixture.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace
{

using testsupport::JobLogTest;

std::vector<std::string> FieldKeys(const Log& log)
{
    std::vector<std::string> keys;
    for (const auto& field : log.GetFields())
        keys.emplace_back(field->Key.GetNarrowText());
    return keys;
}

using LogDefinition = JobLogTest;

TEST_F(LogDefinition, AMissingOrMisSizedValueTakesItsDefault)
{
    definitions.CreateKey(definitions.Key(L"Bare"));
    const Log bare(definitions.PrinterName(), "Bare");
    EXPECT_FALSE(bare.IsEnabled());
    EXPECT_EQ(bare.GetFormat(), 0u);
    EXPECT_EQ(bare.GetLogType(), 0u);
    EXPECT_STREQ(bare.GetFilePath().GetNarrowText(), "\\Bare.csv");
    EXPECT_TRUE(bare.GetFields().empty());

    // A flag counts only in one byte, a number only in four.
    definitions.SetNumber(L"Sized", L"Enabled", 1);
    const uint8_t one = 1;
    definitions.SetValue(definitions.Key(L"Sized"), L"Format", REG_BINARY, &one, 1);
    definitions.SetNumber(L"Sized", L"LogType", 2);
    definitions.SetFlag(L"Sized", L"FirstWrite", 1);
    const Log sized(definitions.PrinterName(), "Sized");
    EXPECT_FALSE(sized.IsEnabled());
    EXPECT_EQ(sized.GetFormat(), 0u);
    EXPECT_EQ(sized.GetLogType(), 2u);
    EXPECT_TRUE(sized.IsFirstWrite());
}

TEST_F(LogDefinition, FieldsStandInOrderAndEqualOrdersPutTheLaterKeyFirst)
{
    definitions.AddField(L"Jobs", L"Alpha", L"A", 0, 2);
    definitions.AddField(L"Jobs", L"Beta", L"B", 0, 1);
    definitions.AddField(L"Jobs", L"Gamma", L"G", 1, 2);
    definitions.AddField(L"Jobs", L"Delta", L"D", 0, -1);
    const Log log(definitions.PrinterName(), "Jobs");
    EXPECT_THAT(FieldKeys(log), testing::ElementsAre("Delta", "Beta", "Gamma", "Alpha"));
    ASSERT_NE(log.FindField("Gamma"), nullptr);
    EXPECT_STREQ(log.FindField("Gamma")->Name.GetNarrowText(), "G");
    EXPECT_EQ(log.FindField("Gamma")->Format, 1u);
    EXPECT_EQ(log.FindField("gamma"), nullptr);
}

TEST_F(LogDefinition, TheFileIsNamedByTheOrganization)
{
    struct Case
    {
        uint32_t format;
        uint32_t organization;
        const char* path;
    };
    // The clock's UTC date is 19 December 2026.
    const Case cases[] = {
        {0, 0, "D:\\Logs\\Jobs.csv"},     {1, 0, "D:\\Logs\\Jobs.txt"},
        {3, 0, "D:\\Logs\\Jobs.txt"},     {2, 0, "D:\\Logs\\Jobs"},
        {7, 0, "D:\\Logs\\Jobs"},         {1, 1, "D:\\Logs\\Quarterly.txt"},
        {0, 2, "D:\\Logs\\12192026.csv"}, {0, 4, "D:\\Logs\\"},
    };
    for (const auto& c : cases)
    {
        definitions.SetText(L"Jobs", L"LoggingDirectory", L"D:\\Logs");
        definitions.SetNumber(L"Jobs", L"Format", c.format);
        definitions.SetNumber(L"Jobs", L"LogOrganization", c.organization);
        Log log(definitions.PrinterName(), "Jobs");
        log.SetDocumentName("Quarterly");
        EXPECT_STREQ(log.GetFilePath().GetNarrowText(), c.path)
            << "format " << c.format << ", organization " << c.organization;
    }
}

TEST_F(LogDefinition, ANumberedFileTakesTheFirstFreeNumber)
{
    const std::wstring logs = folder.Path(L"");
    folder.Put(L"Jobs_1.csv", "x");
    folder.Put(L"Jobs_2.csv", "x");
    folder.Put(L"Jobs_4.csv", "x");
    definitions.SetText(L"Jobs", L"LoggingDirectory", logs.substr(0, logs.size() - 1));
    definitions.SetNumber(L"Jobs", L"LogOrganization", 3);
    const Log log(definitions.PrinterName(), "Jobs");
    EXPECT_EQ(std::wstring(log.GetFilePath().GetWideText()), logs + L"Jobs_3.csv");
}

TEST_F(LogDefinition, ADocumentNameNamesOnlyAPlainFileInTheLogFolder)
{
    definitions.SetText(L"Jobs", L"LoggingDirectory", L"D:\\Logs");
    definitions.SetNumber(L"Jobs", L"LogOrganization", 1);
    Log log(definitions.PrinterName(), "Jobs");
    const std::pair<const char*, const char*> cases[] = {
        {"..\\..\\Windows\\System32\\evil", "D:\\Logs\\.._.._Windows_System32_evil.csv"},
        {"C:/report", "D:\\Logs\\C__report.csv"},
        {"LPT1", "D:\\Logs\\_LPT1.csv"},
    };
    for (const auto& [document, path] : cases)
    {
        log.SetDocumentName(document);
        EXPECT_STREQ(log.GetFilePath().GetNarrowText(), path);
    }
}

TEST_F(LogDefinition, NamesWithSeparatorsReadOnlyTheirOwnKeys)
{
    // Registry key names may hold '/' and ':', which the path language reads as separators.
    for (const wchar_t* name : {L"a/b", L"c:d", L"%2F", L"../Decoy"})
    {
        definitions.SetNumber(name, L"Format", 1);
        definitions.AddField(name, L"x/y", L"Own", 0, 1);
    }
    definitions.SetNumber(L"a\\b", L"Format", 2);
    definitions.SetNumber(L"Decoy", L"Format", 2);
    // "x\\y" is a field "x" with a subkey, which an unescaped "x/y" would read.
    definitions.AddField(L"a/b", L"x\\y", L"Decoy", 0, 0);
    for (const char* name : {"a/b", "c:d", "%2F", "../Decoy"})
    {
        const Log log(definitions.PrinterName(), name);
        EXPECT_EQ(log.GetFormat(), 1u) << name;
        ASSERT_NE(log.FindField("x/y"), nullptr);
        EXPECT_STREQ(log.FindField("x/y")->Name.GetNarrowText(), "Own") << name;
    }
}

TEST_F(LogDefinition, SaveWritesTheCurrentDefinitionAndDropsTheRest)
{
    definitions.SetFlag(L"Jobs", L"Enabled", 1);
    definitions.SetFlag(L"Jobs", L"FirstWrite", 1);
    definitions.SetNumber(L"Jobs", L"DataOffset", 12);
    definitions.SetText(L"Jobs", L"Stray", L"gone after the save");
    definitions.AddField(L"Jobs", L"Size", L"Bytes", 1, 3);
    definitions.AddField(L"Jobs", L"Start", L"Started", 3, 1, L"%H:%M");
    Log log(definitions.PrinterName(), "Jobs");
    log.SetDocumentName("report.final");
    log.ClearFirstWrite();
    log.Save();

    using Value = std::pair<DWORD, std::string>;
    const auto number = [](uint32_t n) { return std::string(reinterpret_cast<char*>(&n), 4); };
    const auto text = [](const std::wstring& t) {
        return std::string(reinterpret_cast<const char*>(t.c_str()), (t.size() + 1) * 2);
    };
    const std::wstring key = definitions.Key(L"Jobs");
    EXPECT_EQ(definitions.Read(key, L"Enabled"), Value(REG_BINARY, std::string(1, '\1')));
    EXPECT_EQ(definitions.Read(key, L"FirstWrite"), Value(REG_BINARY, std::string(1, '\0')));
    EXPECT_EQ(definitions.Read(key, L"DataOffset"), Value(REG_DWORD, number(12)));
    EXPECT_EQ(definitions.Read(key, L"DocumentName"), Value(REG_SZ, text(L"report.final")));
    EXPECT_EQ(definitions.Read(key, L"Stray").first, static_cast<DWORD>(REG_NONE));
    EXPECT_EQ(definitions.Read(key + L"\\Fields\\Start", L"Parameters"),
              Value(REG_SZ, text(L"%H:%M")));

    const Log reloaded(definitions.PrinterName(), "Jobs");
    EXPECT_TRUE(reloaded.IsEnabled());
    EXPECT_FALSE(reloaded.IsFirstWrite());
    EXPECT_EQ(reloaded.GetDataOffset(), 12u);
    EXPECT_THAT(FieldKeys(reloaded), testing::ElementsAre("Start", "Size"));
}

} // namespace
