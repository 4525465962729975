// A printer's end of a TCP/IP connection on 127.0.0.1 with a port the system chose, and the
// port settings of a TCP/IP port monitor that point a port at it.
#pragma once

#include "core/strings/OString.h"
#include "portmon/connection/SocketHandle.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace connectiontest
{

// Keeps the sockets layer started for its own life.
class WinsockUser
{
public:
    WinsockUser()
    {
        WSADATA data{};
        m_started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~WinsockUser()
    {
        if (m_started)
            ::WSACleanup();
    }
    WinsockUser(const WinsockUser&) = delete;
    WinsockUser& operator=(const WinsockUser&) = delete;

private:
    bool m_started = false;
};

class LoopbackListener
{
public:
    LoopbackListener()
        : m_socket(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
        int size = sizeof(address);
        EXPECT_EQ(::bind(m_socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)),
                  0);
        EXPECT_EQ(::listen(m_socket.get(), 4), 0);
        EXPECT_EQ(::getsockname(m_socket.get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
        m_port = ::ntohs(address.sin_port);
    }

    uint16_t Port() const { return m_port; }
    void Stop() { m_socket.reset(); }

    // The next connection, or none within the time.
    UniqueSocket Accept(long timeoutMs = 5000)
    {
        if (!HasPending(timeoutMs))
            return UniqueSocket();
        return UniqueSocket(::accept(m_socket.get(), nullptr, nullptr));
    }
    bool HasPending(long timeoutMs = 0)
    {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(m_socket.get(), &set);
        timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        return ::select(0, &set, nullptr, nullptr, &wait) == 1;
    }

private:
    WinsockUser m_winsock;
    UniqueSocket m_socket;
    uint16_t m_port = 0;
};

// Everything the peer sends until it shuts its side down (or 10 s pass).
inline std::string ReceiveUntilClosed(SOCKET peer)
{
    const DWORD timeout = 10000;
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                 sizeof(timeout));
    std::string received;
    char buffer[4096];
    for (;;)
    {
        const int count = ::recv(peer, buffer, sizeof(buffer), 0);
        if (count <= 0)
            return count == 0 ? received : received + "<error>";
        received.append(buffer, count);
    }
}

inline std::string ReceiveSome(SOCKET peer, size_t count)
{
    std::string received;
    char buffer[4096];
    while (received.size() < count)
    {
        const int n = ::recv(
            peer, buffer, static_cast<int>(std::min(sizeof(buffer), count - received.size())), 0);
        if (n <= 0)
            break;
        received.append(buffer, n);
    }
    return received;
}

// A port of the Windows "Standard TCP/IP Port" monitor, named for this test alone; the monitor's
// key goes again when the test made it.
class TcpPortSettings
{
public:
    TcpPortSettings()
        : m_portName(L"TarnvikTcp_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                     std::to_wstring(::GetTickCount64()))
    {
        UniqueRegKey monitor;
        m_monitorExisted = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, MonitorKey().c_str(), 0, KEY_READ,
                                           monitor.put()) == ERROR_SUCCESS;
        UniqueRegKey key;
        EXPECT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, PortKey().c_str(), 0, nullptr, 0,
                                    KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
                  ERROR_SUCCESS);
    }
    ~TcpPortSettings()
    {
        const std::wstring made = m_monitorExisted ? PortKey() : MonitorKey();
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, made.c_str());
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, made.c_str());
    }
    TcpPortSettings(const TcpPortSettings&) = delete;
    TcpPortSettings& operator=(const TcpPortSettings&) = delete;

    OString PortName() const { return OString(m_portName.c_str()); }

    void Point(const wchar_t* host, const wchar_t* address, DWORD port, DWORD protocol = 1)
    {
        SetText(L"HostName", host);
        SetText(L"IPAddress", address);
        SetDword(L"PortNumber", port);
        SetDword(L"Protocol", protocol);
    }
    void SetText(const wchar_t* name, const std::wstring& text)
    {
        UniqueRegKey key = Open();
        ::RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    void SetDword(const wchar_t* name, DWORD value)
    {
        UniqueRegKey key = Open();
        ::RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                         sizeof(value));
    }

    static std::wstring MonitorKey()
    {
        return L"System\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port";
    }
    std::wstring PortKey() const { return MonitorKey() + L"\\Ports\\" + m_portName; }

private:
    UniqueRegKey Open() const
    {
        UniqueRegKey key;
        ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, PortKey().c_str(), 0, KEY_ALL_ACCESS, key.put());
        return key;
    }

    std::wstring m_portName;
    bool m_monitorExisted = false;
};

} // namespace connectiontest
