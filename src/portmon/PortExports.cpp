// The port calls of the host print monitor. Each is a few lines inside one frame: the port is
// resolved from its handle (and kept alive for the call), the call's entry is logged and traced,
// and the port does the work. Nothing leaves the frame but the result and the last error.
#include "core/diag/FaultGuard.h"
#include "core/diag/LastError.h"
#include "core/log/OEventLog.h"
#include "core/spooler/Printer.h"
#include "core/strings/OString.h"
#include "interface/VuzOvuInterface.h"
#include "portmon/PortContext.h"
#include "portmon/VuzOvuExceptionHandler.h"

#include <memory>

namespace
{

struct PortCall
{
    const char* name;
    const char* traceName; // the name in the developers' API trace
    uint32_t entryLevel;
};

constexpr PortCall OpenPortCall{"PMIE_OpenPortEx", "lmOpenPortEx2W", EventLogLevel::DetailInfoB};
constexpr PortCall StartDocCall{"PMIE_StartDocPort", "lmStartDocPortW", EventLogLevel::DetailInfoB};
constexpr PortCall WriteCall{"PMIE_WritePort", "lmWritePortW", EventLogLevel::DetailInfoC};
constexpr PortCall ReadCall{"PMIE_ReadPort", "lmReadPortW", EventLogLevel::DetailInfoC};
constexpr PortCall EndDocCall{"PMIE_EndDocPort", "lmEndDocPortW", EventLogLevel::DetailInfoB};
constexpr PortCall GetPrinterDataCall{"PMIE_GetPrinterDataFromPort", "lmGetPrinterDataFromPortW",
                                      EventLogLevel::DetailInfoC};
constexpr PortCall ClosePortCall{"PMIE_ClosePort", "lmClosePortW", EventLogLevel::DetailInfoB};

// The entry event carries the export's name, not this helper's.
void EnterPortCall(const PortCall& call, PortContext& context, const OString& text)
{
    const auto log = context.GetLog();
    if (EventLogText::IsEnabled(log, call.entryLevel))
        log->Log(OString(call.name) + ": " + text, call.entryLevel);
    if (context.GetDevelopmentOptions().LogsApiCalls())
        context.LogApiCall(call.traceName);
}

// A handle that names no open port fails the call before anything touches it.
template <typename Body>
BOOL RunPortCall(const PortCall& call, HANDLE port, Body&& body) noexcept
{
    const std::shared_ptr<PortContext> context = PortContext::FromHandle(port);
    if (!context)
    {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    VuzOvuExceptionHandler frame(call.name);
    frame.AttachPort(*context);
    return RunInExceptionFrame(frame, FALSE, [&] {
        EnterPortCall(call, *context, OString("Enter"));
        return body(*context);
    });
}

BOOL OpenPort(VuzOvuExceptionHandler& frame, std::shared_ptr<PortContext>& context,
              HANDLE monitorPort, LPWSTR portName, LPWSTR printerName, HANDLE* port,
              const MONITOR2& table)
{
    const OString port_ = SpoolerText(portName);
    const OString printer = SpoolerText(printerName);
    context = PortContext::CreatePortContext(port_);
    frame.AttachPort(*context);
    EnterPortCall(OpenPortCall, *context, "PortName: " + port_ + " PrinterName: " + printer);
    context->BindPrinter(printer);
    if (!context->OpenHostPort(monitorPort, portName, table))
    {
        PortContext::DeletePortContext(context.get());
        context.reset();
        ::SetLastError(ERROR_INVALID_PRINT_MONITOR);
        return FALSE;
    }
    *port = context->GetHandle();
    context->StartStatusMonitorThread();
    return TRUE;
}

// A port that faulted while it opened is taken out again; the host never learnt its handle.
void RemoveHalfOpenPort(VuzOvuExceptionHandler& frame, std::shared_ptr<PortContext>& context)
{
    const LastErrorPreserver keepFaultCode;
    RunInExceptionFrame(frame, FALSE, [&] {
        context->StopStatusMonitorThread();
        context->ClosePort();
        PortContext::DeletePortContext(context.get());
        context.reset();
        return TRUE;
    });
}

} // namespace

extern "C"
{

    // The host calls this once after loading the module; there is nothing to prepare.
    BOOL WINAPI PMIE_TarnvikPrintMonitorInitialize()
    {
        return TRUE;
    }

    BOOL WINAPI PMIE_OpenPortEx(HANDLE /*monitor*/, HANDLE monitorPort, LPWSTR portName,
                                LPWSTR printerName, HANDLE* port, MONITOR2* hostTable)
    {
        VuzOvuExceptionHandler frame(OpenPortCall.name);
        std::shared_ptr<PortContext> context;
        const BOOL opened = RunInExceptionFrame(frame, FALSE, [&] {
            return OpenPort(frame, context, monitorPort, portName, printerName, port, *hostTable);
        });
        if (!opened && context)
            RemoveHalfOpenPort(frame, context);
        return opened;
    }

    BOOL WINAPI PMIE_StartDocPort(HANDLE port, LPWSTR printerName, DWORD jobId, DWORD level,
                                  BYTE* docInfo)
    {
        return RunPortCall(StartDocCall, port, [&](PortContext& context) -> BOOL {
            return context.StartDocPort(SpoolerText(printerName), jobId, level, docInfo);
        });
    }

    BOOL WINAPI PMIE_WritePort(HANDLE port, BYTE* buffer, DWORD size, DWORD* written)
    {
        return RunPortCall(WriteCall, port, [&](PortContext& context) -> BOOL {
            context.InitializeConnection();
            // Without a way to the printer the count stays as it was and no error is set.
            const HostPort& host = context.GetHostPort();
            if (!(host.HasHandle() && host.writePort != nullptr) && !context.IsNetworkConnection())
                return FALSE;
            return context.Write(buffer, size, written);
        });
    }

    BOOL WINAPI PMIE_ReadPort(HANDLE port, BYTE* buffer, DWORD size, DWORD* read)
    {
        return RunPortCall(ReadCall, port, [&](PortContext& context) {
            return context.ReadPort(buffer, size, read);
        });
    }

    BOOL WINAPI PMIE_EndDocPort(HANDLE port)
    {
        return RunPortCall(EndDocCall, port, [&](PortContext& context) -> BOOL {
            context.EndDocPort();
            return TRUE;
        });
    }

    BOOL WINAPI PMIE_GetPrinterDataFromPort(HANDLE port, DWORD controlId, LPWSTR valueName,
                                            void* inBuffer, DWORD inSize, void* outBuffer,
                                            DWORD outSize, DWORD* returned)
    {
        const BOOL answered =
            RunPortCall(GetPrinterDataCall, port, [&](PortContext& context) -> BOOL {
                context.InitializeConnection();
                if (controlId == 0)
                    return context.GetPrinterDataFromPort(SpoolerText(valueName).GetNarrowText(),
                                                          outBuffer, outSize, returned);
                const HostPort& host = context.GetHostPort();
                if (!host.HasHandle() || host.getPrinterDataFromPort == nullptr)
                    return FALSE;
                return CallForeignCode([&] {
                    // The spooler's table types both buffers as wide text.
                    return host.getPrinterDataFromPort(
                        host.handle, controlId, valueName, static_cast<LPWSTR>(inBuffer), inSize,
                        static_cast<LPWSTR>(outBuffer), outSize, returned);
                });
            });
        // The host learns only that the request failed, whatever the cause.
        if (!answered)
            ::SetLastError(ERROR_INVALID_PARAMETER);
        return answered;
    }

    BOOL WINAPI PMIE_ClosePort(HANDLE port)
    {
        return RunPortCall(ClosePortCall, port, [&](PortContext& context) -> BOOL {
            context.StopStatusMonitorThread();
            context.ClosePort();
            PortContext::DeletePortContext(&context);
            return TRUE;
        });
    }

    void WINAPI PMIE_Shutdown(HANDLE /*monitor*/) {}

} // extern "C"
