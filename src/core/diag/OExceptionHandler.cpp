#include "core/diag/OExceptionHandler.h"

#include "core/diag/OMiniDump.h"
#include "core/log/EventLogLevel.h"
#include "core/log/OEventLog.h"
#include "core/strings/OString.h"

#include <utility>

namespace
{

// Codes of the structured exceptions that the translator names.
namespace Exception
{
constexpr DWORD AccessViolation = 0xC0000005;
constexpr DWORD InPageError = 0xC0000006;
constexpr DWORD DatatypeMisalignment = 0x80000002;
constexpr DWORD IllegalInstruction = 0xC000001D;
constexpr DWORD FloatFirst = 0xC000008D; // denormal operand ...
constexpr DWORD FloatLast = 0xC0000093;  // ... underflow
constexpr DWORD IntegerDivideByZero = 0xC0000094;
constexpr DWORD IntegerOverflow = 0xC0000095;
constexpr DWORD StackOverflow = 0xC00000FD;
constexpr DWORD Stop = static_cast<DWORD>(FaultCode::UnhandledException);
} // namespace Exception

struct CodeRange
{
    DWORD first;
    DWORD last;
    StructuredExceptionMapping mapping;
};

constexpr CodeRange kTranslations[] = {
    {Exception::AccessViolation, Exception::AccessViolation, {FaultCode::InvalidAddress, nullptr}},
    {Exception::InPageError, Exception::InPageError, {FaultCode::InvalidAddress, nullptr}},
    {Exception::DatatypeMisalignment,
     Exception::DatatypeMisalignment,
     {FaultCode::InvalidAddress, nullptr}},
    {Exception::IllegalInstruction,
     Exception::IllegalInstruction,
     {FaultCode::UnhandledException, "Illegal instruction."}},
    {Exception::FloatFirst,
     Exception::FloatLast,
     {FaultCode::UnhandledException, "Floating point error."}},
    {Exception::IntegerDivideByZero,
     Exception::IntegerDivideByZero,
     {FaultCode::UnhandledException, "Division by zero."}},
    {Exception::IntegerOverflow,
     Exception::IntegerOverflow,
     {FaultCode::ArithmeticOverflow, nullptr}},
    {Exception::StackOverflow, Exception::StackOverflow, {FaultCode::StackOverflow, nullptr}},
};

bool IsStop(const EXCEPTION_RECORD& record)
{
    return record.ExceptionCode == Exception::Stop && record.NumberParameters >= 1 &&
           record.ExceptionInformation[0] == reinterpret_cast<ULONG_PTR>(&GetStopRecord());
}

// The part of the process's executable path after its last backslash: in the spooler that is
// the spooler's own file, not this module's.
OString ExecutableName()
{
    wchar_t path[MAX_PATH + 1] = {};
    ::GetModuleFileNameW(::GetModuleHandleW(nullptr), path, MAX_PATH);
    const wchar_t* slash = wcsrchr(path, L'\\');
    return OString(slash != nullptr ? slash + 1 : path);
}

std::string TrimmedText(const OException& e)
{
    if (e.GetText() == nullptr)
        return {};
    OString text(e.GetText());
    text.TrimWhitespace();
    return text.IsEmpty() ? std::string() : std::string(text.GetNarrowText());
}

std::string LocationLine(const OException& e)
{
    if (e.GetFunction() == nullptr)
        return {};
    return std::string("Function: ") + e.GetFunction() + " in " +
           (e.GetFile() != nullptr ? e.GetFile() : "") + " (" + std::to_string(e.GetLine()) +
           ")\r\n";
}

std::string CaughtIn(const char* name, const char* blank)
{
    return std::string("Caught in [") + name + "]" + blank + "\r\n";
}

void WriteToStandardError(const std::string& text)
{
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()),
                &written, nullptr);
}

