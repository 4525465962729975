// "/rfid_log" against a port whose printer's protocol module reads RFID fields (the test
// family's module answers a field from the environment) and whose printer keeps two page logs
// with such a field.
#include "core/io/TempFolder.h"
#include "core/spooler/PrinterInfo.h"
#include "portmon/PackagedPrinter.h"
#include "portmon/PortContext.h"
#include "status/joblog/JobLogFixture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

using testsupport::TestDrivers;

namespace
{

constexpr uint32_t CsvFormat = 0;
constexpr uint32_t PageLog = 1;
constexpr uint32_t TextField = 0;
constexpr uint32_t NumberField = 1;

class RfidLogElement : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    RfidLogElement()
    {
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_PROTOCOL", nullptr);
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_RFID_EPC", L"3034257BF400B7800004CB2F");
        m_printer.AddModule(L"Tarnvik_ConfigModule_TST.dll");
        for (const wchar_t* log : {L"A", L"B"})
        {
            m_definitions.AddLog(log, CsvFormat, PageLog, m_folder.Path(L"logs"));
            m_definitions.AddField(log, L"EPC", L"EPC", TextField, 1);
            m_definitions.AddField(log, L"PageIndex", L"PageIndex", NumberField, 2);
        }
        m_port->ChangePrinterName(m_printer.Name());
        m_port->InitializeCustomPrinterInterface();
        m_port->GetJobLogger().BeginJob(m_printer.Name(), "LPT1:", 77, "");
    }
    ~RfidLogElement() override
    {
        m_port->ClosePort();
        ReleaseThreadPrinterInfoCache();
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_RFID_EPC", nullptr);
    }

    std::string Request(const std::string& text)
    {
        ByteBuffer answer;
        m_port->HandleZARPRequest(text.c_str(), answer);
        return std::string(answer.begin(), answer.end());
    }

    std::string Log(const wchar_t* name) const
    {
        return m_folder.Get((L"logs\\" + std::wstring(name) + L".csv").c_str());
    }

    testsupport::PackagedPrinter m_printer{L"Tarnvik RFID Log"};
    testsupport::LogDefinitions m_definitions{m_printer.Name()};
    testsupport::TempFolder m_folder;
    std::shared_ptr<PortContext> m_port = std::make_shared<PortContext>(L"ZARPRFID:");
};

TEST_F(RfidLogElement, WriteStoresTheFieldInEveryPageLogAndSetInTheFirst)
{
    ASSERT_TRUE(m_port->GetProtocolModuleState().IsReady());
    JobLogger& logger = m_port->GetJobLogger();
    EXPECT_EQ(Request("<rfid_log action='start'>x</rfid_log>"), "");
    EXPECT_TRUE(logger.IsRfidLogging());

    EXPECT_EQ(Request("<rfid_log action='set' type='EPC' size='12'/>"), "");
    EXPECT_EQ(Log(L"A"), "");
    // Twice the size: the printer's answer is cut to 8 characters.
    EXPECT_EQ(Request("<rfid_log action='write' type='EPC' size='4'>kept?</rfid_log>"), "");
    EXPECT_EQ(Log(L"A"), "3034257B,1\r\n");
    EXPECT_EQ(Log(L"B"), "3034257B,2\r\n");

    // Fields the printer cannot read, sizes that leave it no room, and actions in another case
    // change nothing.
    for (const char* request :
         {"<rfid_log action='write' type='TID' size='12'/>",
          "<rfid_log action='write' type='PageIndex' size='4'/>",
          "<rfid_log action='WRITE' type='EPC' size='12'/>",
          "<rfid_log action='write' type='EPC' size='-1'/>",
          "<rfid_log action='write' type='EPC' size=''/>", "<rfid_log action='End'/>"})
        EXPECT_EQ(Request(request), "") << request;
    EXPECT_EQ(Log(L"A"), "3034257B,1\r\n");
    EXPECT_TRUE(logger.IsRfidLogging());

    EXPECT_EQ(Request("<rfid_log action='end'/>"), "");
    EXPECT_FALSE(logger.IsRfidLogging());
    EXPECT_EQ(logger.GetPageBytes(), 0u);
}

} // namespace
