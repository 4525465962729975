#include "portmon/connection/PortKind.h"
#include "FakeConnectionOwner.h"
#include "portmon/connection/ConnectionFactory.h"
#include "portmon/connection/Connection_COM.h"
#include "portmon/connection/Connection_Dummy.h"
#include "portmon/connection/Connection_TCP.h"
#include "portmon/connection/Connection_USB.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace
{

using connectiontest::FakeConnectionOwner;

constexpr const wchar_t* kMonitors = L"System\\CurrentControlSet\\Control\\Print\\Monitors\\";

std::wstring Unique(const wchar_t* name)
{
    return std::wstring(name) + L"_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
           std::to_wstring(::GetTickCount64());
}

// A port monitor's key with ports of the test's own; a monitor key that the test made goes
// with them.
class MonitorKey
{
public:
    explicit MonitorKey(std::wstring monitor)
        : m_monitor(std::move(monitor))
    {
        UniqueRegKey key;
        m_existed = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kMonitors + m_monitor).c_str(), 0,
                                    KEY_READ, key.put()) == ERROR_SUCCESS;
    }
    ~MonitorKey()
    {
        std::vector<std::wstring> made;
        if (m_existed)
            made = m_ports;
        else
            made.push_back(kMonitors + m_monitor);
        for (const std::wstring& key : made)
        {
            ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
            ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
        }
    }
    MonitorKey(const MonitorKey&) = delete;
    MonitorKey& operator=(const MonitorKey&) = delete;

    // The port's key, with the DWORD and text values given (a negative number: left out).
    void AddPort(const std::wstring& port, long portType, long protocol,
                 const wchar_t* address = L"127.0.0.1")
    {
        const std::wstring path = kMonitors + m_monitor + L"\\Ports\\" + port;
        m_ports.push_back(path);
        UniqueRegKey key;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                    nullptr, key.put(), nullptr),
                  ERROR_SUCCESS);
        SetDword(key.get(), L"PortType", portType);
        SetDword(key.get(), L"Protocol", protocol);
        SetDword(key.get(), L"PortNumber", 9100);
        ::RegSetValueExW(key.get(), L"IPAddress", 0, REG_SZ, reinterpret_cast<const BYTE*>(address),
                         static_cast<DWORD>((wcslen(address) + 1) * sizeof(wchar_t)));
    }

    bool ReadDword(const std::wstring& port, const wchar_t* name, DWORD& value) const
    {
        DWORD size = sizeof(value);
        return ::RegGetValueW(HKEY_LOCAL_MACHINE,
                              (kMonitors + m_monitor + L"\\Ports\\" + port).c_str(), name,
                              RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS;
    }
    std::wstring ReadText(const std::wstring& port, const wchar_t* name) const
    {
        wchar_t text[260] = {};
        DWORD size = sizeof(text);
        ::RegGetValueW(HKEY_LOCAL_MACHINE, (kMonitors + m_monitor + L"\\Ports\\" + port).c_str(),
                       name, RRF_RT_REG_SZ, nullptr, text, &size);
        return text;
    }

private:
    static void SetDword(HKEY key, const wchar_t* name, long value)
    {
        if (value < 0)
            return;
        const DWORD dword = static_cast<DWORD>(value);
        ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword),
                         sizeof(dword));
    }

    std::wstring m_monitor;
    bool m_existed = false;
    std::vector<std::wstring> m_ports;
};

enum class Made
{
    Tcp,
    DummyTcp,
    DummyGeneric,
    Com,
    Parallel,
    Usb,
    Generic,
    Cnus,
    Cidc,
};

Made WhatWasMade(const Connection& connection)
{
    const bool dummy = dynamic_cast<const Connection_Dummy*>(&connection) != nullptr;
    switch (connection.GetType())
    {
    case ConnectionType::TCP:
        return dummy ? Made::DummyTcp : Made::Tcp;
    case ConnectionType::Generic:
        return dummy ? Made::DummyGeneric : Made::Generic;
    case ConnectionType::COM:
        return Made::Com;
    case ConnectionType::Parallel:
        return Made::Parallel;
    case ConnectionType::USB:
        return Made::Usb;
    case ConnectionType::CNUS:
        return Made::Cnus;
    case ConnectionType::CIDC:
        return Made::Cidc;
    }
    return Made::Generic;
}

Made MakeFor(const std::wstring& port, bool thirdPartyAccess)
{
    FakeConnectionOwner owner{OString(port.c_str())};
    return WhatWasMade(*CreateConnectionForPort(owner, thirdPartyAccess));
}

