#include "TcpPortSettings.h"

#include "core/base/UniqueHandle.h"

#include <gmock/gmock.h>

namespace testsupport
{
namespace
{

void SetText(HKEY key, const wchar_t* name, const std::wstring& text)
{
    const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(
        ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes),
        ERROR_SUCCESS);
}

void SetNumber(HKEY key, const wchar_t* name, DWORD number)
{
    EXPECT_EQ(::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                               sizeof(number)),
              ERROR_SUCCESS);
}

} // namespace

TcpPortSettings::TcpPortSettings(std::wstring portName, const TcpPortAddress& address,
                                 const std::wstring& monitor)
    : m_portName(std::move(portName))
    , m_keyPath(L"System\\CurrentControlSet\\Control\\Print\\Monitors\\" + monitor + L"\\Ports\\" +
                m_portName)
{
    UniqueRegKey key;
    EXPECT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, m_keyPath.c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    SetText(key.get(), L"HostName", address.hostName);
    SetText(key.get(), L"IPAddress", address.ipAddress);
    SetNumber(key.get(), L"PortNumber", address.portNumber);
    SetNumber(key.get(), L"Protocol", address.protocol);
}

TcpPortSettings::~TcpPortSettings()
{
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, m_keyPath.c_str());
}

void TcpPortSettings::RemoveValue(const wchar_t* valueName) const
{
    ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, m_keyPath.c_str(), valueName);
}

} // namespace testsupport
