// The elements that answer questions about the port itself: "/port" tells its name, kind and
// address from the port's connection and asks the host's port for a parallel port's own
// answers; "/input_buffer" reads what the printer sent back to the spooler's reads.
#include "SimHostPort.h"
#include "portmon/PortContext.h"
#include "portmon/connection/Connection.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// A printer whose connection answers as the test says.
class DescribedPrinter : public Connection
{
public:
    explicit DescribedPrinter(ConnectionType type, NetworkAddress address = {}, uint32_t status = 0)
        : Connection(type)
        , m_address(std::move(address))
        , m_status(status)
    {
    }

    uint32_t GetStatus(uint32_t requested) override { return m_status & requested; }
    NetworkAddress GetNetworkAddress() override { return m_address; }
    uint32_t Query(uint32_t code, const void* in, void* out, uint32_t outSize) override
    {
        if (code != ConnectionQuery::DeviceId)
            return Connection::Query(code, in, out, outSize);
        if (deviceId.empty())
            return 0;
        std::memcpy(out, deviceId.c_str(), std::min<size_t>(deviceId.size() + 1, outSize));
        return 1;
    }

    std::string deviceId;

private:
    const NetworkAddress m_address;
    const uint32_t m_status;
};

std::string Request(PortContext& port, const char* text)
{
    ByteBuffer answer;
    port.HandleZARPRequest(text, answer);
    return std::string(answer.begin(), answer.end());
}

std::string PortProperty(PortContext& port, const char* name)
{
    return Request(port, ("<port action='get' name='" + std::string(name) + "'/>").c_str());
}

std::unique_ptr<PortContext> PortOn(const wchar_t* portName, std::unique_ptr<Connection> printer)
{
    auto port = std::make_unique<PortContext>(OString(portName));
    if (printer)
        port->UseConnection(std::move(printer));
    return port;
}

constexpr const char* ConnectionProperties[] = {
    "type", "bidirectional", "disconnected", "ip_address", "tcp_port", "host", "protocol",
};

TEST(PortElement, PropertiesFollowThePortsKind)
{
    constexpr uint32_t Offline = ConnectionStatus::Offline;
    constexpr uint32_t NoStatus = ConnectionStatus::NoStatus;
    const NetworkAddress labels{"labels.example", "192.0.2.7", 9100, 1};
    const NetworkAddress queue{"", "192.0.2.8", 515, 2};
    struct Case
    {
        const wchar_t* portName;
        ConnectionType type;
        NetworkAddress address;
        uint32_t status;
        // type, bidirectional, disconnected, ip_address, tcp_port, host, protocol
        std::vector<std::string> answers;
    };
    const Case cases[] = {
        // A network port is never disconnected, whatever its ping says.
        {L"IP_192.0.2.7",
         ConnectionType::TCP,
         labels,
         Offline | NoStatus,
         {"TCP/IP", "0", "0", "192.0.2.7", "9100", "labels.example", "RAW"}},
        {L"IP_192.0.2.8",
         ConnectionType::TCP,
         queue,
         0,
         {"TCP/IP", "1", "0", "192.0.2.8", "515", "", "LPR"}},
        // Another maker's network port: the host's port knows the address.
        {L"CNUS_1", ConnectionType::CNUS, {}, 0, {"TCP/IP", "1", "0", "", "0", "", ""}},
        {L"USB001", ConnectionType::USB, labels, Offline, {"USB", "1", "1", "", "", "", ""}},
        {L"COM1:", ConnectionType::COM, {}, NoStatus, {"COM", "0", "0", "", "", "", ""}},
        {L"LPT1:", ConnectionType::Parallel, {}, 0, {"LPT", "1", "0", "", "", "", ""}},
        {L"FILE:", ConnectionType::Generic, {}, 0, {"FILE", "1", "0", "", "", "", ""}},
        {L"file:labels.prn", ConnectionType::Generic, {}, 0, {"FILE", "1", "0", "", "", "", ""}},
        {L"NE01:", ConnectionType::Generic, {}, 0, {"Unknown", "1", "0", "", "", "", ""}},
    };
    for (const Case& c : cases)
    {
        const auto port =
            PortOn(c.portName, std::make_unique<DescribedPrinter>(c.type, c.address, c.status));
        for (size_t i = 0; i < std::size(ConnectionProperties); ++i)
        {
            EXPECT_EQ(PortProperty(*port, ConnectionProperties[i]), c.answers[i])
                << OString(c.portName).GetNarrowText() << " " << ConnectionProperties[i];
        }
    }
}

