// The way that status traffic and printer queries take to the printer: through the driver's
// protocol module when it is ready and says that it carries status too, otherwise through the
// port's own connection. Chosen once for each answer, so that a command and the reading of its
// answer take the same way.
#pragma once

#include "interface/VuzOvuInterface.h"

#include <windows.h>

#include <cstdint>

class Connection;
class MonitorInterface;
class PortContext;
enum class QueryRating : uint32_t;

// The status module's rating of a query answer; None without a version 2 module that rates.
// A value the module should not give counts as more to come.
QueryRating RateQueryAnswer(MonitorInterface& module, const BYTE* bytes, uint32_t length);

class StatusPath
{
public:
    // The protocol module carries the status traffic only when it carries the print data too.
    static constexpr DWORD CarriesStatus =
        ProtocolCapability::PrintData | ProtocolCapability::StatusTraffic;

    // Over the port's main connection, or over the given one (the port's status connection)
    // when the protocol module does not carry the traffic.
    explicit StatusPath(PortContext& port);
    StatusPath(PortContext& port, Connection* connection);

    bool IsCustom() const noexcept { return m_custom; }
    // The connection that the path uses when it is not custom; null while the port has none.
    Connection* GetConnection() const noexcept { return m_connection; }
    bool IsNetwork() const noexcept;

    // A missing entry or connection counts as a failed call.
    bool Write(const BYTE* bytes, DWORD length, DWORD& written);
    bool Read(BYTE* buffer, DWORD size, DWORD& read);
    // Only the protocol module hears these, and only on its own path.
    void NotifyProtocolModule(ProtocolNotify code);

private:
    PortContext& m_port;
    Connection* m_connection;
    bool m_custom;
};
