// The elements that tell about the port and hand work to the driver's modules, through the
// exports of the built DLL: a parallel printer behind the host's port, whose driver package holds
// the test family's configuration module. The elements answer requests that the spooler writes
// into a printer-data value name, and in the print stream their answers reach the printer.
#include "SimHostPort.h"
#include "core/spooler/Printer.h"
#include "core/spooler/TestPrinters.h"
#include "portmon/PackagedPrinter.h"
#include "support/SpooledJob.h"
#include "support/TestModule.h"
#include "zarp/elements/ZARP_Element_MacAddress.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winsplp.h>

#include <string>
#include <vector>

using testsupport::LoadedModule;
using testsupport::PackagedPrinter;
using testsupport::TestDrivers;

namespace
{

constexpr wchar_t kConfigModule[] = L"Tarnvik_ConfigModule_TST.dll";
constexpr char kPrinterSaid[] = "printer says hi";

using ReadPortExport = BOOL(WINAPI*)(HANDLE, BYTE*, DWORD, DWORD*);
using GetPrinterDataFromPortExport = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, void*, DWORD, void*,
                                                   DWORD, DWORD*);

class PortElementsSystemTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    void SetUp() override
    {
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_PROTOCOL", nullptr);
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_LOG", nullptr);
        ASSERT_NE(m_dll.Get(), nullptr) << "LoadLibrary failed with " << ::GetLastError();
        ASSERT_TRUE(m_exports.AllFound() && m_read && m_getData);
        m_printer.AddModule(kConfigModule);
        testsupport::MarkDriverDataInitialized(m_printer.Name());
        m_host.AnswerControl(0x160004, {0x42}); // online, no bits of note
        m_host.QueueRead(std::vector<BYTE>(std::begin(kPrinterSaid), std::end(kPrinterSaid) - 1));

        std::wstring portName = L"LPT1:";
        ASSERT_TRUE(m_exports.open(nullptr, m_host.MonitorHandle(), portName.data(),
                                   const_cast<wchar_t*>(m_printer.Name().GetWideText()), &m_port,
                                   m_host.Table()));
    }
    void TearDown() override
    {
        if (m_port != nullptr)
        {
            EXPECT_TRUE(m_exports.close(m_port));
        }
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_LOG", nullptr);
    }

    // What the printer sent back, as the spooler reads it.
    std::string ReadFromPrinter()
    {
        std::vector<BYTE> buffer(256);
        DWORD read = 0;
        EXPECT_TRUE(m_read(m_port, buffer.data(), static_cast<DWORD>(buffer.size()), &read));
        return std::string(buffer.begin(), buffer.begin() + read);
    }

    // A request written into the value name, as the spooler hands it on.
    std::string Ask(const std::string& request)
    {
        std::wstring name(request.begin(), request.end());
        std::vector<char> out(4096);
        DWORD returned = 0xFFFF;
        EXPECT_TRUE(m_getData(m_port, 0, name.data(), nullptr, 0, out.data(),
                              static_cast<DWORD>(out.size()), &returned))
            << request;
        return std::string(out.data(), std::min<DWORD>(returned, out.size()));
    }

    void Print(const std::string& data)
    {
        DOC_INFO_1W info{const_cast<wchar_t*>(L"labels"), nullptr, const_cast<wchar_t*>(L"RAW")};
        ASSERT_TRUE(m_exports.startDoc(m_port, const_cast<wchar_t*>(m_printer.Name().GetWideText()),
                                       0x71, 1, reinterpret_cast<BYTE*>(&info)));
        DWORD written = 0;
        ASSERT_TRUE(m_exports.write(m_port, reinterpret_cast<BYTE*>(const_cast<char*>(data.data())),
                                    static_cast<DWORD>(data.size()), &written))
            << "error " << ::GetLastError();
        EXPECT_EQ(written, data.size());
        EXPECT_TRUE(m_exports.endDoc(m_port));
    }

    static std::wstring ModuleLog()
    {
        std::wstring log(8192, L'\0');
        log.resize(::GetEnvironmentVariableW(L"TARNVIK_CONFIG_LOG", log.data(), 8192));
        return log;
    }

    static std::string Written(const sim::SimHostPort& host)
    {
        const std::vector<BYTE> bytes = host.Written();
        return std::string(bytes.begin(), bytes.end());
    }

    LoadedModule m_dll{testsupport::kModuleFileName};
    testsupport::PortExports m_exports{m_dll};
    ReadPortExport m_read = m_dll.Export<ReadPortExport>("PMIE_ReadPort");
    GetPrinterDataFromPortExport m_getData =
        m_dll.Export<GetPrinterDataFromPortExport>("PMIE_GetPrinterDataFromPort");
    PackagedPrinter m_printer{L"Tarnvik Port Elements"};
    sim::SimHostPort m_host;
    HANDLE m_port = nullptr;
};

TEST_F(PortElementsSystemTest, ElementsAnswerRequestsInAValueName)
{
    EXPECT_EQ(ReadFromPrinter(), kPrinterSaid);
    EXPECT_EQ(Ask("<input_buffer action='check'/>"), kPrinterSaid);
    EXPECT_EQ(Ask("<input_buffer length='8'/>"), "printer ");
    EXPECT_EQ(Ask("<input_buffer action='size'/>"), "7");

    EXPECT_EQ(Ask("<port action='get' name='type'/>"), "LPT");
    EXPECT_EQ(Ask("<port action='get' name='name'/>"), "LPT1:");
    EXPECT_EQ(Ask("<port action='get' name='parallel_status'/>"), "Status=42");
    EXPECT_EQ(Ask("<transactid id='7'/>"), "TID7");
    EXPECT_EQ(Ask("<clock action='insert' time='133541199300000000' format='%H%M%S' "
                  "transform='postek-date'/>"),
              "A9C9BA");
    // The DLL reads the machine's address as this program's copy of the element does.
    EXPECT_EQ(Ask("<macaddress transform='postek-mac-address'/>"),
              ZARP_Element_MacAddress::Encode(ZARP_Element_MacAddress::MachineAddress()));
    EXPECT_EQ(Ask("<log file='status window' type='warning' message='m'/>"), "");
}

TEST_F(PortElementsSystemTest, ThePrintStreamCarriesTheAnswersAndHandsTheModulesTheirWork)
{
    ReadFromPrinter();
    Print("label:<zarp><transactid id='42'/>|<clock action='insert' time='133541199300000000' "
          "format='%H%M%S' transform='postek-date'/>|<clock action='set' time='0'/>"
          "<smart_card reader='R1' type='T'>card</smart_card>|<input_buffer length='7'/>|"
          "<port action='get' name='type'/>|<log file='status window' message='m'/>"
          "<macaddress/></zarp>:end");
    EXPECT_EQ(Written(m_host), "label:TID42|A9C9BA||printer|LPT|:end");

    // The job set the protocol module up, which took the clock and the card.
    const std::wstring log = ModuleLog();
    EXPECT_NE(log.find(L"clock:1601-1-1-1-0-0-0-0"), std::wstring::npos) << log.c_str();
    EXPECT_NE(log.find(L"card:R1|T|1|63617264"), std::wstring::npos);
}

} // namespace