TEST(PortKindTest, NumberedPrefixIgnoresCaseAndTrailingColons)
{
    struct Case
    {
        const char* name;
        bool com;
        bool lpt;
        bool usb;
    };
    const Case cases[] = {
        {"COM1", true, false, false},   {"com12", true, false, false},
        {"COM3:", true, false, false},  {"LPT1::", false, true, false},
        {"USB001", false, false, true}, {"COM", false, false, false},
        {"COMX", false, false, false},  {"COM1A", false, false, false},
        {"", false, false, false},      {"FILE:", false, false, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(IsComPort(OString(c.name)), c.com) << c.name;
        EXPECT_EQ(IsLptPort(OString(c.name)), c.lpt) << c.name;
        EXPECT_EQ(IsUsbPort(OString(c.name)), c.usb) << c.name;
    }
}

TEST(PortKindTest, ConnectionKindFollowsThePortAndItsMonitor)
{
    MonitorKey standard(L"Standard TCP/IP Port");
    MonitorKey quellory(L"Quellory TCP/IP Port");
    MonitorKey cnus(L"CNUS Network Port");
    MonitorKey cidc(L"CIDC TCPIP PortMonitor");
    const std::wstring raw = Unique(L"TarnvikRaw");
    const std::wstring lpr = Unique(L"TarnvikLpr");
    const std::wstring ours = Unique(L"TarnvikOwn");
    const std::wstring cnusPort = Unique(L"TarnvikCnus");
    const std::wstring cidcPort = Unique(L"TarnvikCidc");
    standard.AddPort(raw, -1, 1);
    standard.AddPort(lpr, -1, 2);
    quellory.AddPort(ours, -1, 1);
    cnus.AddPort(cnusPort, -1, -1);
    cidc.AddPort(cidcPort, -1, -1);

    struct Case
    {
        std::wstring port;
        Made withoutAccess;
        Made withAccess;
    };
    const Case cases[] = {
        {raw, Made::Tcp, Made::DummyTcp},
        {lpr, Made::Generic, Made::DummyTcp},
        {ours, Made::Tcp, Made::DummyTcp},
        {cnusPort, Made::Cnus, Made::DummyGeneric},
        {cidcPort, Made::Cidc, Made::DummyGeneric},
        {L"LPT1:", Made::Parallel, Made::DummyGeneric},
        {L"USB001", Made::Usb, Made::Usb},
        {L"COM2:", Made::Com, Made::DummyGeneric},
        {L"FILE:", Made::Generic, Made::DummyGeneric},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(MakeFor(c.port, false), c.withoutAccess) << c.port.c_str();
        EXPECT_EQ(MakeFor(c.port, true), c.withAccess) << c.port.c_str();
    }
    EXPECT_EQ(GetPortMonitorKind(OString(raw.c_str())), PortMonitorKind::StandardTcpIp);
    EXPECT_EQ(GetPortMonitorKind(OString(ours.c_str())), PortMonitorKind::QuelloryTcpIp);
    EXPECT_EQ(GetPortMonitorKind(OString(cnusPort.c_str())), PortMonitorKind::Cnus);
    EXPECT_EQ(GetPortMonitorKind(OString("USB003")), PortMonitorKind::Usb);
    EXPECT_EQ(GetPortMonitorKind(OString("nul")), PortMonitorKind::Other);
}

TEST(PortKindTest, OtherMakersAdvancedMonitorPortsGoByTheirPortType)
{
    MonitorKey sato(L"SATO Tarnvik Advanced Port Monitor");
    // Key names compare without case; these are other monitors, named in the wrong case.
    MonitorKey wrongPrefix(L"Sato Tarnvik Prefix Advanced Port Monitor");
    MonitorKey wrongSuffix(L"SATO Tarnvik Suffix advanced port monitor");
    const std::wstring tcp = Unique(L"TarnvikSatoTcp");
    const std::wstring serial = Unique(L"TarnvikSatoSerial");
    const std::wstring parallel = Unique(L"TarnvikSatoParallel");
    const std::wstring prefixCase = Unique(L"TarnvikSatoPrefix");
    const std::wstring suffixCase = Unique(L"TarnvikSatoSuffix");
    sato.AddPort(tcp, 2, -1, L"127.0.0.1");
    sato.AddPort(serial, 1, -1);
    sato.AddPort(parallel, 3, -1);
    wrongPrefix.AddPort(prefixCase, 2, 1);
    wrongSuffix.AddPort(suffixCase, 2, 1);

    EXPECT_EQ(MakeFor(tcp, false), Made::Tcp);
    // The settings that the monitor leaves out were written for the TCP/IP connection.
    DWORD protocol = 0;
    ASSERT_TRUE(sato.ReadDword(tcp, L"Protocol", protocol));
    EXPECT_EQ(protocol, 1u);
    EXPECT_EQ(sato.ReadText(tcp, L"HostName"), L"127.0.0.1");
    EXPECT_EQ(GetPortMonitorKind(OString(tcp.c_str())), PortMonitorKind::ThirdPartyTcpIp);

    EXPECT_EQ(MakeFor(serial, false), Made::Com);
    EXPECT_EQ(MakeFor(parallel, false), Made::Generic);
    EXPECT_FALSE(sato.ReadDword(serial, L"Protocol", protocol)); // only TCP/IP ports are fixed
    for (const std::wstring& other : {prefixCase, suffixCase})
    {
        EXPECT_EQ(MakeFor(other, false), Made::Generic);
        EXPECT_TRUE(
            FindThirdPartyMonitor(OString(other.c_str()), ThirdPartyPortType::TcpIp).IsEmpty());
    }
}

TEST(PortKindTest, PortNameStaysOneKeyName)
{
    MonitorKey standard(L"Standard TCP/IP Port");
    const std::wstring outer = Unique(L"TarnvikOuter");
    standard.AddPort(outer, -1, 1);
    standard.AddPort(outer + L"\\inner", -1, 1);
    standard.AddPort(outer + L"\\..", -1, 1);
    const std::wstring slashed = Unique(L"Tarnvik/Slash");
    standard.AddPort(slashed, -1, 1);

    // A name with '\' names no port, though keys of that path exist below a real port.
    for (const std::wstring& name :
         {outer + L"\\inner", std::wstring(outer).append(L"\\..\\").append(outer)})
    {
        const OString port(name.c_str());
        EXPECT_EQ(GetPortMonitorKind(port), PortMonitorKind::Other) << name.c_str();
        EXPECT_TRUE(GetPortMonitorPortKey(port).IsEmpty()) << name.c_str();
        DWORD number = 0;
        EXPECT_FALSE(ReadPortNumber(port, number));
        EXPECT_EQ(MakeFor(name, false), Made::Generic);
    }
    // A '/' is part of the name, not a step into the key "Tarnvik".
    EXPECT_EQ(GetPortMonitorKind(OString(slashed.c_str())), PortMonitorKind::StandardTcpIp);
    EXPECT_EQ(MakeFor(slashed, false), Made::Tcp);
    const std::wstring stepped = slashed.substr(0, slashed.find(L'/')) + L"/" + outer;
    EXPECT_EQ(GetPortMonitorKind(OString(stepped.c_str())), PortMonitorKind::Other);
}

TEST(PortKindTest, PortValuesAreReadFromTheMonitorsKey)
{
    MonitorKey standard(L"Standard TCP/IP Port");
    const std::wstring port = Unique(L"TarnvikValues");
    standard.AddPort(port, -1, 2, L"10.1.2.3");
    const OString name(port.c_str());
    EXPECT_EQ(std::wstring(GetPortMonitorPortKey(name).GetWideText()),
              std::wstring(kMonitors) + L"Standard TCP/IP Port\\Ports\\" + port);
    OString text("unchanged");
    EXPECT_TRUE(ReadPortIPAddress(name, text));
    EXPECT_EQ(std::wstring(text.GetWideText()), L"10.1.2.3");
    text = "unchanged";
    EXPECT_FALSE(ReadPortHostName(name, text));
    EXPECT_EQ(std::wstring(text.GetWideText()), L"unchanged");
    DWORD value = 0;
    EXPECT_TRUE(ReadPortNumber(name, value));
    EXPECT_EQ(value, 9100u);
    EXPECT_TRUE(ReadPortProtocol(name, value));
    EXPECT_EQ(value, 2u);
}

TEST(PortKindTest, StatusConnectionOnlyForNetworkPortsWhoseModuleAsksForIt)
{
    FakeConnectionOwner owner;
    Connection_TCP network;
    Connection_USB usb;
    EXPECT_EQ(CreateStatusConnection(owner, network), nullptr);
    owner.capabilities = 0x8;
    EXPECT_EQ(CreateStatusConnection(owner, usb), nullptr);
    const auto status = CreateStatusConnection(owner, network);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetType(), ConnectionType::TCP);
}

TEST(PortKindTest, ResolvesDottedAddressesAndLocalhost)
{
    sockaddr_in address{};
    ASSERT_TRUE(InitializeWinsock());
    EXPECT_TRUE(ResolveHostAddress(OString("127.0.0.1"), 9100, address));
    EXPECT_EQ(address.sin_family, AF_INET);
    EXPECT_EQ(::ntohs(address.sin_port), 9100);
    EXPECT_EQ(::ntohl(address.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_TRUE(ResolveHostAddress(OString("localhost"), 1, address));
    ::WSACleanup();
}

} // namespace
