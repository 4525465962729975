// What a printer status means to the spooler: the printer's and the job's status bits, the Win32
// error that a failing port call hands back, and the printer comment that carries a status text
// in front of the user's own comment.
#pragma once

#include "status/PrinterStatus.h"

#include <windows.h>
#include <winspool.h>

#include <string>
#include <string_view>

// The job bits that a publication replaces; the others are the spooler's.
inline constexpr DWORD ReplacedJobStatusBits =
    JOB_STATUS_ERROR | JOB_STATUS_PRINTING | JOB_STATUS_OFFLINE | JOB_STATUS_PAPEROUT;

// The bits of all codes together; a status that gives none shows the job as printing.
DWORD JobStatusBitsFor(const PrinterStatus& status);
DWORD PrinterStatusBitsFor(const PrinterStatus& status);
// From the first code alone; 0 for a status without codes.
DWORD Win32ErrorFor(const PrinterStatus& status);

// The user's part of a comment that a publication may have written.
std::wstring UserPartOfComment(std::wstring_view comment);
// Status text, marker and user's comment; the status text alone ends with a no-break space.
std::wstring ComposeComment(const std::wstring& statusText, const std::wstring& userText);