void ShowMessageBox(const OException& e, const char* name)
{
    const OString caption = ExecutableName() + " Error";
    std::string text = "An unrecoverable error occurred, and execution cannot continue.\r\n\r\n";
    text += "Error: " + TrimmedText(e) + "\r\n" + LocationLine(e) + CaughtIn(name, "");
    if (e.GetStackText() != nullptr)
        text += std::string("\r\n") + e.GetStackText();
    ::MessageBoxA(nullptr, text.c_str(), caption.GetNarrowText(), MB_ICONERROR);
}

} // namespace

StructuredExceptionMapping MapStructuredException(const EXCEPTION_RECORD& record) noexcept
{
    if (IsStop(record))
        return {StopCode, nullptr};
    for (const CodeRange& range : kTranslations)
    {
        if (record.ExceptionCode >= range.first && record.ExceptionCode <= range.last)
            return range.mapping;
    }
    return {FaultCode::UnknownException, nullptr};
}

void TranslateStructuredException(unsigned int /*code*/, EXCEPTION_POINTERS* pointers)
{
    const StructuredExceptionMapping mapping = MapStructuredException(*pointers->ExceptionRecord);
    throw OException(mapping.code, mapping.text, pointers);
}

OExceptionHandler::OExceptionHandler(const char* name)
    : m_previousTranslator(SetFaultTranslator(&TranslateStructuredException))
    , m_name(name)
    , m_fault{}
{
    // The first frame finds the dump folder; the export's caller must not see its errors.
    const LastErrorPreserver keep;
    (void)OMiniDump::Instance();
}

OExceptionHandler::~OExceptionHandler()
{
    SetFaultTranslator(m_previousTranslator);
    ResetEventLog();
}

void OExceptionHandler::SetEventLog(std::shared_ptr<OEventLog> log) noexcept
{
    const LastErrorPreserver keep;
    m_log = std::move(log);
}

void OExceptionHandler::ResetEventLog() noexcept
{
    const LastErrorPreserver keep; // the log's release may purge its source
    m_log.reset();
}

void OExceptionHandler::HandleOutOfMemory()
{
    Handle(OException(FaultCode::NotEnoughMemory, nullptr, nullptr));
}

void OExceptionHandler::HandleStdException(const OStdException& e)
{
    Handle(OException(FaultCode::UnhandledException, e.text, nullptr));
}

void OExceptionHandler::HandleUnexpectedException(const char* text)
{
    Handle(OException(FaultCode::UnhandledException, text, nullptr));
}

std::string OExceptionHandler::EventLogText(const OException& e) const
{
    std::string text =
        "Error: " + TrimmedText(e) + " \r\n" + LocationLine(e) + CaughtIn(m_name, " ");
    if (e.GetStackText() != nullptr)
        text += std::string("\nStackTrace: \n\n") + e.GetStackText();
    return text;
}

std::string OExceptionHandler::StandardErrorText(const OException& e) const
{
    std::string text = "+++ ";
    text += ExecutableName().GetNarrowText();
    text += " exception: " + TrimmedText(e) + "\r\n" + LocationLine(e) + CaughtIn(m_name, "");
    if (e.GetStackText() != nullptr)
        text += e.GetStackText();
    return text;
}

void OExceptionHandler::Handle(const OException& e)
{
    if ((m_reportFlags & ExceptionReportFlags::StandardError) != 0)
        WriteToStandardError(StandardErrorText(e));
    if ((m_reportFlags & ExceptionReportFlags::MessageBox) != 0)
        ShowMessageBox(e, m_name);
    if ((m_reportFlags & ExceptionReportFlags::EventLog) != 0 && m_log &&
        m_log->IsEnabled(EventLogLevel::Error))
        m_log->Log(OString(EventLogText(e).c_str()), EventLogLevel::Error);
    if ((m_reportFlags & ExceptionReportFlags::LastErrorCode) != 0)
        ::SetLastError(e.GetReportedCode());
    if (e.GetPointers() != nullptr)
    {
        const LastErrorPreserver keep; // the dump's own calls leave their errors behind
        (void)OMiniDump::Instance().MiniDumpGenerate(e.GetPointers(), m_log);
    }
}
