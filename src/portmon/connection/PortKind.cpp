#include "portmon/connection/PortKind.h"

#include "core/base/ModuleFunction.h"
#include "core/base/UniqueHandle.h"
#include "core/registry/ORegistry.h"
#include "core/strings/OStringArray.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cwctype>
#include <string>
#include <string_view>

namespace
{

using namespace std::string_view_literals;

constexpr std::wstring_view kMonitorsKey =
    L"System\\CurrentControlSet\\Control\\Print\\Monitors\\"sv;
constexpr const char* kMonitorsPath = "PRINT:Monitors/";

struct MonitorOfKind
{
    PortMonitorKind kind;
    const wchar_t* monitor;
};

// The monitors that list their ports by name, in the order they are tested.
constexpr std::array<MonitorOfKind, 4> kTcpIpMonitors{{
    {PortMonitorKind::QuelloryTcpIp, L"Quellory TCP/IP Port"},
    {PortMonitorKind::QuelloryPort, L"Quellory Port"},
    {PortMonitorKind::StandardTcpIp, L"Standard TCP/IP Port"},
    {PortMonitorKind::HpStandardTcpIp, L"HP Standard TCP/IP Port"},
}};
constexpr const wchar_t* kCnusMonitor = L"CNUS Network Port";
constexpr const wchar_t* kCidcMonitor = L"CIDC TCPIP PortMonitor";

// Any monitor whose key begins and ends so, letter case as written, is the other maker's.
constexpr std::wstring_view kThirdPartyPrefix = L"SATO"sv;
constexpr std::wstring_view kThirdPartySuffix = L"Advanced Port Monitor"sv;

// Texts of the port settings are read into buffers of this many characters.
constexpr DWORD kPortTextChars = 260;

std::wstring Wide(const OString& text)
{
    return std::wstring(text.GetWideText());
}

// A registry key's name never holds '\'; a port name that does names no port, and joined into
// a key path it would lead to another key.
bool CanBePortKeyName(const OString& portName)
{
    const std::wstring name = Wide(portName);
    return !name.empty() && name.find(L'\\') == std::wstring::npos;
}

bool IsListedByMonitor(const wchar_t* monitor, const OString& portName)
{
    if (!CanBePortKeyName(portName))
        return false;
    ORegistry registry;
    return registry.GetKeyInfo(OString(kMonitorsPath) + EscapePathComponent(OString(monitor)) +
                               "/Ports/" + EscapePathComponent(portName));
}

UniqueRegKey OpenMachineKey(const std::wstring& subkey, REGSAM access)
{
    UniqueRegKey key;
    if (subkey.empty() ||
        ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, access, key.put()) != ERROR_SUCCESS)
        return UniqueRegKey();
    return key;
}

std::wstring ThirdPartyPortKey(const std::wstring& monitor, const OString& portName)
{
    return std::wstring(kMonitorsKey) + monitor + L"\\Ports\\" + Wide(portName);
}

bool QueryDword(HKEY key, const wchar_t* name, DWORD& value)
{
    DWORD read = 0;
    DWORD size = sizeof(read);
    DWORD type = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&read), &size) !=
            ERROR_SUCCESS ||
        size != sizeof(read))
        return false;
    value = read;
    return true;
}

bool QueryText(HKEY key, const wchar_t* name, OString& text)
{
    wchar_t buffer[kPortTextChars] = {};
    DWORD size = sizeof(buffer);
    DWORD type = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS)
        return false;
    // A stored text need not end in a zero.
    buffer[std::min<DWORD>(size / sizeof(wchar_t), kPortTextChars - 1)] = L'\0';
    text = OString(buffer);
    return true;
}

bool ReadPortDword(const OString& portName, const wchar_t* name, DWORD& value)
{
    const UniqueRegKey key = OpenMachineKey(Wide(GetPortMonitorPortKey(portName)), KEY_READ);
    return key && QueryDword(key.get(), name, value);
}

bool ReadPortText(const OString& portName, const wchar_t* name, OString& text)
{
    const UniqueRegKey key = OpenMachineKey(Wide(GetPortMonitorPortKey(portName)), KEY_READ);
    return key && QueryText(key.get(), name, text);
}

bool IsThirdPartyMonitorName(std::wstring_view name)
{
    return name.starts_with(kThirdPartyPrefix) && name.ends_with(kThirdPartySuffix);
}

