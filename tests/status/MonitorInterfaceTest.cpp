/*
 * Drives the wrapper around a printer's status module, a DLL from the printer's package, from
 * loading and version choice through status parsing to unloading. Environment variables join the
 * two sides: a test puts its settings into one before Initialize, and the module notes the calls
 * it receives in the other. Status bytes go in through ParseStatus, which keeps the parsed block,
 * and GetPrinterStatus then turns that block into a PrinterStatus. In the other direction the
 * module's callbacks reach the port's connection, so the connection has to outlive the module's
 * use of it.
 */
#include "status/MonitorInterface.h"

#include "SimPrinterEngine.h"
#include "core/diag/FaultGuard.h"
#include "core/diag/OException.h"
#include "core/diag/OExceptionHandler.h"
#include "core/log/EventLogFixture.h"
#include "core/spooler/PrinterInfo.h"
#include "core/spooler/TestPrinters.h"
#include "portmon/PackagedPrinter.h"
#include "portmon/connection/Connection.h"
#include "status/PrinterStatus.h"
#include "status/StatusMonitor.h"

#include <gmock/gmock.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

using ::testing::HasSubstr;
using testsupport::PackagedPrinter;
using testsupport::TestDrivers;

constexpr wchar_t kModule[] = L"Tarnvik_ConfigModule_TST.dll";
constexpr char kPort[] = "USB001";
// What the test module's Open gives, as the log writes it.
constexpr wchar_t kV1Handle[] = L"20823";
// As the first byte of an answer, tells the test module that a status block follows just as it
// lies in memory.
constexpr BYTE kRawBlockMark = 0x04;

// The port's connection as the module's callbacks reach it.
class PortConnection : public Connection
{
public:
    // USB is the default because most tests need a kind that can be watched; the context block
    // shows it as 4.
    explicit PortConnection(ConnectionType type = ConnectionType::USB)
        : Connection(type)
    {
    }
    // Answers with the Offline bit if that was asked for and with 0 otherwise, and keeps each
    // request so that a test can see what came through the callback.
    uint32_t GetStatus(uint32_t requested) override
    {
        asked.push_back(requested);
        return requested & ConnectionStatus::Offline;
    }
    std::vector<uint32_t> asked;
};

// A translator for the calling thread, as the exception frames install one.
class TranslatorScope
{
public:
    // Installing a translator returns the one before it, which the destructor puts back. With it
    // in place, a structured exception raised in the module arrives as an OException.
    TranslatorScope() noexcept
        : m_previous(SetFaultTranslator(&TranslateStructuredException))
    {
    }
    // The translator belongs to a thread, so the scope has to end on the thread that began it.
    ~TranslatorScope() { SetFaultTranslator(m_previous); }
    // A copy would put the previous translator back a second time, possibly over a newer one.
    TranslatorScope(const TranslatorScope&) = delete;
    TranslatorScope& operator=(const TranslatorScope&) = delete;

private:
    FaultTranslator m_previous;
};

