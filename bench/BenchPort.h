// The host's side of the bench: a port opened through the exports as the host opens it, jobs
// printed on it as the spooler hands them over, and the same bytes sent by a bare socket loop
// for the baseline; the web server's side, a request handed in and its response read back.
#pragma once

#include "BenchSpooler.h"
#include "FormEncoding.h"
#include "ModuleExports.h"
#include "SimHostPort.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench
{

class BenchPort
{
public:
    // A monitored port gets the host's read entry point, and with it a status-monitor thread.
    BenchPort(const ModuleExports& exports, const BenchPrinter& printer, bool monitored);
    ~BenchPort();
    BenchPort(const BenchPort&) = delete;
    BenchPort& operator=(const BenchPort&) = delete;

    explicit operator bool() const noexcept { return m_port != nullptr; }

    bool StartDoc(DWORD jobId);
    // Offers the bytes in writes of at most writeBytes, each rest again as the spooler does.
    bool Write(const BYTE* data, size_t size, size_t writeBytes);
    bool EndDoc();
    bool Close();

private:
    const ModuleExports& m_exports;
    std::wstring m_printerName;
    sim::SimHostPort m_host;
    HANDLE m_port = nullptr;
};

// The baseline: connect, send the bytes in writes of at most writeBytes, and close gracefully,
// waiting for the printer's side to close in turn.
bool BareSend(uint16_t port, const BYTE* data, size_t size, size_t writeBytes, int repeat = 1);

class WebServer
{
public:
    explicit WebServer(const ModuleExports& exports);

    explicit operator bool() const noexcept { return m_server != 0; }
    // The whole response; empty when the request got no response handle.
    std::string Exchange(const std::string& request) const;

private:
    const ModuleExports& m_exports;
    uint64_t m_server = 0;
};

// The body of a response, behind its head.
std::string ResponseBody(const std::string& response);
std::string Narrow(const std::wstring& text);

} // namespace bench
