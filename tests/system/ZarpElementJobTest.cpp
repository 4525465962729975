// Elements through the exports of the built DLL: the daily serial numbers that jobs print, kept
// in the printer's settings; the settings themselves, copied out and back as registry text and
// compared by CRC-32 as a client does through printer-data requests; the web server's new port
// stored on the dispatcher's printers.
#include "SimHostPort.h"
#include "core/registry/PrinterRegistry.h"
#include "core/spooler/TestPrinters.h"
#include "core/strings/Codecs.h"
#include "core/strings/OStringArray.h"
#include "portmon/PackagedPrinter.h"
#include "status/joblog/JobLogFixture.h"
#include "support/SpooledJob.h"
#include "support/TestModule.h"
#include "zarp/elements/DigitPairs.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

using testsupport::LoadedModule;
using testsupport::TestDrivers;
using testsupport::TestPrinters;

namespace
{

class ZarpElementJobTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    void SetUp() override
    {
        ASSERT_NE(m_dll.Get(), nullptr) << "LoadLibrary failed with " << ::GetLastError();
        ASSERT_TRUE(m_exports.AllFound());
        testsupport::MarkDriverDataInitialized(m_printerName);
        // Without a read entry point the port has no status-monitor thread.
        m_host.Remove(&MONITOR2::pfnReadPort);
    }

    HANDLE OpenPort() { return OpenPort(m_printerName); }
    HANDLE OpenPort(const OString& printerName)
    {
        HANDLE port = nullptr;
        std::wstring name = L"LABELS_OF_ANOTHER_MAKER";
        EXPECT_TRUE(m_exports.open(nullptr, m_host.MonitorHandle(), name.data(),
                                   const_cast<wchar_t*>(printerName.GetWideText()), &port,
                                   m_host.Table()));
        return port;
    }

    // What the printer received for the job.
    std::string PrintJob(HANDLE port, DWORD jobId, const std::string& data)
    {
        return PrintJob(port, m_printerName, jobId, data);
    }
    std::string PrintJob(HANDLE port, const OString& printerName, DWORD jobId,
                         const std::string& data)
    {
        const size_t before = m_host.Written().size();
        testsupport::PrintWholeJob(m_exports, port, printerName, jobId, data);
        const std::vector<BYTE> written = m_host.Written();
        return std::string(written.begin() + static_cast<ptrdiff_t>(before), written.end());
    }

    // A ZARP request written into a printer-data value name, as a client sends it; the answer.
    std::string Ask(HANDLE port, const std::string& request)
    {
        std::wstring name(request.begin(), request.end());
        DWORD needed = 0;
        m_exports.getData(port, 0, name.data(), nullptr, 0, nullptr, 0, &needed);
        std::string answer(needed, '\0');
        DWORD returned = 0;
        EXPECT_TRUE(
            m_exports.getData(port, 0, name.data(), nullptr, 0, answer.data(), needed, &returned))
            << request;
        answer.resize(returned);
        return answer;
    }

    LoadedModule m_dll{testsupport::kModuleFileName};
    testsupport::PortExports m_exports{m_dll};
    TestPrinters m_printers;
    OString m_printerName = m_printers.Add(L"Element Jobs", L"FILE:");
    sim::SimHostPort m_host;
};

// Two numbers of six digits between the labels.
constexpr char SerialJob[] = "<zarp><serial transform='postek-serial'/></zarp>|"
                             "<zarp><serial transform='postek-serial'/></zarp>";

std::string Serials(int first, int second)
{
    const auto text = [](int n) {
        std::string digits = std::to_string(n);
        return std::string(6 - digits.size(), '0') + digits;
    };
    return ZarpElement::EncodeDigitPairs(text(first)) + "|" +
           ZarpElement::EncodeDigitPairs(text(second));
}

