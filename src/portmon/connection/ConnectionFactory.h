// Makes a port's connections: the kind follows from the port's name and its monitor's settings.
#pragma once

#include "portmon/connection/Connection.h"

#include <memory>

class ConnectionOwner;

// The port's main connection, with its owner set and its address read. The caller then takes
// GetTimeouts into its time-out record. With third-party access on, another program owns the
// printer: network ports get a stand-in that moves no data, and only USB ports stay real.
std::unique_ptr<Connection> CreateConnectionForPort(ConnectionOwner& owner,
                                                    bool thirdPartyPrinterAccess);

// A TCP/IP connection in status mode for a network port whose status module polls over a
// separate connection; null otherwise.
std::unique_ptr<Connection> CreateStatusConnection(ConnectionOwner& owner,
                                                   const Connection& portConnection);

// Whether a known TCP/IP monitor lists the port (and, with rawRequired, prints raw on it).
bool PortRegistryKeyExists(ConnectionOwner& owner, bool rawRequired);
