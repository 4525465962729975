#include "portmon/connection/CustomPrinterInterface.h"

#include "core/diag/OException.h"
#include "core/log/EventLogFixture.h"
#include "core/spooler/PrinterInfo.h"
#include "core/spooler/TestPrinters.h"
#include "portmon/PackagedPrinter.h"
#include "portmon/connection/Connection.h"

#include <gmock/gmock.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using testsupport::PackagedPrinter;
using testsupport::TestDrivers;

constexpr wchar_t kModule[] = L"Tarnvik_ConfigModule_TST.dll";
constexpr char kPort[] = "USB001";

// The port's connection as the module's callbacks reach it.
class RecordingConnection : public Connection
{
public:
    RecordingConnection()
        : Connection(ConnectionType::USB)
    {
    }

    bool Write(const BYTE* buffer, DWORD size, DWORD* written) override
    {
        sent.append(reinterpret_cast<const char*>(buffer), size);
        *written = size;
        return true;
    }
    bool Read(BYTE* buffer, DWORD size, DWORD* read) override
    {
        *read = static_cast<DWORD>(std::min<size_t>(size, answer.size()));
        std::memcpy(buffer, answer.data(), *read);
        return true;
    }
    // Like a ZARP request (301): the whole answer's length, whatever fits in out.
    uint32_t Query(uint32_t code, const void* in, void* out, uint32_t outSize) override
    {
        if (throwOnQuery)
            throw OException(1359, "element handler failed", nullptr);
        queries.push_back(code);
        queryText = static_cast<const char*>(in);
        std::memcpy(out, answer.data(), std::min<size_t>(outSize, answer.size()));
        return static_cast<uint32_t>(answer.size());
    }
    uint32_t QueryEx(uint32_t code, const void* name, const void*, uint32_t, void*,
                     uint32_t) override
    {
        queries.push_back(code);
        queryName = static_cast<const wchar_t*>(name);
        return 77;
    }
    uint32_t GetStatus(uint32_t requested) override
    {
        return requested & ConnectionStatus::Offline;
    }

    std::string sent;
    std::string answer = "<answer>printer says hello</answer>";
    std::vector<uint32_t> queries;
    std::string queryText;
    std::wstring queryName;
    bool throwOnQuery = false;
};

class CustomPrinterInterfaceTest : public testsupport::EventLogTest
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    CustomPrinterInterfaceTest()
    {
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_LOG", nullptr);
        Steer(L"");
    }
    ~CustomPrinterInterfaceTest() override
    {
        ReleaseThreadPrinterInfoCache();
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_PROTOCOL", nullptr);
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_LOG", nullptr);
    }

    static void Steer(const wchar_t* settings)
    {
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_PROTOCOL", settings);
    }

    // What the module saw since the test began.
    static std::wstring ModuleLog()
    {
        std::wstring log(8192, L'\0');
        log.resize(::GetEnvironmentVariableW(L"TARNVIK_CONFIG_LOG", log.data(), 8192));
        return log;
    }

    static std::wstring Attached(const PackagedPrinter& printer)
    {
        return L"notify:1 block:" + std::wstring(printer.Name().GetWideText()) + L"|USB001|4";
    }

    std::vector<std::wstring> Messages()
    {
        std::vector<std::wstring> texts;
        for (const auto& event : outlet.Events())
            texts.push_back(event.text);
        return texts;
    }

    RecordingConnection m_connection;
};

TEST_F(CustomPrinterInterfaceTest, ModuleIsSetUpWithTheBlockAndHearsOfAttachAndDetach)
{
    PackagedPrinter printer(L"Tarnvik Protocol");
    printer.AddModule(kModule);
    CustomPrinterInterface module;

    ASSERT_EQ(module.Initialize(printer.Name(), kPort, &m_connection),
              CustomPrinterInterface::Initialized);
    ASSERT_TRUE(module.IsCallable());
    EXPECT_EQ(module.GetCapabilities(), 0x3u);
    const InterfaceContextBlock* block = module.GetContextBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->owner, &module);
    EXPECT_EQ(ModuleLog(), L"load init:1 " + Attached(printer));

    module.Uninitialize();
    EXPECT_FALSE(module.HasTable());
    EXPECT_EQ(module.GetContextBlock(), nullptr);
    EXPECT_EQ(ModuleLog(), L"load init:1 " + Attached(printer) + L" notify:2 unload");
}

