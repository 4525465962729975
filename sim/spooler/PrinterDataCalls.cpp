// Printer data, kept in the printer's registry key as Windows keeps it; the names that a
// printer's port answers go to the port.
#include "PortMonitorLink.h"
#include "PrinterKey.h"
#include "SpoolerModel.h"

#include <winspool.h>

using namespace simspooler;

namespace
{

// The printer's name, or an empty text for a handle that names none.
std::wstring NameOfPrinter(HANDLE handle)
{
    Spooler& spooler = Spooler::Instance();
    const SpoolerLock lock(spooler.Lock());
    const Printer* printer = spooler.PrinterOf(handle);
    return printer != nullptr ? printer->name : std::wstring();
}

struct PrinterAndPort
{
    std::wstring printer;
    std::wstring port;
};

PrinterAndPort PrinterAndPortOf(HANDLE handle)
{
    Spooler& spooler = Spooler::Instance();
    const SpoolerLock lock(spooler.Lock());
    const Printer* printer = spooler.PrinterOf(handle);
    return printer != nullptr ? PrinterAndPort{printer->name, printer->port} : PrinterAndPort{};
}

// The ANSI form's value names, as the wide calls take them.
std::wstring WideName(const char* name)
{
    if (name == nullptr)
        return {};
    const int units = ::MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
    std::wstring wide(units > 0 ? static_cast<size_t>(units) : 1, L'\0');
    if (units > 0)
        ::MultiByteToWideChar(CP_ACP, 0, name, -1, wide.data(), units);
    wide.resize(wide.size() - 1);
    return wide;
}

// GetPrinterData reports its error as its result, and too small a buffer as ERROR_MORE_DATA.
DWORD ReadData(HANDLE handle, const wchar_t* keyName, const wchar_t* valueName, DWORD* type,
               BYTE* buffer, DWORD size, DWORD* needed)
{
    if (needed == nullptr)
        return ERROR_INVALID_PARAMETER;
    const std::wstring printer = NameOfPrinter(handle);
    if (printer.empty())
        return ERROR_INVALID_HANDLE;
    const UniqueRegKey key = OpenDataKey(printer, keyName, false);
    if (!key)
        return ERROR_FILE_NOT_FOUND;
    DWORD valueType = REG_NONE;
    DWORD valueSize = 0;
    LSTATUS status =
        ::RegQueryValueExW(key.get(), valueName, nullptr, &valueType, nullptr, &valueSize);
    if (status != ERROR_SUCCESS)
        return status;
    *needed = valueSize;
    if (type != nullptr)
        *type = valueType;
    if (buffer == nullptr || size < valueSize)
        return ERROR_MORE_DATA;
    return ::RegQueryValueExW(key.get(), valueName, nullptr, nullptr, buffer, &valueSize);
}

DWORD WriteData(HANDLE handle, const wchar_t* keyName, const wchar_t* valueName, DWORD type,
                const BYTE* data, DWORD size)
{
    const std::wstring printer = NameOfPrinter(handle);
    if (printer.empty())
        return ERROR_INVALID_HANDLE;
    const UniqueRegKey key = OpenDataKey(printer, keyName, true);
    if (!key)
        return ERROR_ACCESS_DENIED;
    return ::RegSetValueExW(key.get(), valueName, 0, type, data, size);
}

DWORD DeleteData(HANDLE handle, const wchar_t* keyName, const wchar_t* valueName)
{
    const std::wstring printer = NameOfPrinter(handle);
    if (printer.empty())
        return ERROR_INVALID_HANDLE;
    const UniqueRegKey key = OpenDataKey(printer, keyName, false);
    return key ? ::RegDeleteValueW(key.get(), valueName) : ERROR_FILE_NOT_FOUND;
}

// The Ex forms name a key of their own; an empty name is refused, as Windows refuses it.
bool IsKeyName(const wchar_t* keyName)
{
    return keyName != nullptr && *keyName != L'\0';
}

} // namespace

extern "C"
{

    DWORD WINAPI GetPrinterDataW(HANDLE handle, LPWSTR valueName, LPDWORD type, LPBYTE buffer,
                                 DWORD size, LPDWORD needed)
    {
        return ReadData(handle, nullptr, valueName, type, buffer, size, needed);
    }

    // Text values are not converted to ANSI: the callers here read binary data only.
    DWORD WINAPI GetPrinterDataA(HANDLE handle, LPSTR valueName, LPDWORD type, LPBYTE buffer,
                                 DWORD size, LPDWORD needed)
    {
        if (needed == nullptr)
            return ERROR_INVALID_PARAMETER;
        const std::wstring name = WideName(valueName);
        if (!IsPortDataName(name.c_str()))
            return ReadData(handle, nullptr, name.c_str(), type, buffer, size, needed);
        const PrinterAndPort printer = PrinterAndPortOf(handle);
        if (printer.printer.empty())
            return ERROR_INVALID_HANDLE;
        return AskPortForData(printer.printer, printer.port, name.c_str(), type, buffer, size,
                              needed);
    }

    DWORD WINAPI GetPrinterDataExW(HANDLE handle, LPCWSTR keyName, LPCWSTR valueName, LPDWORD type,
                                   LPBYTE buffer, DWORD size, LPDWORD needed)
    {
        if (!IsKeyName(keyName))
            return ERROR_INVALID_PARAMETER;
        return ReadData(handle, keyName, valueName, type, buffer, size, needed);
    }

    DWORD WINAPI SetPrinterDataW(HANDLE handle, LPWSTR valueName, DWORD type, LPBYTE data,
                                 DWORD size)
    {
        return WriteData(handle, nullptr, valueName, type, data, size);
    }

    DWORD WINAPI SetPrinterDataExW(HANDLE handle, LPCWSTR keyName, LPCWSTR valueName, DWORD type,
                                   LPBYTE data, DWORD size)
    {
        if (!IsKeyName(keyName))
            return ERROR_INVALID_PARAMETER;
        return WriteData(handle, keyName, valueName, type, data, size);
    }

    DWORD WINAPI DeletePrinterDataW(HANDLE handle, LPWSTR valueName)
    {
        return DeleteData(handle, nullptr, valueName);
    }

    DWORD WINAPI DeletePrinterDataExW(HANDLE handle, LPCWSTR keyName, LPCWSTR valueName)
    {
        if (!IsKeyName(keyName))
            return ERROR_INVALID_PARAMETER;
        return DeleteData(handle, keyName, valueName);
    }

} // extern "C"