TEST(PortElement, ThePortsNameIsAnsweredInUtf8)
{
    const auto port = PortOn(L"\u00c9tiquettes:", nullptr);
    EXPECT_EQ(PortProperty(*port, "name"), "\xc3\x89tiquettes:");
}

TEST(PortElement, AGetReplacesTheContentASetEmptiesItAndOtherActionsLeaveIt)
{
    const auto port =
        PortOn(L"IP_192.0.2.7", std::make_unique<DescribedPrinter>(
                                    ConnectionType::TCP, NetworkAddress{"", "192.0.2.7", 9100, 2}));
    struct Case
    {
        const char* request;
        const char* answer;
    };
    const Case cases[] = {
        {"<port action='GET' name='PROTOCOL'>old</port>", "LPR"},
        {"<port action='get' name='Tcp_Port'/>", "9100"},
        {"<port action='get' name='no such property'>old</port>", ""},
        {"<port action='get'>old</port>", ""},
        {"<port action='set' name='x'>text</port>", ""},
        {"<port action='Set'>text</port>", ""},
        {"<port>text</port>", "text"},
        {"<port action='list' name='type'>text</port>", "text"},
    };
    for (const auto& [request, answer] : cases)
        EXPECT_EQ(Request(*port, request), answer) << request;
}

TEST(PortElement, ThePrintersDeviceIdIsItsAnswerUpToItsEnd)
{
    auto printer = std::make_unique<DescribedPrinter>(ConnectionType::USB);
    DescribedPrinter& usb = *printer;
    const auto port = PortOn(L"USB001", std::move(printer));
    EXPECT_EQ(PortProperty(*port, "device_id"), "") << "a printer that gives no id";
    usb.deviceId = "MFG:Tarnvik;CMD:ZPL;MDL:T4;";
    EXPECT_EQ(PortProperty(*port, "device_id"), "MFG:Tarnvik;CMD:ZPL;MDL:T4;");
    usb.deviceId = std::string(5000, 'x'); // longer than the room the element gives it
    EXPECT_EQ(PortProperty(*port, "device_id"), std::string(4096, 'x'));
}

TEST(PortElement, APortWithoutItsConnectionAnswersWhatItKnows)
{
    // A request from the web can reach a port before anything has made its connection.
    const auto port = PortOn(L"IP_192.0.2.9", nullptr);
    ASSERT_EQ(port->GetConnection(), nullptr);
    for (const char* property : ConnectionProperties)
        EXPECT_EQ(PortProperty(*port, property), "") << property;
    EXPECT_EQ(PortProperty(*port, "device_id"), "");
    EXPECT_EQ(PortProperty(*port, "parallel_status"), "") << "no host's port either";
    EXPECT_EQ(PortProperty(*port, "name"), "IP_192.0.2.9");
}

class ParallelPortElement : public ::testing::Test
{
protected:
    void Open()
    {
        std::wstring name = L"LPT1:";
        ASSERT_TRUE(m_port->OpenHostPort(m_host.MonitorHandle(), name.data(), *m_host.Table()));
    }

    std::vector<sim::HostPortCall> ControlCalls() const
    {
        std::vector<sim::HostPortCall> calls;
        for (const sim::HostPortCall& call : m_host.Calls())
        {
            if (call.name == "GetPrinterDataFromPort")
                calls.push_back(call);
        }
        return calls;
    }

    sim::SimHostPort m_host;
    std::unique_ptr<PortContext> m_port =
        PortOn(L"LPT1:", std::make_unique<DescribedPrinter>(ConnectionType::Parallel));
};

