// The process's list of open ports. The list holds a shared reference to each port; a call that
// finds a port takes its own reference under the list's lock, so a port closed meanwhile lives on
// until that call is done with it.
#include "portmon/PortContext.h"

#include "core/spooler/Printer.h"
#include "core/spooler/PrinterInfo.h"
#include "core/sync/OSynchronizer.h"
#include "zarp/web/SpoolerRelay.h"

#include <winspool.h>

#include <algorithm>
#include <vector>

namespace
{

struct PortList
{
    OCriticalSection lock;
    std::vector<std::shared_ptr<PortContext>> contexts; // in the order the ports were opened
};

// Made on first use and never destroyed by the runtime: at process exit the other threads are
// gone mid-work, and destroying their ports then could wait for them for ever. The module entry
// empties it when the module is unloaded.
PortList& Ports()
{
    static PortList* const list = new PortList;
    return *list;
}

bool IsFirstPortWildcard(const OString& name)
{
    return name.Compare(OString("*")) == 0;
}

} // namespace

std::shared_ptr<PortContext> PortContext::CreatePortContext(const OString& portName)
{
    PortList& ports = Ports();
    OScopedLock lock(ports.lock);
    ports.contexts.push_back(std::make_shared<PortContext>(portName));
    return ports.contexts.back();
}

void PortContext::DeletePortContext(PortContext* context)
{
    std::shared_ptr<PortContext> removed;
    {
        PortList& ports = Ports();
        OScopedLock lock(ports.lock);
        const auto found = std::find_if(
            ports.contexts.begin(), ports.contexts.end(),
            [&](const std::shared_ptr<PortContext>& entry) { return entry.get() == context; });
        if (found == ports.contexts.end())
            return;
        removed = std::move(*found);
        ports.contexts.erase(found);
    }
    // Destroyed here unless a caller still holds it, outside the list's lock either way.
}

std::shared_ptr<PortContext> PortContext::FromHandle(HANDLE port)
{
    PortList& ports = Ports();
    OScopedLock lock(ports.lock);
    for (const auto& entry : ports.contexts)
    {
        if (entry->GetHandle() == port)
            return entry;
    }
    return nullptr;
}

std::shared_ptr<PortContext> PortContext::FindInListByPortName(const OString& portName)
{
    PortList& ports = Ports();
    OScopedLock lock(ports.lock);
    for (const auto& entry : ports.contexts)
    {
        if (IsFirstPortWildcard(portName) || portName.CompareNoCase(entry->GetPortName()) == 0)
            return entry;
    }
    return nullptr;
}

std::shared_ptr<PortContext> PortContext::FindByPrinterName(const OString& printerName)
{
    if (IsFirstPortWildcard(printerName))
        return FindInListByPortName(printerName);
    PrinterInfo info(printerName);
    info.Refresh();
    auto context = FindInListByPortName(info.GetPortName());
    if (!context)
    {
        // Only the relay's side effect counts: to answer it, the spooler opens the printer's
        // port, which adds the port to the list. It runs with no lock held, since the spooler
        // opens the port before it answers.
        StartNetworkThroughSpooler(printerName);
        context = FindInListByPortName(info.GetPortName());
    }
    if (context)
        context->ChangePrinterName(printerName);
    return context;
}

std::shared_ptr<PortContext> PortContext::FindByShareName(const OString& shareName)
{
    for (const PRINTER_INFO_2W& printer :
         EnumeratePrinters<PRINTER_INFO_2W>(PRINTER_ENUM_LOCAL | PRINTER_ENUM_SHARED))
    {
        if (printer.pShareName == nullptr ||
            shareName.CompareNoCase(OString(printer.pShareName)) != 0)
            continue;
        const OString printerName = SpoolerText(printer.pPrinterName);
        return printerName.IsEmpty() ? nullptr : FindByPrinterName(printerName);
    }
    return nullptr;
}

void PortContext::DestroyAll()
{
    std::vector<std::shared_ptr<PortContext>> contexts;
    {
        PortList& ports = Ports();
        OScopedLock lock(ports.lock);
        contexts.swap(ports.contexts);
    }
}