// Name look-up by the wide GetAddrInfoW where the system has it, else by the ANSI form; both
// are looked up at run time, as the oldest systems have neither.
bool LookUpIPv4(const OString& name, in_addr& address)
{
    const HMODULE sockets = ::GetModuleHandleW(L"ws2_32.dll");
    if (sockets == nullptr)
        return false;
    using GetAddrInfoWide = int(WSAAPI*)(PCWSTR, PCWSTR, const ADDRINFOW*, PADDRINFOW*);
    using FreeAddrInfoWide = void(WSAAPI*)(PADDRINFOW);
    using GetAddrInfoAnsi = int(WSAAPI*)(PCSTR, PCSTR, const ADDRINFOA*, PADDRINFOA*);
    using FreeAddrInfoAnsi = void(WSAAPI*)(PADDRINFOA);

    const auto getWide = GetModuleFunction<GetAddrInfoWide>(sockets, "GetAddrInfoW");
    const auto freeWide = GetModuleFunction<FreeAddrInfoWide>(sockets, "FreeAddrInfoW");
    if (getWide != nullptr && freeWide != nullptr)
    {
        ADDRINFOW hints{};
        hints.ai_family = AF_INET;
        hints.ai_protocol = IPPROTO_TCP;
        ADDRINFOW* result = nullptr;
        if (getWide(name.GetWideText(), nullptr, &hints, &result) != 0 || result == nullptr)
            return false;
        address = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr;
        freeWide(result);
        return true;
    }

    const auto getAnsi = GetModuleFunction<GetAddrInfoAnsi>(sockets, "getaddrinfo");
    const auto freeAnsi = GetModuleFunction<FreeAddrInfoAnsi>(sockets, "freeaddrinfo");
    if (getAnsi == nullptr || freeAnsi == nullptr)
        return false;
    ADDRINFOA hints{};
    hints.ai_family = AF_INET;
    hints.ai_protocol = IPPROTO_TCP;
    ADDRINFOA* result = nullptr;
    const int error = getAnsi(name.GetNarrowText(), nullptr, &hints, &result);
    if (error != 0 || result == nullptr)
    {
        ::WSASetLastError(error);
        return false;
    }
    address = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr;
    freeAnsi(result);
    return true;
}

std::atomic<HostLookupFunction> g_hostLookup{&LookUpIPv4};

} // namespace

HostLookupOverride::HostLookupOverride(HostLookupFunction lookUp) noexcept
    : m_previous(g_hostLookup.exchange(lookUp))
{
}

HostLookupOverride::~HostLookupOverride()
{
    g_hostLookup.store(m_previous);
}

bool IsKnownTcpIpMonitorKind(PortMonitorKind kind) noexcept
{
    switch (kind)
    {
    case PortMonitorKind::QuelloryTcpIp:
    case PortMonitorKind::QuelloryPort:
    case PortMonitorKind::StandardTcpIp:
    case PortMonitorKind::HpStandardTcpIp:
    case PortMonitorKind::ThirdPartyTcpIp:
        return true;
    default:
        return false;
    }
}

PortMonitorKind GetPortMonitorKind(const OString& portName)
{
    for (const MonitorOfKind& entry : kTcpIpMonitors)
    {
        if (IsListedByMonitor(entry.monitor, portName))
            return entry.kind;
    }
    if (IsThirdPartyMonitorPort(portName))
        return PortMonitorKind::ThirdPartyTcpIp;
    if (IsCnusNetworkPort(portName))
        return PortMonitorKind::Cnus;
    if (IsCidcTcpipPort(portName))
        return PortMonitorKind::Cidc;
    if (IsUsbPort(portName))
        return PortMonitorKind::Usb;
    if (IsLptPort(portName))
        return PortMonitorKind::Lpt;
    if (IsComPort(portName))
        return PortMonitorKind::Com;
    return PortMonitorKind::Other;
}

