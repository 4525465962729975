// A printer's key in the registry, where Windows keeps its printer data and where the DLL reads
// that data without the spooler.
#pragma once

#include "core/base/UniqueHandle.h"

#include <windows.h>

#include <string>

namespace simspooler
{

// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Print\Printers\<name>
std::wstring PrinterKeyPath(const std::wstring& printerName);

// A new printer starts without data, whatever an earlier printer of its name left.
void RecreatePrinterKey(const std::wstring& printerName);
void RemovePrinterKey(const std::wstring& printerName);
// A renamed printer keeps its data under its new name.
bool MovePrinterKey(const std::wstring& oldName, const std::wstring& newName);

// The printer's PrinterDriverData key, or the subkey that an Ex call names.
UniqueRegKey OpenDataKey(const std::wstring& printerName, const wchar_t* keyName, bool create);

} // namespace simspooler
