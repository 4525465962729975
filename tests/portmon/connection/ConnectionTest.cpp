#include "portmon/connection/Connection.h"
#include "FakeConnectionOwner.h"
#include "portmon/connection/Connection_CIDC.h"
#include "portmon/connection/Connection_CNUS.h"
#include "portmon/connection/Connection_COM.h"
#include "portmon/connection/Connection_Dummy.h"
#include "portmon/connection/Connection_Generic.h"
#include "portmon/connection/Connection_Parallel.h"
#include "portmon/connection/Connection_TCP.h"
#include "portmon/connection/Connection_USB.h"

#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <thread>

namespace
{

using connectiontest::FakeConnectionOwner;
using connectiontest::Host;
using connectiontest::HostRecord;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override { connectiontest::ResetHost(); }

    template <typename Kind, typename... Args>
    std::unique_ptr<Connection> Make(Args... args)
    {
        auto connection = std::make_unique<Kind>(args...);
        connection->SetOwner(&m_owner);
        return connection;
    }

    static void Answer(DWORD code, BOOL result, std::vector<BYTE> out)
    {
        Host().answers[code] = HostRecord::ControlAnswer{result, std::move(out)};
    }

    FakeConnectionOwner m_owner;
};

TEST_F(ConnectionTest, HostPortCarriesDocumentsAndData)
{
    const auto connection = Make<Connection_Generic>();
    BYTE data[4] = {1, 2, 3, 4};
    DWORD count = 0;
    EXPECT_TRUE(connection->StartDoc(42, 1, nullptr));
    EXPECT_TRUE(connection->Write(data, 4, &count));
    EXPECT_EQ(count, 4u);
    EXPECT_TRUE(connection->Read(data, 4, &count));
    EXPECT_EQ(data[0], 'r');
    EXPECT_TRUE(connection->EndDoc());
    EXPECT_THAT(Host().Calls(), ElementsAre("StartDoc", "Write", "Read", "EndDoc"));
    EXPECT_EQ(Host().startDocPrinter, L"Tarnvik Connection Test");
    EXPECT_EQ(Host().startDocJob, 42u);

    // The host's failure is the operation's.
    Host().result = FALSE;
    EXPECT_FALSE(connection->Write(data, 4, &count));
    EXPECT_FALSE(connection->EndDoc());
}

TEST_F(ConnectionTest, MissingHostEntryPointsFailOrSucceedAsEachCallNeeds)
{
    const auto connection = Make<Connection_Generic>();
    BYTE data[1] = {};
    DWORD count = 0;
    m_owner.host = HostPort{};
    EXPECT_FALSE(connection->StartDoc(1, 1, nullptr));
    EXPECT_TRUE(connection->EndDoc()); // nothing to end
    EXPECT_FALSE(connection->Write(data, 1, &count));
    EXPECT_FALSE(connection->Read(data, 1, &count));
    EXPECT_FALSE(connection->SetTimeouts(COMMTIMEOUTS{1, 2, 3, 4, 5}));

    // Entry points without the host's handle move no data.
    m_owner.host = connectiontest::FullHostPort();
    m_owner.host.handle = nullptr;
    EXPECT_FALSE(connection->Write(data, 1, &count));
    EXPECT_FALSE(connection->Read(data, 1, &count));
    EXPECT_THAT(Host().Calls(), IsEmpty());
}

TEST_F(ConnectionTest, DefaultTimeoutsByKindUntilTheHostPortGetsItsOwn)
{
    struct Case
    {
        std::function<std::unique_ptr<Connection>()> make;
        COMMTIMEOUTS expected;
    };
    const Case cases[] = {
        {[this] { return Make<Connection_COM>(); }, {200, 0, 1000, 0, 0}},
        {[this] { return Make<Connection_USB>(); }, {200, 0, 1000, 0, 0}},
        {[this] { return Make<Connection_Parallel>(); }, {100, 0, 250, 0, 0}},
        {[this] { return Make<Connection_Generic>(); }, {0, 0, 0, 0, 0}},
        {[this] { return Make<Connection_CNUS>(); }, {0, 0, 0, 0, 0}},
        {[this] { return Make<Connection_TCP>(); }, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        const auto connection = c.make();
        COMMTIMEOUTS t{};
        connection->GetTimeouts(t);
        EXPECT_EQ(t.ReadIntervalTimeout, c.expected.ReadIntervalTimeout);
        EXPECT_EQ(t.ReadTotalTimeoutConstant, c.expected.ReadTotalTimeoutConstant);
        EXPECT_EQ(t.WriteTotalTimeoutConstant, 0u);
    }

    const auto connection = Make<Connection_USB>();
    // All zeros would switch the port's time-outs off: the host is left alone.
    EXPECT_TRUE(connection->SetTimeouts(COMMTIMEOUTS{}));
    const COMMTIMEOUTS own{7, 0, 900, 0, 0};
    EXPECT_TRUE(connection->SetTimeouts(own));
    EXPECT_TRUE(connection->SetTimeouts(own));
    ASSERT_THAT(Host().Calls(), ElementsAre("SetTimeouts"));
    EXPECT_EQ(Host().timeouts[0].ReadIntervalTimeout, 7u);
    COMMTIMEOUTS t{};
    connection->GetTimeouts(t);
    EXPECT_EQ(t.ReadIntervalTimeout, 7u);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 900u);
}

