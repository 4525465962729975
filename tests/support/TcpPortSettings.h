// A TCP/IP port as another port monitor records it: its key under
// HKLM\System\CurrentControlSet\Control\Print\Monitors\<monitor>\Ports\<port> with the printer's
// address, TCP port and protocol. The key is removed again when the object goes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace testsupport
{

struct TcpPortAddress
{
    std::wstring hostName = L"127.0.0.1";
    std::wstring ipAddress = L"127.0.0.1";
    uint16_t portNumber = 9100;
    DWORD protocol = 1; // 1 raw, 2 LPR
};

class TcpPortSettings
{
public:
    TcpPortSettings(std::wstring portName, const TcpPortAddress& address,
                    const std::wstring& monitor = L"Standard TCP/IP Port");
    ~TcpPortSettings();
    TcpPortSettings(const TcpPortSettings&) = delete;
    TcpPortSettings& operator=(const TcpPortSettings&) = delete;

    const std::wstring& PortName() const { return m_portName; }
    const std::wstring& KeyPath() const { return m_keyPath; }
    // Leaves a value out, as a monitor that never wrote it.
    void RemoveValue(const wchar_t* valueName) const;

private:
    std::wstring m_portName;
    std::wstring m_keyPath;
};

} // namespace testsupport
