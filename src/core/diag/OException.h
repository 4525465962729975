// The system's own exception: thrown by value and caught by const reference. Hardware faults
// inside an exception frame arrive as one of these, carrying the fault's EXCEPTION_POINTERS;
// library code throws it directly for its own failures (no pointers then).
#pragma once

#include <windows.h>

#include <memory>

// The Win32 error codes a frame reports; the headers of MinGW lack some of them.
namespace FaultCode
{
inline constexpr int NotEnoughMemory = 14;      // ERROR_NOT_ENOUGH_MEMORY
inline constexpr int InvalidAddress = 487;      // ERROR_INVALID_ADDRESS
inline constexpr int ArithmeticOverflow = 534;  // ERROR_ARITHMETIC_OVERFLOW
inline constexpr int StackOverflow = 1001;      // ERROR_STACK_OVERFLOW
inline constexpr int UnhandledException = 1359; // ERROR_INTERNAL_ERROR
inline constexpr int UnknownException = 1287;   // ERROR_UNIDENTIFIED_ERROR
} // namespace FaultCode

// The code of an exception raised through the stop record, in place of a Win32 error code.
inline constexpr int StopCode = -1;

class OException
{
public:
    // A null text takes the system's message for the code (for 1359 when the code is not
    // positive). With StopCode and pointers whose record names the stop record, function, file,
    // line and (when not empty) the text come from that record.
    OException(int code, const char* text, EXCEPTION_POINTERS* pointers);
    OException(const OException& other);
    OException& operator=(const OException& other);
    OException(OException&&) noexcept = default;
    OException& operator=(OException&&) noexcept = default;
    virtual ~OException();

    int GetCode() const noexcept { return m_code; }
    const char* GetText() const noexcept { return m_text.get(); }
    const char* GetStackText() const noexcept { return m_stackText.get(); }
    const char* GetFunction() const noexcept { return m_function.get(); }
    const char* GetFile() const noexcept { return m_file.get(); }
    int GetLine() const noexcept { return m_line; }
    // Valid only inside the catch clause of the frame that caught the exception.
    EXCEPTION_POINTERS* GetPointers() const noexcept { return m_pointers; }

    // The last-error value a frame hands to its caller for this exception.
    DWORD GetReportedCode() const noexcept;

private:
    using Text = std::unique_ptr<char[]>;
    static Text Copy(const char* text);
    static Text CopyOf(const Text& text) { return Copy(text.get()); }

    int m_code;
    Text m_text;
    Text m_stackText;
    Text m_function;
    Text m_file;
    int m_line = -1;
    EXCEPTION_POINTERS* m_pointers;
};

// A plain exception type that foreign code throws with a narrow text.
struct OStdException
{
    const char* text;
};

// Thrown as a pointer by code of the framework the family's drivers once shared; a frame
// reports it as an allocation failure and neither reads nor deletes the object.
class CMemoryException
{
};

// The process-wide record through which the system raises a stop of its own: the structured
// exception 1359 whose first parameter is the record's address.
struct OStopRecord
{
    static constexpr int NameSize = 260;
    static constexpr int TextSize = 1024;

    int line;
    char function[NameSize];
    char file[NameSize];
    char text[TextSize];
};

OStopRecord& GetStopRecord() noexcept;
