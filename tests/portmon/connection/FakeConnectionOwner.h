// A port as a connection sees it: the owner's answers are fields a test sets, and the host's
// port table is a set of functions that record every call.
#pragma once

#include "core/log/OEventLog.h"
#include "core/strings/ByteBuffer.h"
#include "core/strings/OString.h"
#include "portmon/HostPort.h"
#include "portmon/connection/ConnectionOwner.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace connectiontest
{

// What the host's port did, and what its control requests answer.
struct HostRecord
{
    struct ControlAnswer
    {
        BOOL result = FALSE;
        std::vector<BYTE> out;
    };
    struct ControlCall
    {
        DWORD code = 0;
        std::wstring valueName;
        std::vector<BYTE> in;
        DWORD outSize = 0;
    };

    std::mutex lock;
    std::vector<std::string> calls; // "StartDoc", "EndDoc", "Write", "Read", "SetTimeouts"
    std::wstring startDocPrinter;
    DWORD startDocJob = 0;
    std::vector<COMMTIMEOUTS> timeouts;
    std::vector<ControlCall> controls;
    std::map<DWORD, ControlAnswer> answers;
    BOOL result = TRUE;

    void Note(const char* call)
    {
        const std::lock_guard<std::mutex> hold(lock);
        calls.emplace_back(call);
    }
    std::vector<std::string> Calls()
    {
        const std::lock_guard<std::mutex> hold(lock);
        return calls;
    }
};

// The host functions are plain function pointers, so they record into one shared record.
inline HostRecord& Host()
{
    static HostRecord record;
    return record;
}

inline void ResetHost()
{
    HostRecord& host = Host();
    const std::lock_guard<std::mutex> hold(host.lock);
    host.calls.clear();
    host.startDocPrinter.clear();
    host.startDocJob = 0;
    host.timeouts.clear();
    host.controls.clear();
    host.answers.clear();
    host.result = TRUE;
}

inline BOOL WINAPI HostStartDoc(HANDLE, LPWSTR printer, DWORD jobId, DWORD, LPBYTE)
{
    {
        const std::lock_guard<std::mutex> hold(Host().lock);
        Host().startDocPrinter = printer;
        Host().startDocJob = jobId;
    }
    Host().Note("StartDoc");
    return Host().result;
}
inline BOOL WINAPI HostEndDoc(HANDLE)
{
    Host().Note("EndDoc");
    return Host().result;
}
inline BOOL WINAPI HostWrite(HANDLE, LPBYTE, DWORD size, LPDWORD written)
{
    Host().Note("Write");
    *written = size;
    return Host().result;
}
inline BOOL WINAPI HostRead(HANDLE, LPBYTE buffer, DWORD size, LPDWORD read)
{
    Host().Note("Read");
    *read = size > 0 ? 1 : 0;
    if (size > 0)
        buffer[0] = 'r';
    return Host().result;
}
inline BOOL WINAPI HostSetTimeouts(HANDLE, LPCOMMTIMEOUTS timeouts, DWORD)
{
    {
        const std::lock_guard<std::mutex> hold(Host().lock);
        Host().timeouts.push_back(*timeouts);
    }
    Host().Note("SetTimeouts");
    return Host().result;
}
inline BOOL WINAPI HostControl(HANDLE, DWORD code, LPWSTR valueName, LPWSTR in, DWORD inSize,
                               LPWSTR out, DWORD outSize, LPDWORD returned)
{
    HostRecord& host = Host();
    const std::lock_guard<std::mutex> hold(host.lock);
    HostRecord::ControlCall call;
    call.code = code;
    call.valueName = valueName != nullptr ? valueName : L"";
    const auto* inBytes = reinterpret_cast<const BYTE*>(in);
    call.in.assign(inBytes, inBytes + (in != nullptr ? inSize : 0));
    call.outSize = outSize;
    host.controls.push_back(call);
    const auto answer = host.answers.find(code);
    if (answer == host.answers.end())
        return FALSE;
    const DWORD count = std::min<DWORD>(outSize, static_cast<DWORD>(answer->second.out.size()));
    if (count > 0)
        std::memcpy(out, answer->second.out.data(), count);
    *returned = count;
    return answer->second.result;
}

inline HostPort FullHostPort()
{
    HostPort port;
    port.handle = reinterpret_cast<HANDLE>(0x1234);
    port.startDocPort = &HostStartDoc;
    port.endDocPort = &HostEndDoc;
    port.writePort = &HostWrite;
    port.readPort = &HostRead;
    port.setPortTimeOuts = &HostSetTimeouts;
    port.getPrinterDataFromPort = &HostControl;
    return port;
}

class FakeConnectionOwner : public ConnectionOwner
{
public:
    explicit FakeConnectionOwner(OString portName = OString("FAKE1:"),
                                 OString printerName = OString("Tarnvik Connection Test"))
        : m_portName(std::move(portName))
        , m_printerName(std::move(printerName))
    {
    }

    const HostPort& GetHostPort() const noexcept override { return host; }
    OString GetPrinterName() const override { return m_printerName; }
    OString GetPortName() const override { return m_portName; }
    std::shared_ptr<PrinterPortEventLog> GetLog() const override
    {
        return MakePrinterPortEventLog(m_portName);
    }
    bool IsJobCancelled() override
    {
        ++cancelChecks;
        return cancelled.load();
    }
    uint32_t GetSendWaitInterval() const noexcept override { return sendWaitUs; }
    int32_t GetSendTimeout() override { return sendTimeout; }
    int32_t GetResponseTimeout() override { return responseTimeout; }
    void HandleZARPRequest(const char* text, ByteBuffer& answer) override
    {
        zarpRequest = text;
        answer = ByteBuffer(zarpAnswer.data(), static_cast<uint32_t>(zarpAnswer.size()));
    }
    DWORD GetDefaultTcpIpStatusPort() override { return defaultStatusPort; }
    uint32_t GetStatusModuleCapabilities() const override { return capabilities; }
    bool GetStatusModulePort(uint32_t printPort, uint32_t& statusPort) override
    {
        if (!hasModuleStatusPort)
            return false;
        statusPort = printPort + moduleStatusPortOffset;
        return true;
    }

    void SetPortName(const OString& name) { m_portName = name; }
    void SetPrinterName(const OString& name) { m_printerName = name; }

    HostPort host = FullHostPort();
    std::atomic<bool> cancelled{false};
    std::atomic<int> cancelChecks{0};
    uint32_t sendWaitUs = 1000000;
    int32_t sendTimeout = 30000;
    int32_t responseTimeout = 20000;
    std::string zarpAnswer;
    std::string zarpRequest;
    DWORD defaultStatusPort = 0;
    uint32_t capabilities = 0;
    bool hasModuleStatusPort = false;
    uint32_t moduleStatusPortOffset = 0;

private:
    OString m_portName;
    OString m_printerName;
};

} // namespace connectiontest
