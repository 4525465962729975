// A snapshot of one printer as the spooler describes it: its printer and driver records, the
// names it is reached by, and the driver family's modules that belong to it. Reading the
// spooler is slow, so each thread keeps the snapshots it read in the last second.
#pragma once

#include "core/strings/OString.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Printer;

// PRINTER_ATTRIBUTE_ENABLE_BIDI: the printer answers on its port.
inline constexpr DWORD kPrinterAttributeBidi = 0x800;

class PrinterInfo
{
public:
    explicit PrinterInfo(const OString& printerName);

    // Fills the object from the calling thread's cache (or the spooler) again.
    void Init();
    // Reads the printer record again, and the driver record once per object.
    void Refresh();

    // The driver package's directory and modules, or the legacy driver's own files.
    OString GetDriverDirectory() const;
    OString GetPrintModule() const;
    OString GetConfigModule() const;

    // The bidirectional attribute of a printer, from the calling thread's cache.
    static bool IsBidiEnabled(const OString& printerName);

    const OString& GetServerName() const { return m_serverName; }
    const OString& GetPrinterName() const { return m_printerName; }
    const OString& GetShareName() const { return m_shareName; }
    const OString& GetPortName() const { return m_portName; }
    const OString& GetDriverName() const { return m_driverName; }
    const OString& GetComment() const { return m_comment; }
    const OString& GetLocation() const { return m_location; }
    // The printer's DEVMODEW, dmSize + dmDriverExtra bytes; null when it has none.
    const DEVMODEW* GetDevMode() const;
    const OString& GetPrintProcessor() const { return m_printProcessor; }
    DWORD GetAttributes() const { return m_attributes; }
    bool IsBidi() const { return (m_attributes & kPrinterAttributeBidi) != 0; }

    DWORD GetDriverVersion() const { return m_driverVersion; }
    const OString& GetEnvironment() const { return m_environment; }
    // The folder of the driver's files as the spooler installed them.
    const OString& GetDriverFilesDirectory() const { return m_driverFilesDirectory; }
    const OString& GetDriverFile() const { return m_driverFile; }
    const OString& GetDataFile() const { return m_dataFile; }
    const OString& GetConfigFile() const { return m_configFile; }
    const OString& GetHelpFile() const { return m_helpFile; }
    const std::vector<OString>& GetDependentFiles() const { return m_dependentFiles; }
    const OString& GetMonitorName() const { return m_monitorName; }
    const OString& GetManufacturer() const { return m_manufacturer; }
    const OString& GetHardwareId() const { return m_hardwareId; }
    const OString& GetProvider() const { return m_provider; }

    bool IsRemote() const { return m_remote; }
    const OString& GetFamilyCode() const { return m_familyCode; }
    const OString& GetOemCode() const { return m_oemCode; }
    bool IsTerminalSession() const { return m_terminalSession; }
    const OString& GetLocalPrinterName() const { return m_localPrinterName; }
    const OString& GetDriverPackagePath() const { return m_driverPackagePath; }
    bool IsLegacy() const { return m_legacy; }
    bool IsDriverRead() const { return m_driverRead; }
    // Tick of the last successful read of the printer record; 0 before.
    uint64_t GetRefreshTime() const { return m_refreshTime; }

private:
    void ReadPrinterRecord(const Printer& printer);
    void ResolveServerAndShare();
    void ReadTerminalSession(const Printer& printer);
    void ReadDriverRecord(const Printer& printer);
    void DeriveDriverCodes();
    void DeriveModuleNames();

    OString m_serverName;
    OString m_printerName;
    OString m_shareName;
    OString m_portName;
    OString m_driverName;
    OString m_comment;
    OString m_location;
    std::vector<BYTE> m_devMode;
    OString m_printProcessor;
    DWORD m_attributes = 0;
    DWORD m_driverVersion = 0;
    OString m_environment;
    OString m_driverFilesDirectory;
    OString m_driverFile;
    OString m_dataFile;
    OString m_configFile;
    OString m_helpFile;
    std::vector<OString> m_dependentFiles;
    OString m_monitorName;
    OString m_manufacturer;
    OString m_hardwareId;
    OString m_provider;
    bool m_remote = false;
    OString m_familyCode;
    OString m_oemCode;
    bool m_terminalSession = false;
    OString m_localPrinterName;
    OString m_driverPackagePath;
    OString m_configModuleName;
    OString m_printModuleName;
    bool m_legacy = false;
    bool m_driverRead = false;
    uint64_t m_refreshTime = 0;
};

// The names a terminal session's client gives its redirected printer.
struct SessionPrinterNames
{
    int sessionId = -1;
    OString clientPrinterName;
    OString clientName;

    // Takes both names from the printer's own name ("printer/client/session") and stores them
    // as the printer data "PrinterName" and "ClientName"; nothing when the name has no such form.
    void LoadFromPrinter(const Printer& printer);
};

// The calling thread's snapshots, each reused for a second. Reached through a thread-local-
// storage slot: thread_local objects with destructors are not reliable in a MinGW DLL, so the
// module entry frees a thread's cache on thread detach with ReleaseThreadPrinterInfoCache.
class PrinterInfoCache
{
public:
    static PrinterInfoCache& GetInstance();

    // Fills info, whose printer name is set, from the cache; reads the spooler when the entry
    // is missing or older than a second.
    void Get(PrinterInfo& info);
    // The entry of a printer, refreshed when it is older than a second; null when there is none.
    const PrinterInfo* Find(const OString& printerName);

private:
    std::map<std::wstring, PrinterInfo> m_entries;
};

void ReleaseThreadPrinterInfoCache();

// The spooler's small questions that need no snapshot.
bool GetDriverPackagePath(const OString& printerName, OString& path);
bool HasDriverPackage(const OString& printerName);
// 1 when the driver is the family's V3 print dispatcher, 0 when it is another, -1 when the
// printer or its driver cannot be read.
int IsV3DispatcherDriver(const OString& printerName);

OString LeftOfLastBackslash(const OString& path);
OString RightOfLastBackslash(const OString& path);

// How the snapshot derives names; public so that forms the spooler here cannot produce can be
// checked.
namespace PrinterNames
{
// "\\server\printer" gives "printer"; a name without a server part stays as it is.
OString LocalPrinterName(const OString& printerName);
// A port "\\server\share" gives both parts; false for any other port.
bool SplitSharePort(const OString& portName, OString& server, OString& share);
// Family code: the data file's first three characters; OEM code: its fourth and fifth; both
// in lower case.
OString FamilyCode(const OString& dataFile);
OString OemCode(const OString& dataFile);
// "printer/client/..." splits at the last two slashes; false unless both exist and the
// printer part is not empty.
bool SplitSessionName(const OString& name, OString& clientPrinter, OString& client);
} // namespace PrinterNames