bool PortNameHasNumberedPrefix(const char* prefix, const OString& portName)
{
    OString name = portName;
    name.MakeLower();
    name.TrimRightChar(':');
    OString lowerPrefix(prefix);
    lowerPrefix.MakeLower();
    const std::string text = name.GetNarrowText();
    const std::string start = lowerPrefix.GetNarrowText();
    if (text.size() < start.size() + 1 || text.compare(0, start.size(), start) != 0)
        return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(start.size()), text.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

bool IsComPort(const OString& portName)
{
    return PortNameHasNumberedPrefix("COM", portName);
}

bool IsLptPort(const OString& portName)
{
    return PortNameHasNumberedPrefix("LPT", portName);
}

bool IsUsbPort(const OString& portName)
{
    return PortNameHasNumberedPrefix("USB", portName);
}

bool IsCnusNetworkPort(const OString& portName)
{
    return IsListedByMonitor(kCnusMonitor, portName);
}

bool IsCidcTcpipPort(const OString& portName)
{
    return IsListedByMonitor(kCidcMonitor, portName);
}

bool IsThirdPartyMonitorPort(const OString& portName)
{
    const OString monitor = FindThirdPartyMonitor(portName, ThirdPartyPortType::TcpIp);
    return !monitor.IsEmpty() && IsListedByMonitor(monitor.GetWideText(), portName);
}

OString FindThirdPartyMonitor(const OString& portName, ThirdPartyPortType type)
{
    if (!CanBePortKeyName(portName))
        return OString();
    ORegistry registry;
    OStringArray monitors;
    if (registry.EnumKeys(OString("LOCAL_MACHINE:") + OString(std::wstring(kMonitorsKey).c_str()),
                          monitors) < 0)
        return OString();
    for (const OString& monitor : monitors)
    {
        const std::wstring name = Wide(monitor);
        if (!IsThirdPartyMonitorName(name))
            continue;
        const UniqueRegKey key = OpenMachineKey(ThirdPartyPortKey(name, portName), KEY_READ);
        DWORD portType = 0;
        if (key && QueryDword(key.get(), L"PortType", portType) &&
            portType == static_cast<DWORD>(type))
            return monitor;
    }
    return OString();
}

bool IsThirdPartyMonitorPortKind0(const OString& portName)
{
    return !FindThirdPartyMonitor(portName, ThirdPartyPortType::Serial).IsEmpty();
}

bool IsThirdPartyMonitorPortKind1(const OString& portName)
{
    return !FindThirdPartyMonitor(portName, ThirdPartyPortType::Parallel).IsEmpty();
}

void FixThirdPartyPortSettings(const OString& portName)
{
    const OString monitor = FindThirdPartyMonitor(portName, ThirdPartyPortType::TcpIp);
    if (monitor.IsEmpty())
        return;
    const UniqueRegKey key =
        OpenMachineKey(ThirdPartyPortKey(Wide(monitor), portName), KEY_READ | KEY_WRITE);
    if (!key)
        return;
    if (::RegQueryValueExW(key.get(), L"Protocol", nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
    {
        const DWORD raw = kRawProtocol;
        ::RegSetValueExW(key.get(), L"Protocol", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&raw),
                         sizeof(raw));
    }
    if (::RegQueryValueExW(key.get(), L"HostName", nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
    {
        OString address;
        QueryText(key.get(), L"IPAddress", address);
        const std::wstring text = Wide(address);
        ::RegSetValueExW(key.get(), L"HostName", 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
}

OString GetPortMonitorPortKey(const OString& portName)
{
    if (!CanBePortKeyName(portName))
        return OString();
    std::wstring key(kMonitorsKey);
    const PortMonitorKind kind = GetPortMonitorKind(portName);
    for (const MonitorOfKind& entry : kTcpIpMonitors)
    {
        if (entry.kind == kind)
            key += std::wstring(entry.monitor) + L"\\";
    }
    if (kind == PortMonitorKind::ThirdPartyTcpIp)
        key += Wide(FindThirdPartyMonitor(portName, ThirdPartyPortType::TcpIp)) + L"\\";
    key += L"Ports\\" + Wide(portName);
    return OString(key.c_str());
}

bool ReadPortHostName(const OString& portName, OString& text)
{
    return ReadPortText(portName, L"HostName", text);
}

bool ReadPortIPAddress(const OString& portName, OString& text)
{
    return ReadPortText(portName, L"IPAddress", text);
}

bool ReadPortNumber(const OString& portName, DWORD& value)
{
    return ReadPortDword(portName, L"PortNumber", value);
}

bool ReadPortProtocol(const OString& portName, DWORD& value)
{
    return ReadPortDword(portName, L"Protocol", value);
}

bool InitializeWinsock()
{
    WSADATA data{};
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
    {
        ::SetLastError(ERROR_NO_NETWORK);
        return false;
    }
    return true;
}

bool ResolveHostAddress(const OString& name, uint16_t port, sockaddr_in& address)
{
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    WSADATA data{};
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return false;
    const bool found = g_hostLookup.load()(name, address.sin_addr);
    ::WSACleanup();
    return found;
}
