// What the bench puts into the stand-in spooler, each removed again by its destructor: one
// printer driver whose package holds the driver family's test modules (so that a port can watch
// its printer through the status module), and printers on raw TCP/IP ports that lead to the
// bench's sink, with the few settings that the figures vary.
#pragma once

#include "DemoSetup.h"
#include "core/spooler/Printer.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

namespace bench
{

// The bench's driver, whose package folder all its printers share.
class BenchDriver
{
public:
    BenchDriver();

    explicit operator bool() const noexcept { return static_cast<bool>(m_driver); }
    const std::wstring& Name() const noexcept { return m_driver.Name(); }
    const std::wstring& PackageFolder() const noexcept { return m_folder.Path(); }

private:
    demo::DemoFolder m_folder;
    demo::DemoDriver m_driver;
};

struct PrinterSettings
{
    DWORD monitoringMode = 0;
    DWORD pollingIntervalMs = 1000; // while a job runs and while none does
    DWORD delayedCloseMs = 0;       // 0: the socket closes at the end of each document
};

class BenchPrinter
{
public:
    BenchPrinter(const BenchDriver& driver, const std::wstring& name, uint16_t sinkPort,
                 const PrinterSettings& settings);
    ~BenchPrinter();
    BenchPrinter(const BenchPrinter&) = delete;
    BenchPrinter& operator=(const BenchPrinter&) = delete;

    explicit operator bool() const noexcept { return m_ready; }
    const std::wstring& Name() const noexcept { return m_name; }
    const std::wstring& PortName() const noexcept { return m_portName; }

    // A job in the queue as an application's print leaves it: the port reads and deletes it.
    DWORD QueueJob();
    bool SetText(const wchar_t* key, const wchar_t* value, const std::wstring& text);
    bool SetNumber(const wchar_t* key, const wchar_t* value, DWORD number);

private:
    bool SetData(const wchar_t* key, const wchar_t* value, DWORD type, const void* data,
                 DWORD size);
    bool Configure(const BenchDriver& driver, const PrinterSettings& settings);

    std::wstring m_name;
    std::wstring m_portName;
    std::unique_ptr<demo::TcpPortKey> m_portKey;
    Printer m_printer;
    bool m_ready = false;
};

} // namespace bench
