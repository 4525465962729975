// The spooler's side of its port monitor: the ports it opened through it, each kept open until
// the monitor is replaced.
#pragma once

#include <windows.h>

#include <string>

namespace simspooler
{

// Whether the spooler passes a printer-data name to the printer's port rather than reading it
// from the printer's data.
bool IsPortDataName(const wchar_t* valueName) noexcept;

// GetPrinterData's answer for a name that the port answers, as its result code: the port of the
// printer is opened first when the spooler holds it not yet open.
DWORD AskPortForData(const std::wstring& printerName, const std::wstring& portName,
                     const wchar_t* valueName, DWORD* type, BYTE* buffer, DWORD size,
                     DWORD* needed);

} // namespace simspooler
