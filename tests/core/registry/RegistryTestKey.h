// A key of a test's own under HKEY_CURRENT_USER\Software\TarnvikTest, deleted with everything
// below it when the test ends.
#pragma once

#include "core/base/UniqueHandle.h"
#include "core/strings/OString.h"

#include <windows.h>

#include <string>

class RegistryTestKey
{
public:
    explicit RegistryTestKey(const wchar_t* area)
        : m_subkey(std::wstring(L"Software\\TarnvikTest\\") + area + L"-" +
                   std::to_wstring(::GetCurrentProcessId()) + L"-" +
                   std::to_wstring(::GetTickCount64()))
    {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, m_subkey.c_str());
    }
    RegistryTestKey(const RegistryTestKey&) = delete;
    RegistryTestKey& operator=(const RegistryTestKey&) = delete;
    ~RegistryTestKey() { ::RegDeleteTreeW(HKEY_CURRENT_USER, m_subkey.c_str()); }

    // The key as a rooted path of the path language, and as the registry API names it.
    OString Path() const
    {
        std::wstring path = L"1:" + m_subkey;
        for (wchar_t& c : path)
            c = c == L'\\' ? L'/' : c;
        return OString(path.c_str());
    }
    const std::wstring& Subkey() const { return m_subkey; }

    bool Exists(const std::wstring& below = L"") const
    {
        UniqueRegKey key;
        return ::RegOpenKeyExW(HKEY_CURRENT_USER, Below(below).c_str(), 0, KEY_READ, key.put()) ==
               ERROR_SUCCESS;
    }

    // The raw bytes of a value, read straight through the API; nothing when it is missing.
    bool ReadValue(const std::wstring& below, const wchar_t* name, std::wstring& data,
                   DWORD& type) const
    {
        wchar_t buffer[512] = {};
        DWORD size = sizeof(buffer) - sizeof(wchar_t);
        if (::RegGetValueW(HKEY_CURRENT_USER, Below(below).c_str(), name, RRF_RT_ANY | RRF_NOEXPAND,
                           &type, buffer, &size) != ERROR_SUCCESS)
            return false;
        data.assign(buffer, size / sizeof(wchar_t));
        return true;
    }

    std::wstring Below(const std::wstring& below) const
    {
        return below.empty() ? m_subkey : m_subkey + L"\\" + below;
    }

private:
    std::wstring m_subkey;
};