TEST_F(ParallelPortElement, ModesStatusAndCapabilitiesComeFromTheHostsPort)
{
    Open();
    m_host.AnswerControl(0x160014, {0x01, 0x00, 0x10, 0x01}); // read mode 1, write mode 272
    m_host.AnswerControl(0x160004, {0x5a});
    m_host.AnswerControl(0x160024, {0x0b, 0xa0}); // little-endian 0xA00B
    EXPECT_EQ(PortProperty(*m_port, "parallel_mode"), "ReadMode=1,WriteMode=272");
    EXPECT_EQ(PortProperty(*m_port, "parallel_status"), "Status=5A");
    EXPECT_EQ(PortProperty(*m_port, "Parallel_Capabilities"), "Capabilities=A00B");

    const std::vector<sim::HostPortCall> calls = ControlCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].number, 0x160014u);
    EXPECT_TRUE(calls[0].bytes.empty());
    EXPECT_EQ(calls[2].number, 0x160024u);
    EXPECT_EQ(calls[2].bytes, (std::vector<BYTE>{0, 0})) << "the capabilities ask with a zero";
}

TEST_F(ParallelPortElement, AQuestionTheHostsPortCannotAnswerAnswersNothing)
{
    // Before the host's port is open, nothing is asked.
    EXPECT_EQ(PortProperty(*m_port, "parallel_status"), "");
    EXPECT_TRUE(ControlCalls().empty());
    Open();
    for (const char* property : {"parallel_mode", "parallel_status", "parallel_capabilities"})
        EXPECT_EQ(
            Request(*m_port,
                    ("<port action='get' name='" + std::string(property) + "'>old</port>").c_str()),
            "")
            << property;
    EXPECT_EQ(ControlCalls().size(), 3u);
}

class InputBufferElement : public ::testing::Test
{
protected:
    void Hold(const std::string& bytes)
    {
        m_port.GetReadBackBuffer().Append(reinterpret_cast<const BYTE*>(bytes.data()),
                                          static_cast<uint32_t>(bytes.size()));
    }
    std::string Held() { return m_port.GetReadBackBuffer().Peek(ReadBackBuffer::Capacity); }
    std::string Request(const char* text) { return ::Request(m_port, text); }

    PortContext m_port{OString("InputBufferPort")};
};

TEST_F(InputBufferElement, AnEmptyBufferAnswersNothingAndSizeZero)
{
    EXPECT_EQ(Request("<input_buffer action='size'/>"), "0");
    EXPECT_EQ(Request("<input_buffer/>"), "");
    EXPECT_EQ(Request("<input_buffer action='check'>old</input_buffer>"), "");
}

TEST_F(InputBufferElement, EachActionReadsOrDropsFromTheFront)
{
    struct Case
    {
        const char* request;
        const char* answer;
        const char* left;
    };
    const Case cases[] = {
        {"<input_buffer action='get' length='4'/>", "0123", "456789"},
        {"<input_buffer action='check' length='4'/>", "0123", "0123456789"},
        {"<input_buffer length='all'/>", "0123456789", ""},
        {"<input_buffer action='check' length='0'/>", "0123456789", "0123456789"},
        {"<input_buffer action='check' length='20'/>", "0123456789", "0123456789"},
        {"<input_buffer action='get' length='x'/>", "0123456789", ""},  // no number: all
        {"<input_buffer action='get' length='-3'/>", "0123456789", ""}, // negative: all
        {"<input_buffer action='size'>old</input_buffer>", "10", "0123456789"},
        {"<input_buffer action='flush' length='3'>kept</input_buffer>", "kept", "3456789"},
        {"<input_buffer action='flush' length='20'/>", "", ""},
        {"<input_buffer action='flush' length='-1'/>", "", ""},
        {"<input_buffer action='Get'>kept</input_buffer>", "kept", "0123456789"},
    };
    for (const auto& [request, answer, left] : cases)
    {
        m_port.ConsumeInputBuffer(ReadBackBuffer::Capacity);
        Hold("0123456789");
        EXPECT_EQ(Request(request), answer) << request;
        EXPECT_EQ(Held(), left) << request;
    }
}

TEST_F(InputBufferElement, AFullBufferKeepsThePrintersLatestBytes)
{
    const std::string older(ReadBackBuffer::Capacity - 4, 'o');
    Hold(older);
    Hold("new answer");
    EXPECT_EQ(Request("<input_buffer action='size'/>"), std::to_string(ReadBackBuffer::Capacity));
    EXPECT_EQ(Held(), older.substr(6) + "new answer");

    std::string flood(ReadBackBuffer::Capacity + 100, 'f');
    flood.replace(flood.size() - 3, 3, "end");
    Hold(flood);
    EXPECT_EQ(Held(), flood.substr(100));
}

} // namespace
