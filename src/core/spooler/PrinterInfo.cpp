/*
 * Builds snapshots of printers and keeps them in a map owned by the calling thread. Constructing a
 * PrinterInfo asks that cache, which copies a fresh entry, refreshes a stale one first, or lets
 * the new object read the spooler and stores a copy. A refresh reads the printer record and
 * settles the server, share and session names; the first one also reads the driver record and
 * derives codes and module names. The order of these steps matters, since later ones use fields
 * set by earlier ones. The name helpers work on text alone.
 */
#include "core/spooler/PrinterInfo.h"

#include "core/base/Clock.h"
#include "core/base/TlsSlot.h"
#include "core/spooler/Printer.h"

#include <cwchar>

namespace
{

constexpr uint64_t kCacheLifetimeMs = 1000;
constexpr wchar_t kDispatcherModule[] = L"Tarnvik_V3_PrintDispatcher";
constexpr char kConfigModulePrefix[] = "Tarnvik_ConfigModule_";
constexpr char kPrintModulePrefix[] = "Tarnvik_PrintModule_";
constexpr char kModuleExtension[] = ".dll";

// Printer data that a terminal session leaves on its client's redirected printers.
constexpr wchar_t kSessionIdValue[] = L"TSSessionID";
constexpr wchar_t kClientNameValue[] = L"ClientName";
constexpr wchar_t kClientPrinterValue[] = L"PrinterName";
constexpr wchar_t kDriverPackageValue[] = L"DriverPackage";
// 520 bytes, room for 260 UTF-16 units.
constexpr DWORD kSessionTextBytes = 0x208;
constexpr int kNoSession = -1;

// Taken when the module loads and given back when it unloads.
const TlsSlot g_cacheSlot;

bool IsStale(const PrinterInfo& info)
{
    // An age of exactly 1000 is still fresh, 1001 is stale. A refresh time of 0, meaning never
    // read, is stale as soon as the tick count passes 1000.
    return Clock::Ticks() - info.GetRefreshTime() > kCacheLifetimeMs;
}

// UTF-16 text of printer data, up to its first zero unit.
OString TextOfBytes(const std::vector<BYTE>& bytes)
{
    OString text;
    const auto* units = reinterpret_cast<const wchar_t*>(bytes.data());
    // The division drops an odd last byte, so 7 bytes give 3 units. The count also bounds wcsnlen,
    // because stored data need not end with a zero.
    const size_t count = bytes.size() / sizeof(wchar_t);
    text.AssignWideN(units, static_cast<int>(wcsnlen(units, count)));
    return text;
}

OString ReadSessionText(const Printer& printer, const wchar_t* valueName)
{
    // The buffer starts zeroed and the text is cut at its first zero, so the unused tail adds
    // nothing. A value too long for it counts as unreadable and gives an empty text.
    std::vector<BYTE> buffer(kSessionTextBytes);
    if (!printer.GetDataInto(valueName, buffer.data(), kSessionTextBytes))
        return {};
    return TextOfBytes(buffer);
}

OSVERSIONINFOW RunningVersion()
{
    OSVERSIONINFOW version{};
    // GetVersionExW fails unless the structure's size is set first. On failure the other fields
    // stay zero, and both platform tests below answer false.
    version.dwOSVersionInfoSize = sizeof(version);
    ::GetVersionExW(&version);
    return version;
}

bool IsNtPlatform()
{
    return RunningVersion().dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// Windows 2000 does not store the client's names as printer data; they are read from the
// printer's own name there.
bool IsWindows2000()
{
    const OSVERSIONINFOW version = RunningVersion();
    return version.dwMajorVersion == 5 && version.dwMinorVersion == 0;
}

OString ComputerName(const OString& fallback)
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(name, &size))
        return fallback;
    return OString(name);
}