TEST_F(ZarpElementJobTest, SerialNumbersSurviveTheirPortRepeatForARestartedJobAndStartDaily)
{
    SYSTEMTIME today{};
    ::GetLocalTime(&today);

    HANDLE port = OpenPort();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(PrintJob(port, 0x40, SerialJob), Serials(1, 2));
    EXPECT_EQ(PrintJob(port, 0x41, SerialJob), Serials(3, 4));
    ASSERT_TRUE(m_exports.close(port));

    port = OpenPort();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(PrintJob(port, 0x42, SerialJob), Serials(5, 6));
    EXPECT_EQ(PrintJob(port, 0x42, SerialJob), Serials(5, 6)); // restarted by the spooler
    EXPECT_EQ(PrintJob(port, 0x43, SerialJob), Serials(7, 8));

    // The last number was drawn yesterday: today's first job starts again at 1.
    FILETIME stored{};
    ::SystemTimeToFileTime(&today, &stored);
    ULARGE_INTEGER yesterday{{stored.dwLowDateTime, stored.dwHighDateTime}};
    yesterday.QuadPart -= 24ULL * 60 * 60 * 10'000'000;
    PrinterRegistry registry(m_printerName);
    ASSERT_TRUE(registry.SetString(OString("SETTINGS:SerialNumber/System Time"),
                                   OString(std::to_string(yesterday.QuadPart).c_str())));
    EXPECT_EQ(PrintJob(port, 0x44, SerialJob), Serials(1, 2));
    EXPECT_TRUE(m_exports.close(port));

    SYSTEMTIME after{};
    ::GetLocalTime(&after);
    if (after.wDay != today.wDay)
        GTEST_SKIP() << "midnight passed while the jobs printed";
}

std::string SettingsRequest(const char* action, const std::string& content)
{
    return std::string("<zarp><settings action='") + action + "'>" + content + "</settings></zarp>";
}

std::string Entry(const OString& key, uint32_t crc)
{
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(crc));
    return "[" + std::string(key.GetNarrowText()) + "]," + digits + ";";
}

// The CRC-32 of each first-level key's text, as the client computes it from the text it
// received: over the lines of the key's sections, with the headers in the registry's own form.
std::vector<uint32_t> CrcsOfKeys(PrinterRegistry& registry, const std::string& text)
{
    constexpr std::string_view DataHeader = "[DATA:\\";
    std::vector<std::vector<std::string>> keys;
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    {
        const std::string line = text.substr(at, end - at);
        if (line.rfind(DataHeader, 0) == 0 &&
            line.find('\\', DataHeader.size()) == std::string::npos)
            keys.emplace_back();
        if (!keys.empty())
            keys.back().push_back(line);
    }
    std::vector<uint32_t> crcs;
    for (const std::vector<std::string>& key : keys)
    {
        OStringArray lines;
        for (const std::string& line : key)
            lines.Add(OString(line.c_str()));
        registry.HeadersAliasToFull(OString("DATA:"), lines);
        uint32_t crc = 0;
        for (const OString& line : lines)
            UpdateCrc32WithString(crc, line);
        crcs.push_back(crc);
    }
    return crcs;
}

TEST_F(ZarpElementJobTest, SettingsGoOutComeBackAndCompareByCrc)
{
    PrinterRegistry registry(m_printerName);
    ASSERT_TRUE(registry.SetString(OString("DATA:K1/a"), OString("1")));
    ASSERT_TRUE(registry.SetString(OString("DATA:K1/K3/b"), OString("2")));
    ASSERT_TRUE(registry.SetString(OString("DATA:K2/c"), OString("three")));
    HANDLE port = OpenPort();
    ASSERT_NE(port, nullptr);

    // The machine-wide keys are the client's as they stand; a first request stores their CRCs.
    OStringArray keys;
    registry.ListSettingKeys(keys);
    std::string local;
    for (const OString& key : keys)
        local += std::string(key.GetNarrowText()).rfind("LOCAL:", 0) == 0 ? Entry(key, 0) : "";
    Ask(port, SettingsRequest("request", local));
    local.clear();
    for (const OString& key : keys)
    {
        uint32_t crc = 0;
        registry.QueryValue(key + "/(CRC32)", &crc, sizeof crc);
        if (std::string(key.GetNarrowText()).rfind("LOCAL:", 0) == 0)
            local += Entry(key, crc);
    }

    const std::string text = Ask(port, SettingsRequest("request", local));
    EXPECT_EQ(text, "[DATA:\\K1]\r\n\"a\"=\"1\"\r\n\r\n[DATA:\\K1\\K3]\r\n\"b\"=\"2\"\r\n\r\n"
                    "[DATA:\\K2]\r\n\"c\"=\"three\"\r\n\r\n");

    // The printer loses its keys, and the client gives them back.
    ASSERT_TRUE(registry.Delete(OString("DATA:K1/"), true));
    ASSERT_TRUE(registry.Delete(OString("DATA:K2/"), true));
    EXPECT_EQ(Ask(port, SettingsRequest("update", text)), "");
    EXPECT_EQ(registry.GetString(OString("DATA:K1/K3/b"), OString()), "2");

    const std::vector<uint32_t> crcs = CrcsOfKeys(registry, text);
    ASSERT_EQ(crcs.size(), 2u);
    const std::string held =
        local + Entry(OString("DATA:K1"), crcs[0]) + Entry(OString("DATA:K2"), crcs[1]);
    EXPECT_EQ(Ask(port, SettingsRequest("request", held)), "");
    ASSERT_TRUE(registry.SetString(OString("DATA:K2/c"), OString("four")));
    EXPECT_EQ(Ask(port, SettingsRequest("request", held)), "[DATA:\\K2]\r\n\"c\"=\"four\"\r\n\r\n");
    EXPECT_TRUE(m_exports.close(port));
}

