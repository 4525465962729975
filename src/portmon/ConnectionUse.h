// Holds a connection's use semaphore for a scope, so that a fault inside the read, write or poll
// it guards cannot leave the port locked for every later write, and no status poll slips between
// the pieces of one block.
#pragma once

#include "portmon/connection/Connection.h"

class ConnectionUse
{
public:
    explicit ConnectionUse(Connection& connection)
        : ConnectionUse(&connection)
    {
    }
    // A port that has no connection yet has nothing to hold.
    explicit ConnectionUse(Connection* connection)
        : m_connection(connection)
    {
        if (m_connection != nullptr)
            m_connection->Acquire();
    }
    ~ConnectionUse()
    {
        if (m_connection != nullptr)
            m_connection->Release();
    }
    ConnectionUse(const ConnectionUse&) = delete;
    ConnectionUse& operator=(const ConnectionUse&) = delete;

private:
    Connection* m_connection;
};