// Each test gets a printer with the test module in its package, a USB connection and no settings
// or log entries from earlier tests. Tests that need other behaviour call Steer before they
// initialize a module.
class MonitorInterfaceTest : public testsupport::EventLogTest
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    MonitorInterfaceTest()
    {
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_LOG", nullptr);
        // Environment variables belong to the whole process, so settings left by an earlier test
        // would steer this one too.
        Steer(L"");
        m_printer.AddModule(kModule);
    }
    ~MonitorInterfaceTest() override
    {
        ReleaseThreadPrinterInfoCache();
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_MONITOR", nullptr);
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_LOG", nullptr);
    }

    // Replaces the settings as a whole; those of an earlier call do not add up with the new ones.
    static void Steer(const wchar_t* settings)
    {
        ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_MONITOR", settings);
    }

    // Without the variable the call returns 0, which leaves an empty log. Otherwise it returns the
    // length without the terminator, and the string is cut to that. The log has to fit in 8192
    // characters, the terminator included.
    static std::wstring ModuleLog()
    {
        std::wstring log(8192, L'\0');
        log.resize(::GetEnvironmentVariableW(L"TARNVIK_CONFIG_LOG", log.data(), 8192));
        return log;
    }

    static void ClearModuleLog() { ::SetEnvironmentVariableW(L"TARNVIK_CONFIG_LOG", nullptr); }

    std::wstring PrinterName() const { return m_printer.Name().GetWideText(); }

    // The events logged with the given text, after the function's name.
    size_t Logged(const std::wstring& text)
    {
        // Looked for inside the event text and not compared with all of it, since some messages go
        // on with an error number after the part a test can know.
        const std::wstring wanted = L"MonitorInterface::Initialize: " + text;
        size_t count = 0;
        for (const auto& event : outlet.Events())
            count += event.text.find(wanted) != std::wstring::npos ? 1 : 0;
        return count;
    }

    // A failed assertion ends this helper alone, so the calling test goes on with a module that is
    // not initialized.
    void Initialize(MonitorInterface& module)
    {
        ASSERT_EQ(module.Initialize(m_printer.Name(), kPort, &m_connection),
                  MonitorInitResult::Initialized);
    }

    // Hands the module a raw block of its table's version, as a parsed answer.
    template <typename Block>
    static int32_t ParseBlock(MonitorInterface& module, const Block& block)
    {
        // One byte for the mark and then the block, so a block that is fully consumed gives 1 +
        // sizeof(Block) as the result.
        std::vector<BYTE> answer(1 + sizeof(Block));
        answer[0] = kRawBlockMark;
        std::memcpy(answer.data() + 1, &block, sizeof(Block));
        return module.ParseStatus(answer.data(), static_cast<uint32_t>(answer.size()));
    }

    PackagedPrinter m_printer{L"Tarnvik Status Module"};
    PortConnection m_connection;
};

TEST_F(MonitorInterfaceTest, VersionTwoIsTakenAndTheModuleHearsOfTheFilledBlockFirst)
{
    Steer(L"caps0=0x9 caps1=0x8004");
    // The port's source as this test's registry has it, not as an earlier test left it: a
    // source that reads its mask after a long while also lets idle sources go.
    const auto probe = MakeOEventLog(OString(NewSourceName().c_str()));
    clock.Advance(1000000);
    probe->IsEnabled(EventLogLevel::Error);
    // Set after the idle sources have gone and before the module is loaded, so that the port's
    // source reads this mask. With all bits set, the success message counted below is let through.
    SetMask(L"Tarnvik Print Port Monitor V3", 0xFFFFFFFF);
    MonitorInterface module;
    Initialize(module);

    EXPECT_EQ(module.GetVersion(), 2u);
    EXPECT_EQ(module.GetCapabilities(), 0x9u);
    EXPECT_EQ(module.GetCapabilities1(), 0x8004u);
    EXPECT_TRUE(module.SupportsConnectionType());
    // The block is there for version 2 alone and goes away with Uninitialize, so the pointer must
    // not be used after that.
    const InterfaceContextBlock* block = module.GetContextBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::wstring(block->printerName), PrinterName());
    EXPECT_EQ(std::wstring(block->portName), L"USB001");
    EXPECT_EQ(block->connectionType, 4);
    EXPECT_NE(block->write, nullptr);
    EXPECT_NE(block->read, nullptr);
    EXPECT_NE(block->query, nullptr);
    EXPECT_NE(block->getStatus, nullptr);
    EXPECT_NE(block->queryEx, nullptr);
    // Leads a callback, which is handed just the block, back to the wrapper it belongs to.
    EXPECT_EQ(block->owner, &module);
    // The order matters: version 2 is asked for first, then notification 1 arrives, and the names
    // the module reads at that moment are already filled in. The capabilities are asked for last.
    EXPECT_EQ(ModuleLog(), L"load monitor:2 mnotify:1 mblock:" + PrinterName() + L"|USB001|4 caps");
    EXPECT_EQ(Logged(L"Succesfully loaded MonitorInterface in: " + m_printer.ModulePath(kModule)),
              1u);

    // The callbacks reach the port's connection through the block.
    EXPECT_EQ(module.ExtensionCall("status", nullptr, ConnectionStatus::Offline, nullptr),
              std::optional<uint32_t>(ConnectionStatus::Offline));
    EXPECT_THAT(m_connection.asked, ::testing::ElementsAre(ConnectionStatus::Offline));

    // Cleared so that the next check sees the entries of the shutdown alone: notification 2 has to
    // reach the module before it is unloaded.
    ClearModuleLog();
    module.Uninitialize();
    EXPECT_EQ(ModuleLog(), L"mnotify:2 unload");
    EXPECT_EQ(module.GetVersion(), 0u);
    EXPECT_EQ(module.GetCapabilities(), 0u);
    EXPECT_EQ(module.GetContextBlock(), nullptr);
    EXPECT_TRUE(module.GetPrinterName().IsEmpty());
    // An empty optional says that no call was made, which a plain 0 could not be told apart from.
    EXPECT_EQ(module.ExtensionCall("status", nullptr, 1, nullptr), std::nullopt);
}

