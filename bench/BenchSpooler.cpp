/*
 * Registers a printer with the spooler through winspool and writes the driver data and settings
 * that its port reads. The BenchDriver comes first, because each printer takes its name and
 * package folder. Every name carries the process id, so benches running at once don't collide. A
 * setup failure shows only in the printer's bool operator.
 */
#include "BenchSpooler.h"

#include <winspool.h>

namespace bench
{
namespace
{

constexpr wchar_t kStatusKey[] = L"Settings\\Status";
constexpr wchar_t kSettingsKey[] = L"Settings";

} // namespace

BenchDriver::BenchDriver()
    : m_driver(m_folder, L"Tarnvik Bench Driver " + std::to_wstring(::GetCurrentProcessId()))
{
}

BenchPrinter::BenchPrinter(const BenchDriver& driver, const std::wstring& name, uint16_t sinkPort,
                           const PrinterSettings& settings)
    : m_name(name + L" " + std::to_wstring(::GetCurrentProcessId()))
    , m_portName(L"IP_127.0.0.1_" + std::to_wstring(::GetCurrentProcessId()) + L"_" + name)
    , m_portKey(std::make_unique<demo::TcpPortKey>(m_portName, sinkPort))
    , m_printer(Printer::Adopt(nullptr))
{
    PRINTER_INFO_2W info{};
    info.pPrinterName = m_name.data();
    info.pPortName = m_portName.data();
    info.pDriverName = const_cast<wchar_t*>(driver.Name().c_str());
    info.pPrintProcessor = const_cast<wchar_t*>(L"WinPrint");
    info.pDatatype = const_cast<wchar_t*>(L"RAW");
    info.Attributes = PRINTER_ATTRIBUTE_ENABLE_BIDI;
    m_printer = Printer::Adopt(::AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info)));
    // The order matters: Configure needs an open printer handle, so it runs only when both earlier
    // steps worked.
    m_ready = *m_portKey && m_printer && Configure(driver, settings);
}

BenchPrinter::~BenchPrinter()
{
    // This runs before the members are destroyed, so the printer is gone before its port key.
    if (m_printer)
        ::DeletePrinter(m_printer.Handle());
}

// Stops at the first value that can't be written, which leaves the printer not ready.
bool BenchPrinter::Configure(const BenchDriver& driver, const PrinterSettings& settings)
{
    const BYTE initialized = 1;
    // A port opened before the driver has written its data waits for them for half a minute.
    return SetData(L"PrinterDriverData", L"Driver Data Initialized", REG_BINARY, &initialized,
                   sizeof(initialized)) &&
           SetText(L"PrinterDriverData", L"DriverPackage", driver.PackageFolder()) &&
           SetNumber(kStatusKey, L"Status Monitoring Mode", settings.monitoringMode) &&
           SetNumber(kStatusKey, L"Active Polling Interval", settings.pollingIntervalMs) &&
           SetNumber(kStatusKey, L"Idle Polling Interval", settings.pollingIntervalMs) &&
           SetNumber(kSettingsKey, L"TCP Port Delayed Close Period", settings.delayedCloseMs);
}

// The job holds no data; only its id is of use, to be passed on to a port's StartDoc. 0 means that
// the spooler refused it.
DWORD BenchPrinter::QueueJob()
{
    DOC_INFO_1W document{};
    document.pDocName = const_cast<wchar_t*>(L"Bench job");
    document.pDatatype = const_cast<wchar_t*>(L"RAW");
    const DWORD jobId =
        ::StartDocPrinterW(m_printer.Handle(), 1, reinterpret_cast<BYTE*>(&document));
    if (jobId != 0)
        ::EndDocPrinter(m_printer.Handle());
    return jobId;
}

bool BenchPrinter::SetData(const wchar_t* key, const wchar_t* value, DWORD type, const void* data,
                           DWORD size)
{
    return ::SetPrinterDataExW(m_printer.Handle(), key, value, type,
                               static_cast<BYTE*>(const_cast<void*>(data)), size) == ERROR_SUCCESS;
}

bool BenchPrinter::SetText(const wchar_t* key, const wchar_t* value, const std::wstring& text)
{
    // The size is in bytes and includes the terminator, as REG_SZ expects: "ab" takes 6.
    return SetData(key, value, REG_SZ, text.c_str(),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

bool BenchPrinter::SetNumber(const wchar_t* key, const wchar_t* value, DWORD number)
{
    return SetData(key, value, REG_DWORD, &number, sizeof(number));
}

} // namespace bench
