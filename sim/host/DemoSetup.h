// What the demo puts around the DLL before it prints, each removed again by its destructor: a
// folder of its own, the TCP/IP port's settings as the system's port monitor keeps them, and a
// printer on that port in the stand-in spooler with a CSV job log and one job in its queue. The
// demo's folder is also the printer's driver package: it holds the driver's configuration module,
// whose status interface lets the port watch the printer, and the status-text module. The bench
// sets its printers up on the same folder, port settings and driver.
#pragma once

#include "core/spooler/Printer.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace demo
{

class DemoFolder
{
public:
    DemoFolder();
    ~DemoFolder();
    DemoFolder(const DemoFolder&) = delete;
    DemoFolder& operator=(const DemoFolder&) = delete;

    const std::wstring& Path() const { return m_path; }
    std::wstring File(const wchar_t* name) const { return m_path + L"\\" + name; }
    std::string Read(const wchar_t* name) const;
    bool WriteEmpty(const wchar_t* name) const;

private:
    std::wstring m_path;
};

// The key of a raw TCP/IP port under the other port monitor's "Ports".
class TcpPortKey
{
public:
    TcpPortKey(const std::wstring& portName, uint16_t portNumber);
    ~TcpPortKey();
    TcpPortKey(const TcpPortKey&) = delete;
    TcpPortKey& operator=(const TcpPortKey&) = delete;

    explicit operator bool() const { return m_written; }

private:
    std::wstring m_keyPath;
    bool m_written = false;
};

// A printer driver whose package is the folder: it holds copies of the driver family's modules
// built beside the host, so that a port watches its printer through the status module. Removed
// again with the copies that the spooler made of its files.
class DemoDriver
{
public:
    DemoDriver(const DemoFolder& folder, std::wstring name);
    ~DemoDriver();
    DemoDriver(const DemoDriver&) = delete;
    DemoDriver& operator=(const DemoDriver&) = delete;

    explicit operator bool() const noexcept { return m_added; }
    const std::wstring& Name() const noexcept { return m_name; }

private:
    bool Add(const DemoFolder& folder);
    void RemoveCopies();

    std::wstring m_name;
    bool m_added = false;
};

class DemoPrinter
{
public:
    DemoPrinter(const DemoFolder& folder, const std::wstring& portName);
    ~DemoPrinter();
    DemoPrinter(const DemoPrinter&) = delete;
    DemoPrinter& operator=(const DemoPrinter&) = delete;

    explicit operator bool() const { return m_jobId != 0; }
    const std::wstring& Name() const { return m_name; }
    DWORD JobId() const { return m_jobId; }
    static const wchar_t* LogFileName() { return L"Jobs.csv"; }

private:
    bool AddPrinter(const std::wstring& portName);
    bool MarkDriverDataInitialized();
    bool SetDriverPackage(const DemoFolder& folder);
    bool WatchPrinter();
    bool DefineJobLog(const DemoFolder& folder);
    bool SetData(const std::wstring& key, const wchar_t* value, DWORD type, const void* data,
                 DWORD size);
    bool SetText(const std::wstring& key, const wchar_t* value, const std::wstring& text);
    bool SetNumber(const std::wstring& key, const wchar_t* value, DWORD number);
    bool SetFlag(const std::wstring& key, const wchar_t* value, BYTE flag);
    DWORD QueueJob(const wchar_t* documentName);

    std::wstring m_name;
    DemoDriver m_driver;
    Printer m_printer;
    DWORD m_jobId = 0;
};

} // namespace demo
