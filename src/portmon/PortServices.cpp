// What the port offers its element handlers, its status-monitor thread and its TCP/IP
// connection: requests to the driver's modules (the protocol module when it carries the port,
// else the status module), the protocol module's set-up, the odometer, one cached setting, and
// the fields that an RFID log fills in the job logs.
#include "portmon/PortContext.h"

#include "core/log/OEventLog.h"
#include "core/registry/PrinterRegistry.h"
#include "core/spooler/Printer.h"
#include "core/sync/OSynchronizer.h"
#include "portmon/Odometer.h"
#include "portmon/connection/CustomPrinterInterface.h"
#include "status/StatusCode.h"
#include "status/joblog/JobLogger.h"

#include <memory>

namespace
{

// The status a smart-card request gets when no module can encode it.
constexpr uint32_t SmartCardUnsupported = 0x10070;

// An RFID log answer holds two characters per byte of the tag's log; no tag holds more than
// this, and the doubled size with its terminator stays far inside the 32-bit range.
constexpr DWORD MaxRfidLogSize = 0x100000;

} // namespace

void PortContext::EncodeSmartCard(const OString& reader, const OString& type, int32_t copies,
                                  const BYTE* content, uint32_t length)
{
    uint32_t result = SmartCardUnsupported;
    const auto copyCount = static_cast<DWORD>(copies);
    if (m_protocol.IsReady())
    {
        const OScopedLock lock(m_protocol.GetLock()); // the module stays loaded while it runs
        if (const auto answer = GetCustomPrinterInterface().EncodeSmartCard(
                reader.GetWideText(), type.GetWideText(), copyCount, content, length))
            result = *answer;
    }
    else if (const auto answer = m_monitorInterface.SmartCardRequest(
                 reader.GetWideText(), type.GetWideText(), copyCount, content, length))
    {
        result = *answer;
    }
    if (result == 0)
        return;
    // The card was not encoded: the labels that would carry it must not print.
    m_marks.SetOutputSuppressed();
    if (IsMonitoringOn())
        UpdateStatus(PrinterStatus(result));
}

uint32_t PortContext::CallInterfaceExtension(const char* command, const void* input, int32_t size,
                                             void* output)
{
    if (m_protocol.IsReady())
    {
        // Element handlers run on any thread: a port's close or the set-up for another printer
        // releases the module under this lock, so it cannot go while the call is in it.
        const OScopedLock lock(m_protocol.GetLock());
        return GetCustomPrinterInterface()
            .CallExtension(command, input, static_cast<DWORD>(size), output)
            .value_or(0);
    }
    return m_monitorInterface.ExtensionCall(command, input, size, output).value_or(0);
}

DWORD PortContext::GetDefaultTcpIpStatusPort()
{
    if (!m_statusPortLoaded)
    {
        PrinterRegistry registry(GetPrinterName());
        uint32_t value = 0;
        if (registry.QueryValue("Settings:Default TcpIp Status Port", &value, sizeof value) !=
            static_cast<int>(sizeof value))
            value = 0;
        m_statusPort = value;
        m_statusPortLoaded = true;
    }
    return m_statusPort;
}

void PortContext::InitializeCustomPrinterInterface(ProtocolSetUpWait wait)
{
    if (m_protocol.IsInitialised())
        return;
    const OString printerName = GetPrinterName();
    OScopedLock lock = wait == ProtocolSetUpWait::Wait
                           ? OScopedLock(m_protocol.GetLock())
                           : OScopedLock(m_protocol.GetLock(), TryToLock);
    if (!lock.IsHeld())
        return; // a module call under way; the next poll tries again
    if (m_protocol.IsInitialised())
        return; // another thread finished the set-up meanwhile
    LOG_AT(m_log, EventLogLevel::DetailInfo, "Initializing");
    CustomPrinterInterface& module = GetCustomPrinterInterface();
    const uint32_t result = module.Initialize(printerName, m_portName, m_connection);
    if (result != CustomPrinterInterface::Initialized)
    {
        LOG_ERROR(m_log, "Unable to initialize! result: %u", static_cast<unsigned>(result));
        return; // the next job start or poll tries again
    }
    m_protocol.MarkInitialised(module.GetCapabilities());
}

void PortContext::UpdatePageOdometer()
{
    Odometer& odometer = GetOdometer();
    odometer.AddPages(static_cast<uint32_t>(m_page.GetQuantity()), m_page.GetPitch());
    if (const Printer printer = Printer::Open(GetPrinterName(), PRINTER_ALL_ACCESS))
        odometer.Save(printer.Handle());
}

void PortContext::UpdateCleaningOdometer()
{
    const Printer printer = Printer::Open(GetPrinterName(), PRINTER_ALL_ACCESS);
    GetOdometer().UpdateCleaning(printer ? printer.Handle() : nullptr);
}

void PortContext::QueryRfidLog(const OString& type, DWORD size, bool write)
{
    // A size from the print stream; one whose doubled buffer cannot exist asks for nothing.
    if (size > MaxRfidLogSize)
    {
        LOG_WARNING(m_log, "RFID log size %u refused", static_cast<unsigned>(size));
        return;
    }
    const DWORD capacity = size * 2;
    // One spare byte keeps a full answer terminated.
    auto buffer = std::make_unique<char[]>(capacity + 1);
    if (CallInterfaceExtension(type.GetNarrowText(), nullptr, static_cast<int32_t>(capacity),
                               buffer.get()) == 0)
        return;
    GetJobLogger().SetPageValue(type, OString(buffer.get()), write);
}
