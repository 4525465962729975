// What kind of port a printer prints to, as the port's name and the port monitors' own settings
// under HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Monitors show it, and the
// settings of the known TCP/IP port monitors that the TCP/IP connection reads.
#pragma once

#include "core/strings/OString.h"

#include <winsock2.h>

#include <windows.h>

#include <cstdint>

enum class PortMonitorKind : uint32_t
{
    Com = 0,
    Lpt = 1,
    Usb = 3,
    QuelloryTcpIp = 4,
    QuelloryPort = 5,
    StandardTcpIp = 6,
    HpStandardTcpIp = 7,
    Other = 10,
    ThirdPartyTcpIp = 11, // the other maker's advanced port monitor, "PortType" 2
    Cnus = 12,
    Cidc = 13,
};

// The kinds whose port settings the system reads.
bool IsKnownTcpIpMonitorKind(PortMonitorKind kind) noexcept;

// "PortType" values of the other maker's advanced port monitor, and the kind asked of it.
enum class ThirdPartyPortType : DWORD
{
    Serial = 1,
    TcpIp = 2,
    Parallel = 3,
};

// Port protocols of the TCP/IP monitors.
inline constexpr DWORD kRawProtocol = 1;
inline constexpr DWORD kLprProtocol = 2;

PortMonitorKind GetPortMonitorKind(const OString& portName);

// The prefix followed by decimal digits only, letter case and trailing ':' ignored ("com3:").
bool PortNameHasNumberedPrefix(const char* prefix, const OString& portName);
bool IsComPort(const OString& portName);
bool IsLptPort(const OString& portName);
bool IsUsbPort(const OString& portName);

bool IsCnusNetworkPort(const OString& portName);
bool IsCidcTcpipPort(const OString& portName);
bool IsThirdPartyMonitorPort(const OString& portName);

// The other maker's advanced port monitor that lists the port with the given port type, first
// in sorted order; empty when none does.
OString FindThirdPartyMonitor(const OString& portName, ThirdPartyPortType type);
bool IsThirdPartyMonitorPortKind0(const OString& portName); // a serial port
bool IsThirdPartyMonitorPortKind1(const OString& portName); // a parallel port

// That monitor leaves "Protocol" and "HostName" out for its TCP/IP ports; the TCP/IP connection
// needs both, so they are written: raw, and the host name taken from "IPAddress".
void FixThirdPartyPortSettings(const OString& portName);

// The port's key under HKEY_LOCAL_MACHINE, by the kind of its monitor. Empty for a name that
// cannot be a key's name (holding '\'), so that no outside name reaches another key.
OString GetPortMonitorPortKey(const OString& portName);

// The port's values; a text of 260 characters or more is not read. Outputs change only on
// success.
bool ReadPortHostName(const OString& portName, OString& text);
bool ReadPortIPAddress(const OString& portName, OString& text);
bool ReadPortNumber(const OString& portName, DWORD& value);
bool ReadPortProtocol(const OString& portName, DWORD& value);

// Starts Windows Sockets 2.2; false with the last error ERROR_NO_NETWORK when it cannot. Each
// success needs its WSACleanup.
bool InitializeWinsock();

// Looks the name up as an IPv4 address. The record gets family and port in any case and the
// address on success. Needs the sockets layer started by the caller; the look-up's own start
// is ended here.
bool ResolveHostAddress(const OString& name, uint16_t port, sockaddr_in& address);

// The name look-up behind ResolveHostAddress. Tests install another for the life of an
// Override, to stand for a name server that is away and comes back.
using HostLookupFunction = bool (*)(const OString& name, in_addr& address);
class HostLookupOverride
{
public:
    explicit HostLookupOverride(HostLookupFunction lookUp) noexcept;
    ~HostLookupOverride();
    HostLookupOverride(const HostLookupOverride&) = delete;
    HostLookupOverride& operator=(const HostLookupOverride&) = delete;

private:
    HostLookupFunction m_previous;
};
