// The exception frame: no exception and no hardware fault may cross the module's exports, since
// whatever leaves them ends the print spooler. Every export and every thread procedure runs its
// body through RunInExceptionFrame with a handler on its stack:
//
//     BOOL WINAPI PMIE_EndDocPort(HANDLE port)
//     {
//         VuzOvuExceptionHandler frame("PMIE_EndDocPort");
//         frame.SetEventLog(context->GetLog());
//         return RunInExceptionFrame(frame, FALSE, [&] { return context->EndDocPort(); });
//     }
//
// The caught exception is reported to the frame's event log, its code becomes the thread's
// last error (which the host reads), a translated hardware fault is written to a mini dump, and
// the export returns its failure value.
#pragma once

#include "core/diag/FaultGuard.h"
#include "core/diag/LastError.h"
#include "core/diag/OException.h"

#include <windows.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>

class OEventLog;

// Where a frame reports; no frame of the system changes the default.
namespace ExceptionReportFlags
{
inline constexpr uint32_t EventLog = 1;
inline constexpr uint32_t MessageBox = 2;
inline constexpr uint32_t StandardError = 4;
inline constexpr uint32_t LastErrorCode = 8;
inline constexpr uint32_t Default = EventLog | LastErrorCode;
} // namespace ExceptionReportFlags

// The code and text that a structured exception becomes; a null text means the system's
// message for the code.
struct StructuredExceptionMapping
{
    int code;
    const char* text;
};
StructuredExceptionMapping MapStructuredException(const EXCEPTION_RECORD& record) noexcept;

// The translator that every frame installs: throws OException with the mapped code, the text
// and the pointers. It reads the code from the record, not from its first argument.
[[noreturn]] void TranslateStructuredException(unsigned int code, EXCEPTION_POINTERS* pointers);

class OExceptionHandler
{
public:
    explicit OExceptionHandler(const char* name);
    virtual ~OExceptionHandler();
    OExceptionHandler(const OExceptionHandler&) = delete;
    OExceptionHandler& operator=(const OExceptionHandler&) = delete;

    // Reports the exception (the port monitor's frame overrides it and calls it).
    virtual void Handle(const OException& e);

    void SetEventLog(std::shared_ptr<OEventLog> log) noexcept;
    void ResetEventLog() noexcept;

    // Reach Handle through the virtual call, so that an override runs.
    void HandleOutOfMemory();
    void HandleStdException(const OStdException& e);
    void HandleUnexpectedException(const char* text);

    const std::shared_ptr<OEventLog>& GetEventLog() const noexcept { return m_log; }

    // The texts of a report, as they go to the event log and to standard error.
    std::string EventLogText(const OException& e) const;
    std::string StandardErrorText(const OException& e) const;

private:
    template <typename Result, typename Body>
    friend Result RunInExceptionFrame(OExceptionHandler& frame, Result failure,
                                      Body&& body) noexcept;

    template <typename Body>
    void RunGuarded(Body&& body)
    {
        FaultGuard(m_fault).Run(body);
    }

    // A report that fails (no memory for its texts, a fault in a log) must not leave the frame
    // either; the caller still learns the code.
    template <typename Report>
    void ReportSafely(DWORD code, Report&& report) noexcept
    {
        try
        {
            RunGuarded(report);
        }
        catch (...)
        {
            if ((m_reportFlags & ExceptionReportFlags::LastErrorCode) != 0)
                ::SetLastError(code);
        }
    }

    FaultTranslator m_previousTranslator;
    const char* m_name;
    uint32_t m_reportFlags = ExceptionReportFlags::Default;
    std::shared_ptr<OEventLog> m_log;
    FaultCapture m_fault; // the fault that a translated OException's pointers name
};

// Runs the body inside the frame and returns its result, or the failure value when an exception
// or a hardware fault was caught and reported. Nothing leaves.
template <typename Result, typename Body>
Result RunInExceptionFrame(OExceptionHandler& frame, Result failure, Body&& body) noexcept
{
    Result result = failure;
    try
    {
        frame.RunGuarded([&] { result = body(); });
    }
    catch (const OException& e)
    {
        result = failure;
        frame.ReportSafely(e.GetReportedCode(), [&] { frame.Handle(e); });
    }
    catch (CMemoryException*)
    {
        result = failure;
        frame.ReportSafely(FaultCode::NotEnoughMemory, [&] { frame.HandleOutOfMemory(); });
    }
    catch (const std::bad_alloc&)
    {
        result = failure;
        frame.ReportSafely(FaultCode::NotEnoughMemory, [&] { frame.HandleOutOfMemory(); });
    }
    catch (const OStdException& e)
    {
        result = failure;
        frame.ReportSafely(FaultCode::UnhandledException, [&] { frame.HandleStdException(e); });
    }
    // Any other exception would end the spooler: it is reported as an internal error.
    catch (const std::exception& e)
    {
        result = failure;
        frame.ReportSafely(FaultCode::UnhandledException,
                           [&] { frame.HandleUnexpectedException(e.what()); });
    }
    catch (...)
    {
        result = failure;
        frame.ReportSafely(FaultCode::UnhandledException,
                           [&] { frame.HandleUnexpectedException(nullptr); });
    }
    frame.ResetEventLog();
    return result;
}