TEST_F(ConnectionTest, QueriesRunZarpRequestsAndReportTimeouts)
{
    const auto connection = Make<Connection_Generic>();
    m_owner.zarpAnswer = "<answer/>";
    EXPECT_EQ(connection->Query(ConnectionQuery::RunZarpRequest, "<state/>", nullptr, 0), 9u);
    EXPECT_EQ(m_owner.zarpRequest, "<state/>");

    // A short buffer gets what fits; the result still tells the whole length.
    char out[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(connection->Query(ConnectionQuery::RunZarpRequest, "<state/>", out, 3), 9u);
    EXPECT_EQ(std::string(out, 4), "<anx");

    EXPECT_EQ(connection->Query(ConnectionQuery::SendTimeout, nullptr, nullptr, 0), 30000u);
    EXPECT_EQ(
        connection->QueryEx(ConnectionQuery::ResponseTimeout, nullptr, nullptr, 0, nullptr, 0),
        20000u);
    for (const uint32_t unanswered : {0u, 1001u, 1002u, 1005u, 9999u})
        EXPECT_EQ(connection->Query(unanswered, nullptr, nullptr, 0), 0u) << unanswered;
    EXPECT_THAT(Host().controls, IsEmpty());
}

TEST_F(ConnectionTest, ParallelPortReadsItsDeviceIdOnlyThroughQuery)
{
    const auto connection = Make<Connection_Parallel>();
    Answer(0x16000C, TRUE, {'M', 'F', 'G'});
    char out[16] = {};
    EXPECT_EQ(connection->Query(ConnectionQuery::DeviceId, nullptr, out, sizeof(out)), 3u);
    EXPECT_EQ(std::string(out), "MFG");
    // The extended query takes the base class's answer, which has no device id.
    EXPECT_EQ(connection->QueryEx(ConnectionQuery::DeviceId, nullptr, nullptr, 0, out, 16), 0u);
    Answer(0x16000C, FALSE, {'M'});
    EXPECT_EQ(connection->Query(ConnectionQuery::DeviceId, nullptr, out, sizeof(out)), 0u);
}

TEST_F(ConnectionTest, ParallelPortStatusFollowsItsStatusByte)
{
    constexpr uint32_t kAll = ConnectionStatus::Offline | ConnectionStatus::NoStatus |
                              ConnectionStatus::ParallelBit08 | ConnectionStatus::ParallelBit04 |
                              ConnectionStatus::ParallelBit80;
    struct Case
    {
        const char* what;
        bool statusRead;
        BYTE status;
        bool wordRead;
        uint16_t word;
        uint32_t requested;
        uint32_t expected;
    };
    const Case cases[] = {
        {"status call fails", false, 0xFF, true, 0, kAll, ConnectionStatus::NoStatus},
        {"offline answers 0x1 alone", true, 0x10 | 0x08, true, 0, kAll, ConnectionStatus::Offline},
        {"offline, 0x1 not asked", true, 0x10 | 0x08, true, 0, kAll & ~1u, 0},
        {"reports status", true, 0x00, true, 0x4, kAll, 0},
        {"status bits", true, 0x08 | 0x04 | 0x80, false, 0, kAll,
         ConnectionStatus::ParallelBit08 | ConnectionStatus::ParallelBit04 |
             ConnectionStatus::ParallelBit80},
        {"only what is asked", true, 0x08 | 0x80, true, 0, ConnectionStatus::ParallelBit80,
         ConnectionStatus::ParallelBit80},
    };
    const auto connection = Make<Connection_Parallel>();
    for (const Case& c : cases)
    {
        connectiontest::ResetHost();
        Answer(0x160004, c.statusRead ? TRUE : FALSE, {c.status});
        Answer(0x160024, c.wordRead ? TRUE : FALSE,
               {static_cast<BYTE>(c.word & 0xFF), static_cast<BYTE>(c.word >> 8)});
        EXPECT_EQ(connection->GetStatus(c.requested), c.expected) << c.what;
    }
    // The status word is asked for with its selector.
    ASSERT_EQ(Host().controls.size(), 1u); // 0x2 was not asked in the last case
    connectiontest::ResetHost();
    connection->GetStatus(ConnectionStatus::NoStatus);
    ASSERT_EQ(Host().controls.size(), 2u);
    EXPECT_EQ(Host().controls[1].code, 0x160024u);
    EXPECT_THAT(Host().controls[1].in, ElementsAre(0xFA, 0xFF));
}

TEST_F(ConnectionTest, UsbPortPassesDeviceRequestsToTheClassDriver)
{
    const auto connection = Make<Connection_USB>();
    Answer(0x220034, TRUE, {'I', 'D'});
    Answer(0x220040, TRUE, {});
    Answer(0x22003C, TRUE, {9, 8});
    Answer(0x220038, TRUE, {});
    char out[8] = {};
    EXPECT_EQ(connection->Query(ConnectionQuery::DeviceId, nullptr, out, sizeof(out)), 2u);
    EXPECT_EQ(connection->Query(ConnectionQuery::UsbSoftReset, nullptr, nullptr, 0), 1u);
    const BYTE request[4] = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(connection->QueryEx(ConnectionQuery::UsbVendorGet, nullptr, request, 4, out, 8), 2u);
    EXPECT_EQ(connection->QueryEx(ConnectionQuery::UsbVendorSet, L"vendor", request, 4, nullptr, 0),
              1u);
    // The set command only goes through the extended query.
    EXPECT_EQ(connection->Query(ConnectionQuery::UsbVendorSet, request, nullptr, 0), 0u);

    ASSERT_EQ(Host().controls.size(), 4u);
    EXPECT_THAT(Host().controls[2].in, ElementsAre(0x11, 0x22, 0x33)); // a vendor request is 3
    EXPECT_EQ(Host().controls[3].valueName, L"vendor");
    EXPECT_EQ(Host().controls[3].in.size(), 4u);

    Answer(0x220040, FALSE, {});
    EXPECT_EQ(connection->Query(ConnectionQuery::UsbSoftReset, nullptr, nullptr, 0), 0u);
}

TEST_F(ConnectionTest, UsbPrinterThatCannotBeOpenedIsOffline)
{
    m_owner.SetPrinterName(OString("Tarnvik No Such Printer 7f3a"));
    const auto connection = Make<Connection_USB>();
    EXPECT_EQ(connection->GetStatus(ConnectionStatus::Offline | ConnectionStatus::NoStatus),
              ConnectionStatus::Offline);
    EXPECT_EQ(connection->GetStatus(ConnectionStatus::NoStatus), 0u);
}

TEST_F(ConnectionTest, GenericPortOnlyAdmitsThatItGivesNoStatus)
{
    for (const auto& connection : {Make<Connection_Generic>(), Make<Connection_CIDC>()})
        EXPECT_EQ(connection->GetStatus(0xFFFFFFFF),
                  connection->GetType() == ConnectionType::Generic ? ConnectionStatus::NoStatus
                                                                   : 0u);
}

TEST_F(ConnectionTest, DummyRunsDocumentsWithoutTheHostAndMovesNoData)
{
    for (const ConnectionType type : {ConnectionType::TCP, ConnectionType::Generic})
    {
        const auto connection = Make<Connection_Dummy>(type);
        EXPECT_EQ(connection->GetType(), type);
        BYTE data[2] = {};
        DWORD count = 0;
        EXPECT_TRUE(connection->StartDoc(1, 1, nullptr));
        EXPECT_FALSE(connection->Write(data, 2, &count));
        EXPECT_FALSE(connection->Read(data, 2, &count));
        EXPECT_TRUE(connection->SetTimeouts(COMMTIMEOUTS{1, 2, 3, 4, 5}));
        EXPECT_TRUE(connection->EndDoc());
    }
    EXPECT_THAT(Host().Calls(), IsEmpty());
}

TEST_F(ConnectionTest, NetworkKindsAreTcpCnusAndCidc)
{
    EXPECT_TRUE(Make<Connection_TCP>()->IsNetworkType());
    EXPECT_TRUE(Make<Connection_CNUS>()->IsNetworkType());
    EXPECT_TRUE(Make<Connection_CIDC>()->IsNetworkType());
    EXPECT_TRUE(Make<Connection_Dummy>(ConnectionType::TCP)->IsNetworkType());
    EXPECT_FALSE(Make<Connection_Dummy>(ConnectionType::Generic)->IsNetworkType());
    EXPECT_FALSE(Make<Connection_USB>()->IsNetworkType());
    EXPECT_FALSE(Make<Connection_COM>()->IsNetworkType());
}

TEST_F(ConnectionTest, StatusPollGivesWayToAWriterHoldingTheConnection)
{
    const auto connection = Make<Connection_Generic>();
    ASSERT_TRUE(connection->TryAcquire());
    connection->Release();
    connection->Acquire();
    bool polled = true;
    std::thread poll([&] { polled = connection->TryAcquire(); });
    poll.join();
    EXPECT_FALSE(polled);
    connection->Release();
}

} // namespace
