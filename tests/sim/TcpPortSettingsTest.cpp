/*
 * Creates the registry key of a TCP/IP printer port, reads its values back through the Win32
 * registry calls and checks that the key is gone once the owning object has been destroyed.
 */
#include "support/TcpPortSettings.h"

#include <gmock/gmock.h>

namespace
{

using testsupport::TcpPortAddress;
using testsupport::TcpPortSettings;

TEST(TcpPortSettings, PortKeyHoldsTheAddressAsTheMonitorWritesItAndGoesAway)
{
    // Kept outside the inner scope because the path is still needed after the port object has
    // gone.
    std::wstring keyPath;
    {
        const TcpPortSettings port(L"IP_127.0.0.1_test",
                                   TcpPortAddress{L"", L"127.0.0.1", 6101, 2});
        keyPath = port.KeyPath();
        EXPECT_EQ(keyPath, L"System\\CurrentControlSet\\Control\\Print\\Monitors\\"
                           L"Standard TCP/IP Port\\Ports\\IP_127.0.0.1_test");
        wchar_t text[64] = {};
        DWORD size = sizeof(text);
        EXPECT_EQ(::RegGetValueW(HKEY_LOCAL_MACHINE, keyPath.c_str(), L"IPAddress", RRF_RT_REG_SZ,
                                 nullptr, text, &size),
                  ERROR_SUCCESS);
        EXPECT_STREQ(text, L"127.0.0.1");
        DWORD number = 0;
        // The string read left its own byte count here, 20 for nine characters and the terminator,
        // so the size has to be set to 4 again.
        size = sizeof(number);
        EXPECT_EQ(::RegGetValueW(HKEY_LOCAL_MACHINE, keyPath.c_str(), L"PortNumber",
                                 RRF_RT_REG_DWORD, nullptr, &number, &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(number, 6101U);
        port.RemoveValue(L"Protocol");
        EXPECT_EQ(::RegGetValueW(HKEY_LOCAL_MACHINE, keyPath.c_str(), L"Protocol", RRF_RT_ANY,
                                 nullptr, nullptr, nullptr),
                  ERROR_FILE_NOT_FOUND);
    }
    HKEY gone = nullptr;
    EXPECT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &gone),
              ERROR_FILE_NOT_FOUND);
}

} // namespace
