/*
 * Opens printers by name and reads or writes what the spooler holds for them. The record queries
 * pass a lambda to one helper that probes for the size and then reads, so they share one result
 * for failure: an empty vector. Printer data has its own two-call read, because its function
 * returns the error code. A printer that did not open answers with an empty result or false
 * without calling the spooler.
 */
#include "core/spooler/Printer.h"

namespace
{

// A spooler query that fills a caller's buffer and reports the size it needs.
template <typename Query>
std::vector<BYTE> AskSizeThenRead(Query query)
{
    DWORD needed = 0;
    // With no buffer to fill, success means there is nothing to return, and an error other than
    // ERROR_INSUFFICIENT_BUFFER is a real failure.
    if (query(nullptr, 0, &needed) || ::GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
        return {};
    std::vector<BYTE> buffer(needed);
    // There is no third try: data that outgrows the buffer between the calls gives an empty
    // result.
    if (!query(buffer.data(), needed, &needed))
        return {};
    return buffer;
}

// OpenPrinterW of some spoolers hands back INVALID_HANDLE_VALUE with success.
bool IsUsablePrinterHandle(HANDLE handle)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

} // namespace

std::vector<BYTE> EnumeratePrinterBuffer(DWORD flags, DWORD level, DWORD& count)
{
    // The lambda writes count by reference; zeroing it first leaves 0 if the spooler fails before
    // setting it.
    count = 0;
    return AskSizeThenRead([&](BYTE* buffer, DWORD size, DWORD* needed) {
        return ::EnumPrintersW(flags, nullptr, level, buffer, size, needed, &count) != FALSE;
    });
}

Printer Printer::Open(const OString& printerName)
{
    return Open(printerName, PRINTER_ACCESS_USE);
}

Printer Printer::Open(const OString& printerName, ACCESS_MASK access)
{
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
    HANDLE handle = nullptr;
    if (!::OpenPrinterW(const_cast<wchar_t*>(printerName.GetWideText()), &handle, &defaults) ||
        !IsUsablePrinterHandle(handle))
        return Printer(nullptr);
    return Printer(handle);
}

std::vector<BYTE> Printer::QueryPrinter(DWORD level) const
{
    if (!m_handle)
        return {};
    return AskSizeThenRead([&](BYTE* buffer, DWORD size, DWORD* needed) {
        return ::GetPrinterW(m_handle.get(), level, buffer, size, needed) != FALSE;
    });
}

std::vector<BYTE> Printer::QueryDriver(DWORD level) const
{
    if (!m_handle)
        return {};
    return AskSizeThenRead([&](BYTE* buffer, DWORD size, DWORD* needed) {
        return ::GetPrinterDriverW(m_handle.get(), nullptr, level, buffer, size, needed) != FALSE;
    });
}

std::vector<BYTE> Printer::QueryJob(DWORD jobId, DWORD level) const
{
    if (!m_handle)
        return {};
    return AskSizeThenRead([&](BYTE* buffer, DWORD size, DWORD* needed) {
        return ::GetJobW(m_handle.get(), jobId, level, buffer, size, needed) != FALSE;
    });
}

std::optional<PrinterData> Printer::GetData(const wchar_t* valueName) const
{
    if (!m_handle)
        return std::nullopt;
    auto* name = const_cast<wchar_t*>(valueName);
    PrinterData data;
    DWORD needed = 0;
    // GetPrinterData returns its error instead of setting it, and asks for more room with
    // ERROR_MORE_DATA where the other queries use ERROR_INSUFFICIENT_BUFFER.
    const DWORD probe = ::GetPrinterDataW(m_handle.get(), name, &data.type, nullptr, 0, &needed);
    // Success without a buffer means the value has no bytes. The caller gets its type and an empty
    // vector, which is distinct from nullopt.
    if (probe == ERROR_SUCCESS)
        return data;
    if ((probe != ERROR_MORE_DATA && probe != ERROR_INSUFFICIENT_BUFFER) || needed == 0)
        return std::nullopt;
    data.bytes.resize(needed);
    if (::GetPrinterDataW(m_handle.get(), name, &data.type, data.bytes.data(), needed, &needed) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // The second call reports the size again; a value that shrank from 20 bytes to 12 loses the 8
    // unused ones here.
    data.bytes.resize(needed);
    return data;
}

bool Printer::GetDataInto(const wchar_t* valueName, void* buffer, DWORD size) const
{
    if (!m_handle)
        return false;
    DWORD type = REG_NONE;
    DWORD needed = 0;
    return ::GetPrinterDataW(m_handle.get(), const_cast<wchar_t*>(valueName), &type,
                             static_cast<BYTE*>(buffer), size, &needed) == ERROR_SUCCESS;
}

bool Printer::SetText(const wchar_t* valueName, const OString& text) const
{
    if (!m_handle)
        return false;
    const wchar_t* wide = text.GetWideText();
    // The size is in bytes and counts the terminator: a length of 3 gives (3 + 1) * 2 = 8.
    const auto bytes = static_cast<DWORD>((text.GetLength() + 1) * sizeof(wchar_t));
    return ::SetPrinterDataW(m_handle.get(), const_cast<wchar_t*>(valueName), REG_SZ,
                             reinterpret_cast<BYTE*>(const_cast<wchar_t*>(wide)),
                             bytes) == ERROR_SUCCESS;
}
