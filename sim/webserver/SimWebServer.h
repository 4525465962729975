// The driver family's web server as the DLL meets it: it listens on 127.0.0.1 only, reads each
// HTTP request of a connection whole (the head up to its blank line, then as many body bytes as
// its Content-Length says), hands the raw bytes to WSIE_HandleServerRequest, writes back the
// response that WSIE_GetResponse gives, releases it, and keeps or closes the connection as the
// response says. It registers a restart routine, which makes it listen again, on the port that
// its printer's "ZARP Server Port" names when that is set.
#pragma once

#include "core/base/UniqueHandle.h"
#include "core/sync/OCriticalSection.h"
#include "interface/VuzOvuInterface.h"

#include <windows.h>
#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <thread>

namespace sim
{

class EventSocket;

// The web-server calls of a loaded DLL; an entry the module lacks stays null.
struct WebExports
{
    static WebExports Of(HMODULE module);
    bool AllFound() const;

    decltype(&WSIE_GetInterfaceVersionsSupported) getInterfaceVersions = nullptr;
    decltype(&WSIE_WebServerInitialize) initialize = nullptr;
    decltype(&WSIE_HandleServerRequest) handleRequest = nullptr;
    decltype(&WSIE_GetResponseLength) getResponseLength = nullptr;
    decltype(&WSIE_GetResponse) getResponse = nullptr;
    decltype(&WSIE_ReleaseResponse) releaseResponse = nullptr;
    decltype(&WSIE_SetZARPServerRestartRoutine) setRestartRoutine = nullptr;
};

class SimWebServer
{
public:
    // A request's head, and its body, may not grow beyond these; a connection that sends more
    // is closed unanswered.
    static constexpr size_t kMaxHeadBytes = size_t{64} * 1024;
    static constexpr size_t kMaxBodyBytes = size_t{16} * 1024 * 1024;

    // Listens on the port (0: one that the system picks) once the DLL has given it a server
    // handle of interface version 1. The printer is the one whose "ZARP Server Port" a restart
    // reads; without one a restart listens on the same port again. Only one server at a time
    // registers its restart routine: the routine takes no argument to tell servers apart.
    explicit SimWebServer(const WebExports& exports, uint16_t port = 0,
                          std::wstring printerName = {});
    ~SimWebServer();
    SimWebServer(const SimWebServer&) = delete;
    SimWebServer& operator=(const SimWebServer&) = delete;

    explicit operator bool() const noexcept { return Port() != 0; }
    uint16_t Port() const noexcept { return m_port.load(); }
    uint64_t ServerHandle() const noexcept { return m_server; }
    // Restarts that the DLL asked for, done or failed. The routine runs on the thread of the
    // request that asked for it, so a restart is done before that request's answer goes out.
    unsigned Restarts() const noexcept { return m_restarts.load(); }

private:
    struct Connection
    {
        SOCKET socket = INVALID_SOCKET;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    static void WINAPI RestartRoutine();
    void Restart();
    bool Listen(uint16_t port);
    uint16_t RestartPort() const;
    void Accept();
    void Serve(Connection& connection, const sockaddr_in& peer);
    // Answers one request; false when the connection is to close after it.
    bool Answer(EventSocket& socket, const std::string& request, const std::wstring& client);
    void ReapFinished();

    WebExports m_exports;
    std::wstring m_printerName;
    uint64_t m_server = 0;
    std::atomic<uint16_t> m_port{0};
    std::atomic<unsigned> m_restarts{0};
    UniqueKernelHandle m_stop; // set once, when the server stops
    WSAEVENT m_acceptEvent;    // of whichever listener is current

    OCriticalSection m_lock; // the listener and the connections
    SOCKET m_listener = INVALID_SOCKET;
    std::list<Connection> m_connections;
    std::thread m_acceptor;
};

} // namespace sim