TEST_F(MonitorInterfaceTest, AModuleThatRefusesVersionTwoIsUsedThroughVersionOne)
{
    // Makes the module turn down version 2, so the wrapper has to ask a second time.
    Steer(L"version=1 caps0=0x1 caps1=0x4");
    MonitorInterface module;
    Initialize(module);

    EXPECT_EQ(module.GetVersion(), 1u);
    EXPECT_EQ(module.GetCapabilities1(), 0x4u);
    EXPECT_EQ(module.GetContextBlock(), nullptr);
    // Version 1 works with a handle: it is opened once the version is agreed and has to be closed
    // before the unload, as the last check of this test shows.
    EXPECT_EQ(ModuleLog(), L"load monitor:2 monitor:1 open:" + PrinterName() + L" caps");
    EXPECT_EQ(Logged(L"MonitorInterface in: " + m_printer.ModulePath(kModule) +
                     L" using V2 failed, fell back to V1 successfully"),
              1u);
    // Version 1 has no notifications, no query rating and no direct status.
    EXPECT_FALSE(module.HasCheckQueryResponse());
    EXPECT_FALSE(module.HasDirectStatus());
    EXPECT_EQ(module.ExtensionCall("status", nullptr, 1, nullptr), std::nullopt);

    // Proves that the version 1 table is really called, since the bytes come from the module.
    const ByteBuffer request = module.BuildStatusRequest();
    EXPECT_EQ(std::vector<BYTE>(request.begin(), request.end()),
              std::vector<BYTE>(std::begin(simlanguage::StatusRequest),
                                std::end(simlanguage::StatusRequest)));

    // The flags say which fields count. The size is filled in without its flag and must be
    // reported as -1, while the flagged free space of 300 comes through.
    MonitorStatusBlockV1 block{};
    block.flags = MonitorStatusFlag::StatusCode | MonitorStatusFlag::InputBufferFree;
    block.statusCode = 0x10004;
    block.inputBufferSize = 8192; // not flagged
    block.inputBufferFree = 300;
    EXPECT_EQ(ParseBlock(module, block), static_cast<int32_t>(1 + sizeof(block)));
    // Starts with code 1, which the module's code has to replace: the count stays 1 and the code
    // becomes 0x10004.
    PrinterStatus status(1);
    status.counter1 = 17;
    ASSERT_TRUE(module.GetPrinterStatus(status));
    EXPECT_EQ(status.codes.GetCount(), 1);
    EXPECT_EQ(status.codes[0], 0x10004u);
    EXPECT_EQ(status.counter1, 17u); // version 1 sets the code alone
    int32_t size = 0;
    uint32_t freeSpace = 0;
    module.GetInputBufferReport(size, freeSpace);
    EXPECT_EQ(size, -1);
    EXPECT_EQ(freeSpace, 300u);

    ClearModuleLog();
    module.Uninitialize();
    EXPECT_EQ(ModuleLog(), std::wstring(L"close:") + kV1Handle + L" unload");
}

