/*
 * Wraps the DLL's port and web exports so that a bench job is a chain of calls: construct a
 * BenchPort, test it, then StartDoc, Write, EndDoc and Close, with the destructor closing whatever
 * is still open. BareSend sends over a plain socket instead, bypassing the DLL. The exports are
 * held by reference, so the loaded module must outlive the objects here.
 */
#include "BenchPort.h"

#include <winsock2.h>

#include <algorithm>

namespace bench
{

BenchPort::BenchPort(const ModuleExports& exports, const BenchPrinter& printer, bool monitored)
    : m_exports(exports)
    , m_printerName(printer.Name())
{
    // The read entry has to go before openPort is given the table.
    if (!monitored)
        m_host.Remove(&MONITOR2::pfnReadPort);
    std::wstring portName = printer.PortName();
    // A failed open leaves null, which makes the bool operator false and Close a no-op.
    if (!m_exports.openPort(nullptr, m_host.MonitorHandle(), portName.data(), m_printerName.data(),
                            &m_port, m_host.Table()))
        m_port = nullptr;
}

BenchPort::~BenchPort()
{
    Close();
}

bool BenchPort::StartDoc(DWORD jobId)
{
    DOC_INFO_1W info{};
    info.pDocName = const_cast<wchar_t*>(L"Bench job");
    info.pDatatype = const_cast<wchar_t*>(L"RAW");
    return m_exports.startDocPort(m_port, m_printerName.data(), jobId, 1,
                                  reinterpret_cast<BYTE*>(&info)) != FALSE;
}

bool BenchPort::Write(const BYTE* data, size_t size, size_t writeBytes)
{
    // A write may take less than was offered, so the offset moves by what was written. With 150000
    // bytes and writeBytes 65536, full writes offer 65536, 65536 and 18928.
    size_t offset = 0;
    while (offset < size)
    {
        const auto piece = static_cast<DWORD>(std::min(writeBytes, size - offset));
        DWORD written = 0;
        if (!m_exports.writePort(m_port, const_cast<BYTE*>(data + offset), piece, &written))
            return false;
        offset += written;
    }
    return true;
}

bool BenchPort::EndDoc()
{
    return m_exports.endDocPort(m_port) != FALSE;
}

bool BenchPort::Close()
{
    // Closing twice counts as success. The destructor drops the result, so a caller that wants to
    // see a failed close must call this itself.
    if (m_port == nullptr)
        return true;
    const bool closed = m_exports.closePort(m_port) != FALSE;
    m_port = nullptr;
    return closed;
}

bool BareSend(uint16_t port, const BYTE* data, size_t size, size_t writeBytes, int repeat)
{
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool sent = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    for (int pass = 0; sent && pass < repeat; ++pass)
    {
        for (size_t offset = 0; sent && offset < size;)
        {
            const int piece = static_cast<int>(std::min(writeBytes, size - offset));
            const int count =
                ::send(socket, reinterpret_cast<const char*>(data + offset), piece, 0);
            sent = count > 0;
            offset += sent ? static_cast<size_t>(count) : 0;
        }
    }
    // Ending only the send direction lets the receiver read to the end. The recv loop then returns
    // once the receiver closes, so its reading falls within the time of this call.
    if (sent && ::shutdown(socket, SD_SEND) == 0)
    {
        char drain[1024];
        while (::recv(socket, drain, sizeof(drain), 0) > 0)
        {
        }
    }
    ::closesocket(socket);
    return sent;
}

WebServer::WebServer(const ModuleExports& exports)
    : m_exports(exports)
    , m_server(exports.web.initialize())
{
}

std::string WebServer::Exchange(const std::string& request) const
{
    BOOL persist = FALSE;
    int hostData = 0;
    const uint64_t response =
        m_exports.web.handleRequest(m_server, request.data(), static_cast<uint32_t>(request.size()),
                                    L"127.0.0.1", &hostData, &persist);
    if (response == 0)
        return {};
    std::string bytes(m_exports.web.getResponseLength(m_server, response), '\0');
    // A failed read yields an empty string too, and the handle is released either way.
    if (!bytes.empty() && !m_exports.web.getResponse(m_server, response, bytes.data(),
                                                     static_cast<uint32_t>(bytes.size())))
        bytes.clear();
    m_exports.web.releaseResponse(m_server, response);
    return bytes;
}

std::string ResponseBody(const std::string& response)
{
    const size_t headEnd = response.find("\r\n\r\n");
    // The 4 skips the blank line itself: in "HTTP/1.1 200 OK\r\n\r\nhi" the match is at 15 and the
    // body starts at 19.
    return headEnd == std::string::npos ? std::string() : response.substr(headEnd + 4);
}

std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    for (const wchar_t c : text)
        narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return narrow;
}

} // namespace bench
