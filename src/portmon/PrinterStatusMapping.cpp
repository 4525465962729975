#include "portmon/PrinterStatusMapping.h"

#include "status/StatusCode.h"

#include <winspool.h>

namespace
{

struct CodeRange
{
    uint32_t first;
    uint32_t last;
    DWORD value;
};

constexpr CodeRange JobStatusBits[] = {
    {1, 4, JOB_STATUS_PRINTING},
    {5, 5, JOB_STATUS_OFFLINE},
    {6, 8, JOB_STATUS_PRINTING},
    {10, 19, JOB_STATUS_PRINTING},
    {20, 20, JOB_STATUS_OFFLINE},
    {0x10001, 0x10001, JOB_STATUS_PAPEROUT},
    {0x10013, 0x10013, JOB_STATUS_PRINTING},
    {0x1001A, 0x1001B, JOB_STATUS_PRINTING},
};

constexpr CodeRange PrinterStatusBits[] = {
    {1, 1, 0},
    {2, 2, PRINTER_STATUS_PROCESSING},
    {3, 3, PRINTER_STATUS_PRINTING},
    {4, 4, PRINTER_STATUS_USER_INTERVENTION},
    {5, 5, PRINTER_STATUS_OFFLINE},
    {6, 6, PRINTER_STATUS_INITIALIZING},
    {7, 8, 0},
    {10, 11, 0},
    {12, 12, PRINTER_STATUS_BUSY},
    {13, 15, 0},
    {16, 18, PRINTER_STATUS_PRINTING},
    {19, 19, 0},
    {20, 20, PRINTER_STATUS_OFFLINE},
    {0x10001, 0x10001, PRINTER_STATUS_PAPER_OUT},
    {0x10003, 0x10003, PRINTER_STATUS_NO_TONER},
    {0x10011, 0x10011, PRINTER_STATUS_DOOR_OPEN},
    {0x10013, 0x10013, PRINTER_STATUS_WARMING_UP},
    {0x10020, 0x10020, PRINTER_STATUS_USER_INTERVENTION},
    {0x10021, 0x10021, PRINTER_STATUS_OUT_OF_MEMORY},
    {0x10031, 0x10031, PRINTER_STATUS_PAPER_JAM},
    {0x10042, 0x10042, PRINTER_STATUS_OUTPUT_BIN_FULL},
    {0x10059, 0x10059, PRINTER_STATUS_PAPER_JAM},
    {0x100A0, 0x100A2, PRINTER_STATUS_NOT_AVAILABLE},
    {0x20002, 0x20002, PRINTER_STATUS_TONER_LOW},
};

constexpr CodeRange Win32Errors[] = {
    {0x10001, 0x10001, ERROR_OUT_OF_PAPER}, {0x10011, 0x10011, ERROR_DEVICE_DOOR_OPEN},
    {0x10020, 0x10020, ERROR_BAD_COMMAND},  {0x100A0, 0x100A0, ERROR_IO_DEVICE},
    {0x100A1, 0x100A2, ERROR_TIMEOUT},      {0x40000, 0x40001, ERROR_INTERNAL_ERROR},
};

// A code that no entry names maps to the value for its severity: an error sets the fallback,
// anything else nothing.
template <size_t N>
DWORD Lookup(const CodeRange (&table)[N], uint32_t code, DWORD errorFallback)
{
    for (const CodeRange& range : table)
    {
        if (code >= range.first && code <= range.last)
            return range.value;
    }
    return GetStatusCodeSeverity(code) == StatusSeverity::Error ? errorFallback : 0;
}

template <size_t N>
DWORD CombinedBits(const CodeRange (&table)[N], const PrinterStatus& status, DWORD errorFallback)
{
    DWORD bits = 0;
    for (const unsigned long code : status.codes)
        bits |= Lookup(table, static_cast<uint32_t>(code), errorFallback);
    return bits;
}

// Status text, marker, user's comment: the marker lets the next publication find the user's
// part again, and a lone no-break space marks a comment that holds only a status text.
constexpr wchar_t NoBreakSpace = L'\u00A0';
constexpr std::wstring_view CommentMarker = L";\u00A0";

} // namespace

DWORD JobStatusBitsFor(const PrinterStatus& status)
{
    const DWORD bits = CombinedBits(JobStatusBits, status, JOB_STATUS_ERROR);
    return bits != 0 ? bits : JOB_STATUS_PRINTING;
}

DWORD PrinterStatusBitsFor(const PrinterStatus& status)
{
    return CombinedBits(PrinterStatusBits, status, PRINTER_STATUS_USER_INTERVENTION);
}

DWORD Win32ErrorFor(const PrinterStatus& status)
{
    if (status.codes.IsEmpty())
        return 0;
    return Lookup(Win32Errors, static_cast<uint32_t>(status.codes[0]), ERROR_NOT_READY);
}

std::wstring UserPartOfComment(std::wstring_view comment)
{
    const size_t marker = comment.find(CommentMarker);
    if (marker != std::wstring_view::npos)
        return std::wstring(comment.substr(marker + CommentMarker.size()));
    if (!comment.empty() && comment.back() == NoBreakSpace)
        return {};
    return std::wstring(comment);
}

std::wstring ComposeComment(const std::wstring& statusText, const std::wstring& userText)
{
    if (statusText.empty())
        return userText;
    if (userText.empty())
        return statusText + NoBreakSpace;
    return statusText + std::wstring(CommentMarker) + userText;
}
