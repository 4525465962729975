#include "zarp/elements/ZARP_Element_Network.h"

#include "core/log/OEventLog.h"
#include "core/spooler/Printer.h"
#include "core/spooler/PrinterInfo.h"
#include "core/strings/OStringArray.h"
#include "core/sync/OCriticalSection.h"
#include "portmon/ModuleEventLog.h"
#include "portmon/PortContext.h"
#include "portmon/connection/Connection.h"
#include "zarp/elements/ElementAttributes.h"
#include "zarp/web/ServerRestart.h"

#include <windows.h>
#include <winspool.h>

namespace
{

constexpr int32_t LowestTcpPort = 1;
constexpr int32_t HighestTcpPort = 65535;
constexpr wchar_t ServerPortValue[] = L"ZARP Server Port";

// Two restarts at once would write the printers in turns.
OCriticalSection g_networkLock;

enum class Action
{
    None,
    Start,
    Restart,
    Shutdown,
    Enumerate,
};

constexpr ZarpElement::NamedValue<Action> Actions[] = {
    {"start", Action::Start},
    {"restart", Action::Restart},
    {"shutdown", Action::Shutdown},
    {"enumerate", Action::Enumerate},
};

void AppendPrinterNames(ZARP_Buffer& content)
{
    OStringArray names;
    for (const PRINTER_INFO_2W& printer : EnumeratePrinters<PRINTER_INFO_2W>(PRINTER_ENUM_LOCAL))
        names.Add(SpoolerText(printer.pPrinterName));
    ZarpElement::AppendLines(content, names);
}

void ShutDown(PortContext& port)
{
    // A port whose connection is not made yet has no transfer to end.
    if (Connection* connection = port.GetConnection())
        connection->Abort();
}

} // namespace

bool ZARP_Element_Network::Handle(ZARP_Document* document, void* context)
{
    auto& port = *static_cast<PortContext*>(context);
    switch (ZarpElement::FindNamedValue(ZarpElement::Attribute(*document, "action", ""), Actions,
                                        Action::None))
    {
    case Action::Restart:
        if (const char* tcpPort = ZarpElement::Attribute(*document, "tcpPort", ""); *tcpPort)
        {
            const int32_t number = ZarpElement::DecimalValue(tcpPort);
            if (number >= LowestTcpPort && number <= HighestTcpPort)
                SetPrinterDataTcpPort(number);
            else
                LOG_ERROR(GetModuleEventLog(), "Invalid TCP port number %u",
                          static_cast<unsigned>(number));
        }
        // Whatever the port, the host's server is restarted, on this thread and without the
        // network lock.
        ServerRestart::Restart();
        break;
    case Action::Shutdown:
        ShutDown(port);
        break;
    case Action::Enumerate:
        AppendPrinterNames(document->GetCurrentBuffer());
        break;
    case Action::Start:
    case Action::None:
        break;
    }
    return true;
}

void ZARP_Element_Network::SetPrinterDataTcpPort(int32_t port)
{
    OScopedLock lock(g_networkLock);
    const auto log = GetModuleEventLog();
    auto value = static_cast<DWORD>(port);
    for (const PRINTER_INFO_4W& record : EnumeratePrinters<PRINTER_INFO_4W>(PRINTER_ENUM_LOCAL))
    {
        if (record.pPrinterName == nullptr || IsV3DispatcherDriver(record.pPrinterName) != 1)
            continue;
        const Printer printer = Printer::Open(OString(record.pPrinterName), PRINTER_ALL_ACCESS);
        if (!printer)
        {
            LOG_ERROR(log, "OpenPrinter failed with GetLastError = %u",
                      static_cast<unsigned>(::GetLastError()));
            continue;
        }
        const DWORD error =
            ::SetPrinterDataW(printer.Handle(), const_cast<wchar_t*>(ServerPortValue), REG_DWORD,
                              reinterpret_cast<BYTE*>(&value), sizeof value);
        if (error != ERROR_SUCCESS)
            LOG_ERROR(log, "SetPrinterDataW ZRAP Server Port failed with error code %u",
                      static_cast<unsigned>(error));
    }
}