TEST_F(ZarpElementJobTest, TheWebServersNewPortReachesTheDispatchersPrinters)
{
    const OString dispatcher =
        m_printers.Add(L"Element Jobs Dispatcher", L"FILE:", TestDrivers::Dispatcher());
    HANDLE port = OpenPort();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(Ask(port, "<zarp>a<network action='restart' tcpPort='9123'/>b</zarp>"), "ab");
    DWORD stored = 0;
    EXPECT_TRUE(Printer::Open(dispatcher).GetDataInto(L"ZARP Server Port", &stored, sizeof stored));
    EXPECT_EQ(stored, 9123u);
    EXPECT_FALSE(
        Printer::Open(m_printerName).GetDataInto(L"ZARP Server Port", &stored, sizeof stored));

    // The names of the local printers join the answer, each on a line of its own.
    const std::string names = Ask(port, "<zarp><network action='enumerate'/></zarp>");
    EXPECT_NE(names.find(std::string(dispatcher.GetNarrowText()) + "\r\n"), std::string::npos);
    EXPECT_NE(names.find(std::string(m_printerName.GetNarrowText()) + "\r\n"), std::string::npos);
    EXPECT_TRUE(m_exports.close(port));
}

TEST_F(ZarpElementJobTest, RfidDataThatTheJobAsksForFillThePageLogInsteadOfItsPageEnds)
{
    testsupport::PackagedPrinter printer(L"Element Jobs RFID");
    printer.AddModule(L"Tarnvik_ConfigModule_TST.dll");
    testsupport::MarkDriverDataInitialized(printer.Name());
    testsupport::TempFolder folder;
    testsupport::LogDefinitions definitions(printer.Name());
    constexpr uint32_t CsvFormat = 0;
    constexpr uint32_t PageLog = 1;
    definitions.AddLog(L"Tags", CsvFormat, PageLog, folder.Path(L"logs"));
    definitions.AddField(L"Tags", L"EPC", L"EPC", 0, 1);
    definitions.AddField(L"Tags", L"PageIndex", L"PageIndex", 1, 2);
    ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_RFID_EPC", L"3034257BF400B7800004CB2F");

    HANDLE port = OpenPort(printer.Name());
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(PrintJob(port, printer.Name(), 0x50,
                       "<zarp><rfid_log action='start'/><page quantity='1'/></zarp>first|"
                       "<zarp><rfid_log action='write' type='EPC' size='6'>x</rfid_log>"
                       "<rfid_log action='end'/><page quantity='1'/></zarp>second"),
              "first|second");
    EXPECT_TRUE(m_exports.close(port));
    ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_RFID_EPC", nullptr);
    // The first page ended while RFID logging was on and wrote nothing; the write wrote its
    // record, and the second page, after logging was off again, one of its own.
    EXPECT_EQ(folder.Get(L"logs\\Tags.csv"), "3034257BF400,1\r\n3034257BF400,2\r\n");
}

} // namespace