TEST_F(CustomPrinterInterfaceTest, TrafficThroughTheModuleReachesTheConnectionByTheCallbacks)
{
    Steer(L"caps=0x7 limit=4");
    PackagedPrinter printer(L"Tarnvik Protocol Traffic");
    printer.AddModule(kModule);
    CustomPrinterInterface module;
    module.Initialize(printer.Name(), kPort, &m_connection);
    EXPECT_EQ(module.GetCapabilities(), 0x7u);

    DWORD written = 0;
    ASSERT_TRUE(module.Write(reinterpret_cast<const BYTE*>("0123456789"), 10, written));
    EXPECT_EQ(written, 4u); // the module took part of the block
    EXPECT_EQ(m_connection.sent, "0123");

    BYTE buffer[4096];
    DWORD read = 0;
    ASSERT_TRUE(module.Read(buffer, sizeof(buffer), read));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), read), m_connection.answer);

    char small[8] = {};
    EXPECT_EQ(module.CallExtension("query", "<zarp><state/>", sizeof(small), small),
              m_connection.answer.size()); // the full length, though only 8 bytes fit
    EXPECT_EQ(std::string(small, sizeof(small)), m_connection.answer.substr(0, 8));
    EXPECT_EQ(m_connection.queryText, "<zarp><state/>");
    EXPECT_EQ(module.CallExtension("status", nullptr, 0x3, nullptr), 0x1u);
    EXPECT_EQ(module.CallExtension("queryex", nullptr, 0, nullptr), 77u);
    EXPECT_EQ(m_connection.queryName, L"name");
    EXPECT_EQ(m_connection.queries, (std::vector<uint32_t>{301, 1001}));

    EXPECT_EQ(module.EncodeSmartCard(L"reader", L"mifare", 2, "x", 1), 0u);
    EXPECT_EQ(module.EncodeSmartCard(L"fail", L"mifare", 1, "x", 1), 0x10071u);
}

TEST_F(CustomPrinterInterfaceTest, AnExceptionInACallbackLeavesFromTheCallIntoTheModule)
{
    PackagedPrinter printer(L"Tarnvik Protocol Throw");
    printer.AddModule(kModule);
    CustomPrinterInterface module;
    module.Initialize(printer.Name(), kPort, &m_connection);

    // The module's frames cannot be unwound: the exception must not travel through them.
    char out[64];
    m_connection.throwOnQuery = true;
    EXPECT_THROW(module.CallExtension("query", "<zarp>", sizeof(out), out), OException);
    m_connection.throwOnQuery = false;
    EXPECT_EQ(module.CallExtension("query", "<zarp>", sizeof(out), out),
              m_connection.answer.size());
}

TEST_F(CustomPrinterInterfaceTest, TableOfAnotherVersionStaysUncalled)
{
    Steer(L"version=2");
    PackagedPrinter printer(L"Tarnvik Protocol Version");
    printer.AddModule(kModule);
    CustomPrinterInterface module;

    EXPECT_EQ(module.Initialize(printer.Name(), kPort, &m_connection),
              CustomPrinterInterface::Initialized);
    EXPECT_TRUE(module.HasTable());
    EXPECT_FALSE(module.IsCallable());
    EXPECT_EQ(module.GetContextBlock(), nullptr);
    EXPECT_EQ(module.GetCapabilities(), 0u);
    DWORD written = 0;
    EXPECT_FALSE(module.Write(reinterpret_cast<const BYTE*>("x"), 1, written));
    EXPECT_FALSE(module.CallExtension("status", nullptr, 1, nullptr).has_value());
    module.Uninitialize();
    EXPECT_EQ(ModuleLog(), L"load init:1 unload");
}

