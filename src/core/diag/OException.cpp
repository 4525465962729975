#include "core/diag/OException.h"

#include <cstring>

namespace
{

constexpr DWORD kMessageBufferSize = 1024;

bool NamesStopRecord(const EXCEPTION_POINTERS* pointers)
{
    if (pointers == nullptr || pointers->ExceptionRecord == nullptr)
        return false;
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    return record.NumberParameters >= 1 &&
           record.ExceptionInformation[0] == reinterpret_cast<ULONG_PTR>(&GetStopRecord());
}

} // namespace

OStopRecord& GetStopRecord() noexcept
{
    static OStopRecord record{};
    return record;
}

OException::OException(int code, const char* text, EXCEPTION_POINTERS* pointers)
    : m_code(code)
    , m_pointers(pointers)
{
    if (code == StopCode && NamesStopRecord(pointers))
    {
        const OStopRecord& stop = GetStopRecord();
        m_function = Copy(stop.function);
        m_file = Copy(stop.file);
        m_line = stop.line;
        if (stop.text[0] != '\0')
            text = stop.text;
    }
    if (text != nullptr)
    {
        m_text = Copy(text);
        return;
    }
    char message[kMessageBufferSize];
    const DWORD messageCode =
        code > 0 ? static_cast<DWORD>(code) : static_cast<DWORD>(FaultCode::UnhandledException);
    if (::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                         messageCode, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), message,
                         kMessageBufferSize, nullptr) != 0)
        m_text = Copy(message);
}

OException::OException(const OException& other)
    : m_code(other.m_code)
    , m_text(CopyOf(other.m_text))
    , m_stackText(CopyOf(other.m_stackText))
    , m_function(CopyOf(other.m_function))
    , m_file(CopyOf(other.m_file))
    , m_line(other.m_line)
    , m_pointers(other.m_pointers)
{
}

OException& OException::operator=(const OException& other)
{
    if (this != &other)
        *this = OException(other);
    return *this;
}

OException::~OException() = default;

DWORD OException::GetReportedCode() const noexcept
{
    return m_code > 0 ? static_cast<DWORD>(m_code)
                      : static_cast<DWORD>(FaultCode::UnhandledException);
}

OException::Text OException::Copy(const char* text)
{
    if (text == nullptr)
        return nullptr;
    const size_t size = std::strlen(text) + 1;
    Text copy(new char[size]);
    std::memcpy(copy.get(), text, size);
    return copy;
}
