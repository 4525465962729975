#include "portmon/PortContext.h"

#include "core/io/FileVersionInfo.h"
#include "core/log/OEventLog.h"
#include "portmon/connection/Connection.h"

namespace
{

constexpr char ModuleFileName[] = "Tarnvik_V3_VuzOvu.dll";

// The "/state" element reports it; a module without its version block is broken, and the
// port does not open.
OString ReadModuleVersion()
{
    FileVersionInfo version{OString(ModuleFileName)};
    version.Load();
    return version.GetString(OString("ProductVersion"));
}

} // namespace

PortContext::PortContext(const OString& portName)
    : m_portName(portName)
    , m_moduleVersion(ReadModuleVersion())
    , m_log(MakePrinterPortEventLog(portName))
    , m_statusWindowLog(MakeOEventLog(OString(EventLogSource::StatusWindow)))
{
    ReadDevelopmentOptions();
    m_statusMonitor.SetPort(this);
    m_printDocument.SetDefaultHandler(&PortContext::HandleOutput, this);
    RegisterZARPHandlers(&m_printDocument);
    LOG_DETAIL(m_log, "");
}

PortContext::~PortContext()
{
    LOG_DETAIL(m_log, "");
    // The connections call back into the port; they go while all of it still stands.
    delete m_statusConnection.exchange(nullptr);
    delete m_connection.exchange(nullptr);
}

OString PortContext::GetPrinterName() const
{
    OScopedLock lock(m_nameLock);
    return m_printerName;
}

void PortContext::BindPrinter(const OString& printerName)
{
    OScopedLock lock(m_nameLock);
    SetPrinterNameEverywhere(printerName);
}

void PortContext::SetPrinterNameEverywhere(const OString& name)
{
    m_printerName = name;
    m_log->SetPrinterName(name);
    m_jobLogger.SetPrinterName(name);
    m_monitorInterface.SetPrinterName(name);
}

bool PortContext::ChangePrinterName(const OString& name)
{
    LOG_DETAIL(m_log, "new name = " + name);
    OScopedLock lock(m_nameLock);
    if (m_printerName.Compare(name) == 0)
        return false;
    SetPrinterNameEverywhere(name);
    m_protocol.ClearInitialised();
    m_settings.DropCachedRegistry();
    m_serialGenerator.reset();
    return true;
}

bool PortContext::RefreshDriverSettings(bool force)
{
    return m_settings.Refresh(GetPrinterName(), force);
}

bool PortContext::IsMonitoringOn()
{
    return GetDriverSettings().GetStatusMonitoringMode() != 0;
}

std::shared_ptr<ISerialGenerator> PortContext::GetSerialGenerator() const
{
    OScopedLock lock(m_nameLock);
    return m_serialGenerator;
}

std::shared_ptr<ISerialGenerator> PortContext::InstallSerialGenerator(
    std::shared_ptr<ISerialGenerator> generator, const OString& printerName)
{
    OScopedLock lock(m_nameLock);
    if (m_printerName.Compare(printerName) != 0)
        return generator;
    if (!m_serialGenerator)
        m_serialGenerator = std::move(generator);
    return m_serialGenerator;
}

bool PortContext::AnswerMonitoringEnabled(void* out, DWORD outSize, DWORD* returned)
{
    if (returned != nullptr)
        *returned = 1;
    if (out == nullptr || outSize < 1)
    {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    *static_cast<BYTE*>(out) = 1;
    return true;
}
