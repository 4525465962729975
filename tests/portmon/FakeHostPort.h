// A host print monitor's port table for tests of the port calls: it counts what the port asks
// of the host, and its open entry point can fail or fault.
#pragma once

#include <windows.h>
#include <winspool.h>

// After winspool.h, whose types it uses.
#include <winsplp.h>

#include <atomic>

namespace testsupport
{

class FakeHostPort
{
public:
    enum class OpenOutcome
    {
        Opens,
        Fails,
        Faults, // writes through a null pointer
    };

    static inline std::atomic<OpenOutcome> openOutcome{OpenOutcome::Opens};
    static inline std::atomic<int> opens{0};
    static inline std::atomic<int> closes{0};
    static inline std::atomic<int> endDocs{0};
    static inline const HANDLE Handle = reinterpret_cast<HANDLE>(0x5150);

    static void Reset()
    {
        openOutcome = OpenOutcome::Opens;
        opens = 0;
        closes = 0;
        endDocs = 0;
    }

    // The host's table; without a read entry point the port gets no status thread.
    static MONITOR2 Table(bool withRead)
    {
        MONITOR2 table{};
        table.cbSize = sizeof table;
        table.pfnOpenPort = &Open;
        table.pfnStartDocPort = &StartDoc;
        table.pfnWritePort = &Write;
        table.pfnReadPort = withRead ? &Read : nullptr;
        table.pfnEndDocPort = &EndDoc;
        table.pfnClosePort = &Close;
        return table;
    }

private:
    static BOOL WINAPI Open(HANDLE, LPWSTR, PHANDLE handle)
    {
        ++opens;
        if (openOutcome == OpenOutcome::Faults)
        {
            static int* volatile nowhere = nullptr;
            *nowhere = 1; // NOLINT(clang-analyzer-core.NullDereference): the fault under test
        }
        if (openOutcome == OpenOutcome::Fails)
            return FALSE;
        *handle = Handle;
        return TRUE;
    }
    static BOOL WINAPI StartDoc(HANDLE, LPWSTR, DWORD, DWORD, LPBYTE) { return TRUE; }
    static BOOL WINAPI Write(HANDLE, LPBYTE, DWORD size, LPDWORD written)
    {
        *written = size;
        return TRUE;
    }
    static BOOL WINAPI Read(HANDLE, LPBYTE, DWORD, LPDWORD read)
    {
        *read = 0;
        return TRUE;
    }
    static BOOL WINAPI EndDoc(HANDLE)
    {
        ++endDocs;
        return TRUE;
    }
    static BOOL WINAPI Close(HANDLE)
    {
        ++closes;
        return TRUE;
    }
};

} // namespace testsupport
