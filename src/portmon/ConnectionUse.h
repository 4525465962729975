// Holds a connection's use semaphore for a scope, so that a fault inside the read or poll it
// guards cannot leave the port locked for every later write.
#pragma once

#include "portmon/connection/Connection.h"

class ConnectionUse
{
public:
    explicit ConnectionUse(Connection& connection)
        : m_connection(connection)
    {
        m_connection.Acquire();
    }
    ~ConnectionUse() { m_connection.Release(); }
    ConnectionUse(const ConnectionUse&) = delete;
    ConnectionUse& operator=(const ConnectionUse&) = delete;

private:
    Connection& m_connection;
};