TEST_F(CustomPrinterInterfaceTest, EntriesTheModuleLeavesNullAreSkipped)
{
    Steer(L"omit=0x7E"); // words 1 to 6
    PackagedPrinter printer(L"Tarnvik Protocol Null");
    printer.AddModule(kModule);
    CustomPrinterInterface module;
    module.Initialize(printer.Name(), kPort, &m_connection);

    EXPECT_TRUE(module.IsCallable());
    EXPECT_EQ(module.GetCapabilities(), 0u);
    DWORD count = 0;
    BYTE buffer[16];
    EXPECT_FALSE(module.Write(buffer, 1, count));
    EXPECT_FALSE(module.Read(buffer, sizeof(buffer), count));
    EXPECT_FALSE(module.EncodeSmartCard(L"r", L"t", 1, buffer, 1).has_value());
    EXPECT_FALSE(module.CallExtension("status", nullptr, 1, nullptr).has_value());
    module.Uninitialize();
    EXPECT_EQ(ModuleLog(), L"load init:1 unload"); // no Notify either
}

TEST_F(CustomPrinterInterfaceTest, ModulesThatCannotServeLeaveThePortWithoutTableAfterOneReport)
{
    PackagedPrinter missing(L"Tarnvik Protocol Missing");
    PackagedPrinter noExport(L"Tarnvik Protocol No Export");
    noExport.AddModule(L"DriverModuleFixture.dll", kModule);
    PackagedPrinter failing(L"Tarnvik Protocol Failing");
    failing.AddModule(kModule);

    const struct
    {
        const PackagedPrinter& printer;
        const wchar_t* steering;
        std::wstring message;
    } cases[] = {
        {missing, L"", L"LoadLibrary failed loading: " + missing.ModulePath(kModule)},
        {noExport, L"",
         L"GetProcAddress failed for InitializeProtocolInterface in: " +
             noExport.ModulePath(kModule)},
        {failing, L"fail=1",
         L"InitializeProtocolInterface in: " + failing.ModulePath(kModule) + L" returned failure"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::wstring(c.printer.Name().GetWideText()));
        Steer(c.steering);
        CustomPrinterInterface module;
        EXPECT_EQ(module.Initialize(c.printer.Name(), kPort, &m_connection),
                  CustomPrinterInterface::Initialized);
        EXPECT_FALSE(module.HasTable());
        EXPECT_EQ(module.GetCapabilities(), 0u);
        const std::vector<std::wstring> messages = Messages();
        EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                                [&](const std::wstring& m) {
                                    return m.find(L"CustomPrinterInterface::Initialize: " +
                                                  c.message) != m.npos;
                                }),
                  1);
    }

    CustomPrinterInterface module;
    EXPECT_EQ(module.Initialize("Tarnvik No Such Printer", kPort, &m_connection),
              CustomPrinterInterface::PrinterNotOpened);
}

TEST_F(CustomPrinterInterfaceTest, SamePrinterAgainDoesNothingAnotherReleasesTheOldModuleFirst)
{
    PackagedPrinter first(L"Tarnvik Protocol First");
    first.AddModule(kModule);
    PackagedPrinter second(L"Tarnvik Protocol Second");
    second.AddModule(kModule);
    CustomPrinterInterface module;

    module.Initialize(first.Name(), kPort, &m_connection);
    module.Initialize(first.Name(), kPort, &m_connection);
    EXPECT_EQ(ModuleLog(), L"load init:1 " + Attached(first));

    module.Initialize(second.Name(), kPort, &m_connection);
    EXPECT_EQ(ModuleLog(), L"load init:1 " + Attached(first) + L" notify:2 unload load init:1 " +
                               Attached(second));
    EXPECT_EQ(std::wstring(module.GetContextBlock()->printerName),
              std::wstring(second.Name().GetWideText()));
}

} // namespace
