// The module's own event log (source "Tarnvik_V3_Vuzovu"): everything that runs outside a port,
// such as the web exports and the connections' close threads, reports here.
#pragma once

#include <memory>

class OEventLog;

// Made on first use, once per process however many threads ask at once; kept until unload.
std::shared_ptr<OEventLog> GetModuleEventLog();