// The entries of a list of zero-terminated names that ends with an empty one.
std::vector<OString> FileNamesOfList(const wchar_t* list)
{
    std::vector<OString> names;
    if (list == nullptr)
        return names;
    // The + 1 steps over each entry's terminator, onto the next entry or the empty one that ends
    // the list. "C:\d\a.dll" and "C:\d\b.dll" give "a.dll" and "b.dll".
    for (const wchar_t* entry = list; *entry != L'\0'; entry += wcslen(entry) + 1)
        names.push_back(RightOfLastBackslash(OString(entry)));
    return names;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Names

OString LeftOfLastBackslash(const OString& path)
{
    const int at = path.ReverseFindChar('\\');
    // Without a backslash the left part is empty and RightOfLastBackslash returns the whole text,
    // so a bare file name counts as a file without a folder.
    return at < 0 ? OString() : path.Left(at);
}

OString RightOfLastBackslash(const OString& path)
{
    const int at = path.ReverseFindChar('\\');
    return at < 0 ? path : path.Mid(at + 1);
}

namespace PrinterNames
{

OString LocalPrinterName(const OString& printerName)
{
    // The search starts at index 2 to pass the two leading backslashes. In "\\srv\laser" it finds
    // index 5, and the name starts at 6.
    const int at = printerName.FindChar('\\', 2);
    return at < 0 ? printerName : printerName.Mid(at + 1);
}

bool SplitSharePort(const OString& portName, OString& server, OString& share)
{
    // A port of another form returns before either output is touched; ResolveServerAndShare relies
    // on this to keep the share name it already has.
    if (!(portName.Left(2) == "\\\\"))
        return false;
    const int at = portName.FindChar('\\', 2);
    // A port with only a server part still succeeds, with an empty share.
    if (at < 0)
    {
        server = portName.Mid(2);
        share = OString();
        return true;
    }
    server = portName.Mid(2, at - 2);
    share = portName.Mid(at + 1);
    return true;
}

OString FamilyCode(const OString& dataFile)
{
    OString code = dataFile.Left(3);
    code.MakeLower();
    return code;
}

OString OemCode(const OString& dataFile)
{
    OString code = dataFile.Mid(3, 2);
    code.MakeLower();
    return code;
}

bool SplitSessionName(const OString& name, OString& clientPrinter, OString& client)
{
    // Searching from the end lets the printer's own name contain slashes. "A/B/PC1/2" has its last
    // two at 7 and 3, which gives printer "A/B" and client "PC1", the latter 7 - 3 - 1 = 3
    // characters long.
    const int last = name.ReverseFindChar('/');
    if (last < 0)
        return false;
    const int earlier = name.Left(last).ReverseFindChar('/');
    // -1 means there is no second slash, 0 that the printer part would be empty.
    if (earlier <= 0)
        return false;
    clientPrinter = name.Left(earlier);
    client = name.Mid(earlier + 1, last - earlier - 1);
    return true;
}

} // namespace PrinterNames

// ---------------------------------------------------------------------------------------------
// Spooler questions

bool GetDriverPackagePath(const OString& printerName, OString& path)
{
    const Printer printer = Printer::Open(printerName);
    // An empty value names no package: the driver is then a legacy one.
    const auto data = printer.GetData(kDriverPackageValue);
    // A printer that did not open also ends here, since GetData then returns nullopt. The path is
    // left unchanged when the answer is false.
    if (!data || data->bytes.empty())
        return false;
    path = TextOfBytes(data->bytes);
    return true;
}

bool HasDriverPackage(const OString& printerName)
{
    OString scratch;
    return GetDriverPackagePath(printerName, scratch);
}

int IsV3DispatcherDriver(const OString& printerName)
{
    const Printer printer = Printer::Open(printerName);
    const auto driver = printer.GetDriver<DRIVER_INFO_6W>();
    if (!driver)
        return -1;
    // The null test must come before wcsstr, which needs a valid string. The match is
    // case-sensitive and may lie anywhere in the path.
    return driver->pDriverPath != nullptr &&
                   wcsstr(driver->pDriverPath, kDispatcherModule) != nullptr
               ? 1
               : 0;
}

void SessionPrinterNames::LoadFromPrinter(const Printer& printer)
{
    const auto record = printer.GetPrinter<PRINTER_INFO_1W>();
    if (!record)
        return;
    if (!PrinterNames::SplitSessionName(SpoolerText(record->pName), clientPrinterName, clientName))
        return;
    // Storing the names lets later reads find them as printer data. The results are ignored: the
    // names are already in this object even if the printer refuses the write.
    printer.SetText(kClientPrinterValue, clientPrinterName);
    printer.SetText(kClientNameValue, clientName);
}

// ---------------------------------------------------------------------------------------------
// The snapshot

PrinterInfo::PrinterInfo(const OString& printerName)
    : m_printerName(printerName)
{
    Init();
}

void PrinterInfo::Init()
{
    // These resets matter when the cache has no entry, because Refresh then has to read both
    // records. When there is one, the whole object is overwritten by the cached copy.
    m_refreshTime = 0;
    m_driverRead = false;
    m_remote = false;
    m_devMode.clear();
    PrinterInfoCache::GetInstance().Get(*this);
}

void PrinterInfo::Refresh()
{
    {
        // The inner scope closes this handle before DeriveModuleNames opens the printer again to
        // ask for its driver package.
        const Printer printer = Printer::Open(m_printerName);
        if (printer)
        {
            ReadPrinterRecord(printer);
            if (!m_driverRead)
                ReadDriverRecord(printer);
        }
    }
    // The driver part counts as read even when the printer could not be opened, so that a
    // missing printer is not asked again for its driver on every refresh.
    if (!m_driverRead)
    {
        // The codes come first, because the module names are built from the family code.
        DeriveDriverCodes();
        DeriveModuleNames();
        m_driverRead = true;
    }
}

void PrinterInfo::ReadPrinterRecord(const Printer& printer)
{
    // A record that cannot be read leaves the whole snapshot as it was: deriving the names
    // again from stale fields would turn a local printer into a remote one.
    const auto record = printer.GetPrinter<PRINTER_INFO_2W>();
    // The refresh time is not advanced either, so the entry stays stale and the next lookup tries
    // again.
    if (!record)
        return;
    m_refreshTime = Clock::Ticks();
    m_printerName = SpoolerText(record->pPrinterName);
    m_serverName = SpoolerText(record->pServerName);
    m_shareName = SpoolerText(record->pShareName);
    m_portName = SpoolerText(record->pPortName);
    m_driverName = SpoolerText(record->pDriverName);
    m_comment = SpoolerText(record->pComment);
    m_location = SpoolerText(record->pLocation);
    m_printProcessor = SpoolerText(record->pPrintProcessor);
    m_attributes = record->Attributes;
    m_devMode.clear();
    if (const DEVMODEW* devMode = record->pDevMode)
    {
        const auto* bytes = reinterpret_cast<const BYTE*>(devMode);
        // The DEVMODEW lies in the record's buffer, which is freed on return, so its bytes are
        // copied. The driver's private data follows the public part: sizes of 220 and 500 make 720
        // bytes.
        m_devMode.assign(bytes, bytes + devMode->dmSize + devMode->dmDriverExtra);
    }

    // The session step comes last: it tests the m_remote set here and may replace both the server
    // name and the local printer name.
    ResolveServerAndShare();
    m_localPrinterName = PrinterNames::LocalPrinterName(m_printerName);
    ReadTerminalSession(printer);
}

// Three cases in order: a server name from the spooler, a port of the form "\\server\share", or
// this computer. "\\srv" is kept as "srv"; the port form also replaces the share name. If the
// computer's name cannot be read, the server name stays empty.
void PrinterInfo::ResolveServerAndShare()
{
    if (!m_serverName.IsEmpty())
    {
        m_serverName.TrimLeftChar('\\');
        m_remote = true;
    }
    else if (PrinterNames::SplitSharePort(m_portName, m_serverName, m_shareName))
    {
        m_remote = true;
    }
    else
    {
        m_serverName = ComputerName(m_serverName);
        m_remote = false;
    }
}

void PrinterInfo::ReadTerminalSession(const Printer& printer)
{
    // Setting m_remote at the end does not block the next refresh, because ResolveServerAndShare
    // decides it anew before this runs.
    if (m_remote || !IsNtPlatform())
        return;
    DWORD sessionId = 0;
    if (!printer.GetDataInto(kSessionIdValue, &sessionId, sizeof(sessionId)))
        return;
    SessionPrinterNames names;
    names.sessionId = static_cast<int>(sessionId);
    names.clientName = ReadSessionText(printer, kClientNameValue);
    names.clientPrinterName = ReadSessionText(printer, kClientPrinterValue);
    if ((names.clientName.IsEmpty() || names.clientPrinterName.IsEmpty()) && IsWindows2000())
        names.LoadFromPrinter(printer);
    // A stored 0xFFFFFFFF becomes -1 in the cast above and means no session, so the names just
    // read are dropped.
    if (names.sessionId == kNoSession)
        return;
    m_serverName = names.clientName;
    m_localPrinterName = names.clientPrinterName;
    m_terminalSession = true;
    m_remote = true;
}

void PrinterInfo::ReadDriverRecord(const Printer& printer)
{
    const auto driver = printer.GetDriver<DRIVER_INFO_6W>();
    // On failure the driver fields keep their values, and Refresh still goes on to derive the
    // codes and modules.
    if (!driver)
        return;
    const OString driverPath = SpoolerText(driver->pDriverPath);
    m_driverVersion = driver->cVersion;
    m_environment = SpoolerText(driver->pEnvironment);
    m_driverFilesDirectory = LeftOfLastBackslash(driverPath);
    m_driverFile = RightOfLastBackslash(driverPath);
    m_dataFile = RightOfLastBackslash(SpoolerText(driver->pDataFile));
    m_configFile = RightOfLastBackslash(SpoolerText(driver->pConfigFile));
    m_helpFile = RightOfLastBackslash(SpoolerText(driver->pHelpFile));
    m_monitorName = SpoolerText(driver->pMonitorName);
    m_manufacturer = SpoolerText(driver->pszMfgName);
    m_hardwareId = SpoolerText(driver->pszHardwareID);
    m_provider = SpoolerText(driver->pszProvider);
    m_dependentFiles = FileNamesOfList(driver->pDependentFiles);
}

void PrinterInfo::DeriveDriverCodes()
{
    if (m_dataFile.IsEmpty())
        return;
    m_familyCode = PrinterNames::FamilyCode(m_dataFile);
    m_oemCode = PrinterNames::OemCode(m_dataFile);
}

void PrinterInfo::DeriveModuleNames()
{
    m_configModuleName = OString();
    m_printModuleName = OString();
    m_legacy = true;
    // The :: is needed: inside the class the plain name finds the getter without parameters and
    // does not compile. Without a package the printer stays legacy and both module names stay
    // empty.
    if (!::GetDriverPackagePath(m_printerName, m_driverPackagePath))
        return;
    m_legacy = false;
    // The family code is kept in lower case but file names use upper case: "abc" puts "ABC"
    // between prefix and extension.
    OString code = m_familyCode;
    code.MakeUpper();
    m_configModuleName = OString(kConfigModulePrefix) + code + kModuleExtension;
    m_printModuleName = OString(kPrintModulePrefix) + code + kModuleExtension;
}

OString PrinterInfo::GetDriverDirectory() const
{
    return m_legacy ? m_driverFilesDirectory : m_driverPackagePath;
}

OString PrinterInfo::GetPrintModule() const
{
    return m_legacy ? m_driverFile : m_printModuleName;
}

OString PrinterInfo::GetConfigModule() const
{
    return m_legacy ? m_configFile : m_configModuleName;
}

const DEVMODEW* PrinterInfo::GetDevMode() const
{
    // The pointer leads into this object's own bytes and lasts only until the next refresh or
    // Init, or the object's end.
    return m_devMode.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(m_devMode.data());
}

bool PrinterInfo::IsBidiEnabled(const OString& printerName)
{
    if (const PrinterInfo* entry = PrinterInfoCache::GetInstance().Find(printerName))
        return entry->IsBidi();
    // The temporary's constructor also stores an entry in the cache, so the next question about
    // this printer is answered by Find.
    return PrinterInfo(printerName).IsBidi();
}

// ---------------------------------------------------------------------------------------------
// The cache

PrinterInfoCache& PrinterInfoCache::GetInstance()
{
    auto* cache = static_cast<PrinterInfoCache*>(g_cacheSlot.Get());
    if (cache == nullptr)
    {
        // Each thread creates its own cache on first use, so the map needs no lock.
        cache = new PrinterInfoCache;
        g_cacheSlot.Set(cache);
    }
    return *cache;
}

void ReleaseThreadPrinterInfoCache()
{
    // Frees the cache of the thread that calls it. Clearing the slot keeps a later GetInstance on
    // that thread from returning the deleted object; it creates a new one instead.
    delete static_cast<PrinterInfoCache*>(g_cacheSlot.Get());
    g_cacheSlot.Set(nullptr);
}

void PrinterInfoCache::Get(PrinterInfo& info)
{
    // The key is copied before the refresh, which may replace the printer name with the spooler's
    // form. The entry must stay under the name that callers ask for.
    const std::wstring key = info.GetPrinterName().GetWideText();
    if (const auto entry = m_entries.find(key); entry != m_entries.end())
    {
        if (IsStale(entry->second))
            entry->second.Refresh();
        info = entry->second;
        return;
    }
    info.Refresh();
    // A printer that could not be read is stored too; its refresh time of 0 makes later lookups
    // try again.
    m_entries.insert_or_assign(key, info);
}

const PrinterInfo* PrinterInfoCache::Find(const OString& printerName)
{
    const auto entry = m_entries.find(printerName.GetWideText());
    if (entry == m_entries.end())
        return nullptr;
    if (IsStale(entry->second))
        entry->second.Refresh();
    // Map entries do not move when others are added, so the pointer holds until the thread's cache
    // is released, though a later refresh changes what it shows.
    return &entry->second;
}