TEST_F(MonitorInterfaceTest, WithoutAUsableModuleThePortStaysMonitoredWithoutATable)
{
    PackagedPrinter missing(L"Tarnvik Status Module Missing");
    PackagedPrinter noExport(L"Tarnvik Status Module No Export");
    // The first name is the file to take and the second the name it gets in the package, so a
    // library without the expected export stands where the module should be.
    noExport.AddModule(L"DriverModuleFixture.dll", kModule);
    const struct
    {
        // A reference, so the printers have to be declared before this table and outlive it.
        const PackagedPrinter& printer;
        const wchar_t* steering;
        std::wstring message;
    } cases[] = {
        {missing, L"",
         L"LoadLibrary failed loading: " + missing.ModulePath(kModule) + L" GetLastError:"},
        {noExport, L"",
         L"GetProcAddress failed for MonitorInterface in: " + noExport.ModulePath(kModule) +
             L" GetLastError:"},
        {m_printer, L"version=0",
         L"MonitorInterface in: " + m_printer.ModulePath(kModule) +
             L" returned failure GetLastError:"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::wstring(c.printer.Name().GetWideText()));
        Steer(c.steering);
        MonitorInterface module;
        // A module that cannot be used is no failure of the port. The result is the same as with a
        // module, and version 0 is what tells the two apart.
        EXPECT_EQ(module.Initialize(c.printer.Name(), kPort, &m_connection),
                  MonitorInitResult::Initialized);
        EXPECT_EQ(module.GetVersion(), 0u);
        EXPECT_FALSE(module.SupportsConnectionType());
        EXPECT_TRUE(module.BuildStatusRequest().empty());
        EXPECT_EQ(Logged(c.message), 1u);
        module.Uninitialize();
    }

    MonitorInterface module;
    // A printer that cannot be opened is the case with a result of its own; the name is kept all
    // the same.
    EXPECT_EQ(module.Initialize("Tarnvik No Such Printer", kPort, &m_connection),
              MonitorInitResult::PrinterNotOpened);
    EXPECT_EQ(module.GetPrinterName(), OString("Tarnvik No Such Printer"));
}

TEST_F(MonitorInterfaceTest, SamePrinterAgainKeepsTheModuleAnotherReleasesItFirst)
{
    PackagedPrinter second(L"Tarnvik Status Module Second");
    second.AddModule(kModule);
    MonitorInterface module;
    Initialize(module);
    ClearModuleLog();

    // The same printer name leaves the loaded module alone, so nothing is added to the log: no
    // unload, no load and no notification.
    Initialize(module);
    EXPECT_EQ(ModuleLog(), L"");

    // Called without Uninitialize in between. The wrapper has to notify and unload the first
    // module by itself before it loads the second, which the order of the log entries shows.
    EXPECT_EQ(module.Initialize(second.Name(), kPort, &m_connection),
              MonitorInitResult::Initialized);
    EXPECT_THAT(ModuleLog(), HasSubstr(L"mnotify:2 unload load monitor:2 mnotify:1 mblock:" +
                                       std::wstring(second.Name().GetWideText())));
    EXPECT_EQ(module.GetPrinterName(), second.Name());
}

