#include "portmon/connection/Connection_USB.h"

#include "core/diag/OSVersionInfo.h"
#include "core/spooler/Printer.h"
#include "portmon/connection/ConnectionOwner.h"
#include "portmon/connection/HostPortControl.h"

namespace
{

// Requests of the USB printing class driver.
constexpr DWORD kGet1284Id = 0x220034;        // IOCTL_USBPRINT_GET_1284_ID
constexpr DWORD kVendorSetCommand = 0x220038; // IOCTL_USBPRINT_VENDOR_SET_COMMAND
constexpr DWORD kVendorGetCommand = 0x22003C; // IOCTL_USBPRINT_VENDOR_GET_COMMAND
constexpr DWORD kSoftReset = 0x220040;        // IOCTL_USBPRINT_SOFT_RESET

// A vendor request is its request code and a 16-bit value.
constexpr DWORD kVendorRequestSize = 3;

// The class driver of Windows 2000 has no soft reset.
bool SoftResetSupported()
{
    const OSVersionInfo& os = GetOSVersionInfo();
    return os.majorVersion > 5 || (os.majorVersion == 5 && os.minorVersion >= 1);
}

// The offline switch is among the printer's attributes, which need full rights to read. A
// printer that we may not open is left alone; one that cannot be opened or read is not there.
bool IsPrinterOffline(const OString& printerName)
{
    const Printer printer = Printer::Open(printerName, PRINTER_ALL_ACCESS);
    if (!printer)
        return ::GetLastError() != ERROR_ACCESS_DENIED;
    const auto info = printer.GetPrinter<PRINTER_INFO_5W>();
    return !info || (info->Attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE) != 0;
}

} // namespace

uint32_t Connection_USB::Query(uint32_t code, const void* in, void* out, uint32_t outSize)
{
    const HostPort& host = Owner().GetHostPort();
    DWORD returned = 0;
    switch (code)
    {
    case ConnectionQuery::DeviceId:
        return SendHostControl(host, kGet1284Id, nullptr, nullptr, 0, out, outSize, &returned)
                   ? returned
                   : 0;
    case ConnectionQuery::UsbSoftReset:
        if (!SoftResetSupported())
            return 0;
        return SendHostControl(host, kSoftReset, nullptr, nullptr, 0, nullptr, 0, &returned) ? 1
                                                                                             : 0;
    case ConnectionQuery::UsbVendorGet:
        return SendHostControl(host, kVendorGetCommand, nullptr, in, kVendorRequestSize, out,
                               outSize, &returned)
                   ? returned
                   : 0;
    default:
        return Connection::Query(code, in, out, outSize);
    }
}

uint32_t Connection_USB::QueryEx(uint32_t code, const void* name, const void* in, uint32_t inSize,
                                 void* out, uint32_t outSize)
{
    if (code != ConnectionQuery::UsbVendorSet)
        return Query(code, in, out, outSize);
    DWORD returned = 0;
    return SendHostControl(Owner().GetHostPort(), kVendorSetCommand,
                           static_cast<const wchar_t*>(name), in, inSize, nullptr, 0, &returned)
               ? 1
               : 0;
}

uint32_t Connection_USB::GetStatus(uint32_t requested)
{
    if ((requested & ConnectionStatus::Offline) == 0)
        return 0;
    return IsPrinterOffline(Owner().GetPrinterName()) ? ConnectionStatus::Offline : 0;
}

void Connection_USB::GetDefaultTimeouts(COMMTIMEOUTS& timeouts)
{
    timeouts = COMMTIMEOUTS{200, 0, 1000, 0, 0};
}
