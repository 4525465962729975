// The host print monitor's own port (USB, COM, LPT or another maker's port) as the DLL meets it
// through the host's MONITOR2 table: writes go to a byte sink that can take part of each write,
// take nothing for a while, or fail; reads return bytes queued beforehand and the answers of the
// printer behind the port to the commands it was written; every call is recorded with its
// arguments, in order.
#pragma once

#include "SimPrinterEngine.h"
#include "core/base/UniqueHandle.h"
#include "core/sync/OCriticalSection.h"
#include "core/sync/OSynchronizer.h"

#include <windows.h>
#include <winspool.h>

// After winspool.h, whose types it uses.
#include <winsplp.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace sim
{

struct HostPortCall
{
    std::string name;        // the entry point without its "pfn" prefix, e.g. "WritePort"
    std::wstring text;       // the port, printer or value name that came with the call
    DWORD number = 0;        // job id, control code, or the size asked for
    std::vector<BYTE> bytes; // written bytes, or the input of a control code
    COMMTIMEOUTS timeouts{}; // of SetPortTimeOuts
};

enum class WriteMode
{
    TakeAll,
    Cut,   // takes a seeded share of each write, at least one byte
    Stall, // takes nothing and reports success, as a port whose printer is busy
    Fail,  // fails with the error given
};

class SimHostPort
{
public:
    SimHostPort();

    // The table to hand to PMIE_OpenPortEx with MonitorHandle() as hMonitorPort.
    MONITOR2* Table() noexcept { return &m_table; }
    HANDLE MonitorHandle() noexcept { return this; }

    // A host without this entry point, e.g. &MONITOR2::pfnReadPort.
    template <typename EntryPoint>
    void Remove(EntryPoint MONITOR2::*entry) noexcept
    {
        m_table.*entry = nullptr;
    }

    void FailOpen(DWORD error);
    void SetWriteMode(WriteMode mode, DWORD failError = ERROR_GEN_FAILURE, uint32_t cutSeed = 1);
    void QueueRead(const std::vector<BYTE>& bytes);
    // What GetPrinterDataFromPort answers for a control code; unknown codes fail.
    void AnswerControl(DWORD controlCode, const std::vector<BYTE>& answer);

    // The printer behind the port, under the port's lock: its state for the tests to set.
    template <typename Use>
    auto WithPrinter(Use&& use)
    {
        const OScopedLock lock(m_lock);
        return use(m_engine);
    }

    // The print data written, without the status requests and queries among them.
    std::vector<BYTE> Written() const;
    std::vector<HostPortCall> Calls() const;
    std::vector<std::string> CallNames() const;
    size_t CountOf(const char* name) const;
    // Waits until the named entry point has been called count times in all.
    bool WaitForCalls(const char* name, size_t count, DWORD timeoutMs) const;

private:
    static SimHostPort* Of(HANDLE handle) noexcept { return static_cast<SimHostPort*>(handle); }

    static BOOL WINAPI OpenPort(HANDLE monitor, LPWSTR portName, PHANDLE port);
    static BOOL WINAPI StartDocPort(HANDLE port, LPWSTR printerName, DWORD jobId, DWORD level,
                                    LPBYTE docInfo);
    static BOOL WINAPI WritePort(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD written);
    static BOOL WINAPI ReadPort(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD read);
    static BOOL WINAPI EndDocPort(HANDLE port);
    static BOOL WINAPI ClosePort(HANDLE port);
    static BOOL WINAPI SetPortTimeOuts(HANDLE port, LPCOMMTIMEOUTS timeouts, DWORD reserved);
    static BOOL WINAPI GetPrinterDataFromPort(HANDLE port, DWORD controlCode, LPWSTR valueName,
                                              LPWSTR inBuffer, DWORD inSize, LPWSTR outBuffer,
                                              DWORD outSize, LPDWORD returned);

    void Record(HostPortCall call);
    BOOL Write(const BYTE* buffer, DWORD size, DWORD* written);
    BOOL Read(BYTE* buffer, DWORD size, DWORD* read);
    BOOL Control(DWORD controlCode, BYTE* out, DWORD outSize, DWORD* returned);

    MONITOR2 m_table{};
    mutable OCriticalSection m_lock;
    UniqueKernelHandle m_called; // set after every recorded call
    std::vector<HostPortCall> m_calls;
    std::vector<BYTE> m_written;
    std::vector<BYTE> m_toRead;
    std::map<DWORD, std::vector<BYTE>> m_answers;
    DWORD m_openError = 0;
    WriteMode m_writeMode = WriteMode::TakeAll;
    DWORD m_writeError = ERROR_GEN_FAILURE;
    std::minstd_rand m_cut;
    SimPrinterEngine m_engine;
};

} // namespace sim