TEST_F(MonitorInterfaceTest, TheGenericKindIsNeverWatched)
{
    // The module claims all connection kinds, so a refusal can come from the wrapper alone.
    Steer(L"caps1=0xFFFFFFFF");
    PortConnection generic(ConnectionType::Generic);
    MonitorInterface module;
    ASSERT_EQ(module.Initialize(m_printer.Name(), kPort, &generic), MonitorInitResult::Initialized);
    EXPECT_FALSE(module.SupportsConnectionType());
    // The answer depends on the current connection: changing it is enough, without a new
    // Initialize.
    module.SetConnection(&m_connection);
    EXPECT_TRUE(module.SupportsConnectionType());
}

// The Part's cases of a version 2 block becoming the port's status.
TEST_F(MonitorInterfaceTest, AVersionTwoBlockBecomesTheStatus)
{
    MonitorInterface module;
    Initialize(module);

    struct Case
    {
        const char* name;
        uint32_t flags;
        const char* eventName;
        const char* text;
        std::vector<unsigned long> codes;
        uint32_t counter1, counter2, batchCount, totalCount;
        const char* customText;
        const char* secondText;
    };
    // What a counter without its flag must read as, so that it is not mistaken for a count of 0.
    constexpr uint32_t None = PrinterStatus::NotReported;
    // Flag 0x1 marks the status code, 0x10 to 0x100 one further code each, 0x200 and 0x400 the two
    // counters, 0x1800 the batch and total counts, 0x2000 the event name and 0x4000 the text. So
    // 0x1 | 0x20 | 0x200 gives 0x10004, the second further code 0x20001 and counter 1 as 40, while
    // 0x1F0 brings in all five, with 0x20002 twice.
    const Case cases[] = {
        {"further code and counter 1",
         0x1 | 0x20 | 0x200,
         "",
         "",
         {0x10004, 0x20001},
         40,
         None,
         None,
         None,
         "",
         ""},
        {"counter 2 alone", 0x1 | 0x400, "", "", {0x10004}, None, 44, None, None, "", ""},
        {"all further codes, duplicates kept",
         0x1 | 0x1F0 | 0x1800,
         "",
         "",
         {0x10004, 0x20000, 0x20001, 0x20002, 0x20002, 0x20004},
         None,
         None,
         48,
         52,
         "",
         ""},
        {"event name trimmed",
         0x1 | 0x2000,
         "  AirPumpStalled \t",
         "",
         {0x10004},
         None,
         None,
         None,
         None,
         "AirPumpStalled",
         ""},
        {"second text",
         0x1 | 0x4000,
         "",
         "job 7 \xC3\xA9tiquette",
         {0x10004},
         None,
         None,
         None,
         None,
         "",
         "job 7 \xC3\xA9tiquette"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MonitorStatusBlockV2 block{};
        block.flags = c.flags;
        block.statusCode = 0x10004;
        const uint32_t further[] = {0x20000, 0x20001, 0x20002, 0x20002, 0x20004};
        std::copy(std::begin(further), std::end(further), block.furtherCodes);
        // The numbers are filled in for each case whatever its flags say, so a counter taken
        // without its flag would show up as 40, 44, 48 or 52.
        block.counter1 = 40;
        block.counter2 = 44;
        block.batchCount = 48;
        block.totalCount = 52;
        std::strcpy(block.eventName, c.eventName);
        std::strcpy(block.text, c.text);
        ASSERT_EQ(ParseBlock(module, block), static_cast<int32_t>(1 + sizeof(block)));

        PrinterStatus status(1);
        // Left over from an earlier status on purpose: texts and a message id that the block does
        // not report have to be cleared, not kept.
        status.customText = "from before";
        status.customMessageId = 9;
        status.secondText = "from before";
        ASSERT_TRUE(module.GetPrinterStatus(status));
        EXPECT_EQ(std::vector<unsigned long>(status.codes.begin(), status.codes.end()), c.codes);
        EXPECT_EQ(status.counter1, c.counter1);
        EXPECT_EQ(status.counter2, c.counter2);
        EXPECT_EQ(status.batchCount, c.batchCount);
        EXPECT_EQ(status.totalCount, c.totalCount);
        EXPECT_STREQ(status.customText.GetNarrowText(), c.customText);
        EXPECT_EQ(status.customMessageId, 0u); // the test family has no mapper
        EXPECT_STREQ(status.secondText.GetNarrowText(), c.secondText);
    }

    // Without a status code the block gives nothing, and the status stays.
    MonitorStatusBlockV2 empty{};
    // Counter 1 is flagged but the status code is not. The new block replaces the last one parsed
    // in the loop, whose code 0x10004 would otherwise still be found.
    empty.flags = MonitorStatusFlag::Counter1;
    ParseBlock(module, empty);
    PrinterStatus status(5);
    EXPECT_FALSE(module.GetPrinterStatus(status));
    EXPECT_EQ(status.codes[0], 5u);
}

TEST_F(MonitorInterfaceTest, ADeviceEventGetsItsTextFromTheFamilysMapper)
{
    // The family code comes from the driver's data file; the module is the family's own.
    PackagedPrinter mapped(L"Tarnvik Status Module Events", TestDrivers::EventNamingFamily());
    // The test module is stored under the file name that belongs to this printer's family, where
    // the wrapper looks for it.
    mapped.AddModule(kModule, L"Tarnvik_ConfigModule_VJT.dll");
    MonitorInterface module;
    ASSERT_EQ(module.Initialize(mapped.Name(), kPort, &m_connection),
              MonitorInitResult::Initialized);
    ASSERT_EQ(module.GetVersion(), 2u);

    // The name is trimmed before it is looked up, so the first case finds message 14073 in spite
    // of the blank and the tab. A name that is not found still becomes the custom text, with
    // message id 0.
    const struct
    {
        const char* reported;
        const char* customText;
        uint32_t messageId;
    } cases[] = {
        {" InkCartridgeLow\t", "InkCartridgeLow", 14073},
        {"inkcartridgelow", "inkcartridgelow", 0}, // names are matched case-sensitively
        {"NoSuchEvent", "NoSuchEvent", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reported);
        MonitorStatusBlockV2 block{};
        block.flags = MonitorStatusFlag::StatusCode | MonitorStatusFlag::EventName;
        block.statusCode = 0xC0000001;
        std::strcpy(block.eventName, c.reported);
        ParseBlock(module, block);
        PrinterStatus status(1);
        // Not 0, so that a name without a message shows the id being reset.
        status.customMessageId = 9;
        ASSERT_TRUE(module.GetPrinterStatus(status));
        EXPECT_STREQ(status.customText.GetNarrowText(), c.customText);
        EXPECT_EQ(status.customMessageId, c.messageId);
    }
    module.Uninitialize();
}

// What the simulated printer answers, as the test module parses it.
TEST_F(MonitorInterfaceTest, ThePrintersAnswersParseInPiecesAndInTurn)
{
    MonitorInterface module;
    Initialize(module);
    sim::SimPrinterEngine printer;
    printer.SetState(simlanguage::State::PaperOut | simlanguage::State::InkLow);
    // The 1000 bytes of print data sent below stay in this buffer of 4096, which leaves 3096 free.
    // The status requests take up no space in it.
    printer.SetInputBuffer(4096, 0);
    printer.SetDeviceEvent("LabelStockLow");
    std::vector<BYTE> printData(1000, 'x');
    std::vector<BYTE> answers;
    printer.Receive(printData.data(), printData.size(), printData);
    // Two requests give two records, joined into one stream as a port would read them.
    for (int i = 0; i < 2; ++i)
    {
        printer.Receive(simlanguage::StatusRequest, sizeof(simlanguage::StatusRequest), printData);
        const std::vector<BYTE> answer = printer.TakeAnswers();
        answers.insert(answers.end(), answer.begin(), answer.end());
    }
    ASSERT_EQ(answers.size(), 2 * sizeof(simlanguage::StatusRecord));

    // A partial record is not consumed; two records are consumed one at a time.
    EXPECT_EQ(module.ParseStatus(answers.data(), 39), 0);
    const auto record = static_cast<int32_t>(sizeof(simlanguage::StatusRecord));
    // Both records are offered, but the length of one is returned. The caller has to move on by
    // that much and call again for the next.
    EXPECT_EQ(module.ParseStatus(answers.data(), static_cast<uint32_t>(answers.size())), record);
    EXPECT_EQ(module.ParseStatus(answers.data() + record, record), record);
    PrinterStatus status(1);
    ASSERT_TRUE(module.GetPrinterStatus(status));
    // The two states set on the printer come back as two codes, the status code first and the
    // further code after it.
    EXPECT_EQ(std::vector<unsigned long>(status.codes.begin(), status.codes.end()),
              (std::vector<unsigned long>{0x10001, 0x20000}));
    EXPECT_EQ(status.customText, OString("LabelStockLow"));
    int32_t size = 0;
    uint32_t freeSpace = 0;
    module.GetInputBufferReport(size, freeSpace);
    EXPECT_EQ(size, 4096);
    EXPECT_EQ(freeSpace, 4096u - 1000u);

    // Query answers are rated by their end mark; the printer's "?" is a failure.
    const BYTE complete[] = {'4', '2', simlanguage::EndOfAnswer};
    // The end mark is in the array but outside the given length of 2, so the answer counts as
    // unfinished; with length 3 it is complete.
    EXPECT_EQ(module.CheckQueryResponse(complete, 2), QueryRating::MoreToCome);
    EXPECT_EQ(module.CheckQueryResponse(complete, 3), QueryRating::Complete);
    EXPECT_EQ(module.CheckQueryResponse(simlanguage::UnknownQueryAnswer,
                                        sizeof(simlanguage::UnknownQueryAnswer)),
              QueryRating::Failed);
}

TEST_F(MonitorInterfaceTest, AModuleThatMisreportsOrLeavesEntriesNullDoesNoHarm)
{
    {
        SCOPED_TRACE("claims more than it was given, leaves texts unterminated");
        Steer(L"overclaim=1000 unterminated=1");
        MonitorInterface module;
        Initialize(module);
        simlanguage::StatusRecord record;
        std::strcpy(record.eventName, "HeadCrash");
        const auto* bytes = reinterpret_cast<const BYTE*>(&record);
        // The module's claim is cut to the length handed in, so a caller that moves on by the
        // result stays inside its buffer.
        EXPECT_EQ(module.ParseStatus(bytes, sizeof(record)), static_cast<int32_t>(sizeof(record)));
        PrinterStatus status(1);
        ASSERT_TRUE(module.GetPrinterStatus(status));
        // Read to the end of each area and no further.
        EXPECT_EQ(status.customText.GetLength(), 132);
        // The area after the nine characters of the name is filled without a terminator, so just
        // the start can be compared with the name.
        EXPECT_EQ(std::string(status.customText.GetNarrowText(), 9), "HeadCrash");
        EXPECT_EQ(status.secondText.GetLength(), 128);
    }
    {
        SCOPED_TRACE("every entry null");
        Steer(L"omit=0xFFFF direct=1");
        // The module of the block above has been released by now and has left its own entries.
        ClearModuleLog();
        MonitorInterface module;
        Initialize(module);
        EXPECT_EQ(module.GetVersion(), 2u);
        EXPECT_EQ(module.GetCapabilities(), 0u);
        // Asking for the version is the one call the wrapper can make here: with the other entries
        // null there is no notification and no request for capabilities.
        EXPECT_EQ(ModuleLog(), L"load monitor:2");
        // From here on each call meets a null entry and has to give its neutral answer: no bytes,
        // 0 consumed, no rating or an empty optional. Even the direct status that the settings
        // switch on is not offered.
        module.Notify(StatusModuleNotification::FirstWrite);
        EXPECT_TRUE(module.BuildStatusRequest().empty());
        const BYTE answer[] = {simlanguage::StartOfRecord};
        EXPECT_EQ(module.ParseStatus(answer, 1), 0);
        EXPECT_FALSE(module.HasDirectStatus());
        EXPECT_FALSE(module.GetDirectStatus());
        EXPECT_FALSE(module.HasCheckQueryResponse());
        EXPECT_EQ(module.CheckQueryResponse(answer, 1), QueryRating::None);
        EXPECT_EQ(module.SmartCardRequest(L"reader", L"type", 1, answer, 1), std::nullopt);
        EXPECT_EQ(module.GetStatusPort(9100), std::nullopt);
        PrinterStatus status(1);
        EXPECT_FALSE(module.GetPrinterStatus(status));
        module.Uninitialize();
        EXPECT_EQ(ModuleLog(), L"load monitor:2 unload");
    }
}

TEST_F(MonitorInterfaceTest, AFaultInTheModuleLeavesFromTheCallAndTheModuleCanStillBeReleased)
{
    const TranslatorScope translator;
    Steer(L"fault=0x10"); // ParseStatus
    MonitorInterface module;
    Initialize(module);
    const BYTE answer[] = {simlanguage::StartOfRecord};
    FaultCapture capture{}; // the thread's exception frame
    FaultGuard(capture).Run([&] {
        EXPECT_THROW(module.ParseStatus(answer, 1), OException);
        // A different entry of the same module still works after the fault: the module answers
        // port 9100 with 9101.
        EXPECT_EQ(module.GetStatusPort(9100), std::optional<uint32_t>(9101));
    });

    ClearModuleLog();
    // Uninitialize waits for calls under way. The call that faulted must therefore have been
    // counted as finished, or this would never return.
    module.Uninitialize();
    EXPECT_EQ(ModuleLog(), L"mnotify:2 unload");
}

// Spooler threads call into the module while the monitor thread may take it down: the module
// stays until the last call has returned, and no call starts after that.
TEST_F(MonitorInterfaceTest, UninitializeWaitsForCallsUnderWayAndTurnsNewOnesAway)
{
    MonitorInterface module;
    Initialize(module);
    // Both events are manual-reset and start unset, so a signal stays visible even if the other
    // thread begins to wait later.
    const UniqueKernelHandle entered(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const UniqueKernelHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // The module gets a pointer to this array, so it and the handles have to last until the held
    // call has returned.
    const HANDLE events[] = {entered.get(), release.get()};

    std::optional<uint32_t> held;
    // The module signals the first event from inside the call and stays there until the second is
    // set. The result is written on this thread and may be read after the join.
    std::thread spooler([&] { held = module.ExtensionCall("hold", events, 0, nullptr); });
    // The monitor thread may start once the held call is known to be inside the module; earlier,
    // Uninitialize could win and turn that call away.
    ASSERT_EQ(::WaitForSingleObject(entered.get(), 10000), WAIT_OBJECT_0);
    ClearModuleLog();
    std::thread monitor([&] { module.Uninitialize(); });

    // Once a new call is turned away, the monitor thread waits for the one inside.
    while (module.ExtensionCall("other", nullptr, 0, nullptr).has_value())
        ::SwitchToThread();
    // New calls are refused already, yet neither the notification nor the unload may happen while
    // the first call is still inside.
    EXPECT_EQ(ModuleLog(), L"");

    ::SetEvent(release.get());
    // The held call has to return before Uninitialize can go on, so both threads end after the
    // event is set.
    spooler.join();
    monitor.join();
    // The call under way still delivers its result, although the shutdown began before it
    // returned.
    EXPECT_EQ(held, std::optional<uint32_t>(0x48));
    EXPECT_EQ(ModuleLog(), L"mnotify:2 unload");
}

} // namespace
