// What a connection needs of the port that owns it. The port context implements it; tests of
// the connections use a small stand-in. A connection never owns its owner and never reaches
// into the owner's fields.
#pragma once

#include "core/strings/ByteBuffer.h"
#include "core/strings/OString.h"
#include "portmon/HostPort.h"

#include <windows.h>

#include <cstdint>
#include <memory>

class PrinterPortEventLog;

class ConnectionOwner
{
public:
    virtual const HostPort& GetHostPort() const noexcept = 0;
    // Copies taken under the owner's name lock.
    virtual OString GetPrinterName() const = 0;
    virtual OString GetPortName() const = 0;
    virtual std::shared_ptr<PrinterPortEventLog> GetLog() const = 0;

    // Whether the port's current spooler job is being deleted; asks the spooler at most once
    // per tick value.
    virtual bool IsJobCancelled() = 0;
    // Microseconds that a socket write waits for room before it asks IsJobCancelled.
    virtual uint32_t GetSendWaitInterval() const noexcept = 0;
    // The status monitor's send and response time-outs in ms (queries 401 and 402).
    virtual int32_t GetSendTimeout() = 0;
    virtual int32_t GetResponseTimeout() = 0;

    // Runs a ZARP request for the port (query 301); the answer is appended to the buffer.
    // An exception of an element handler passes to the caller.
    virtual void HandleZARPRequest(const char* text, ByteBuffer& answer) = 0;

    // The cached printer setting "Settings:Default TcpIp Status Port" (0 when not set).
    virtual DWORD GetDefaultTcpIpStatusPort() = 0;
    // The status module's capability word 0 (0 while no module is loaded).
    virtual uint32_t GetStatusModuleCapabilities() const = 0;
    // The status module's own status port for a print port; false when the module has no
    // such entry.
    virtual bool GetStatusModulePort(uint32_t printPort, uint32_t& statusPort) = 0;

protected:
    ConnectionOwner() = default;
    ConnectionOwner(const ConnectionOwner&) = default;
    ConnectionOwner& operator=(const ConnectionOwner&) = default;
    ~ConnectionOwner() = default;
};
