// "/network": the host web server and the machine's printers. "restart" stores a new TCP port
// for the web server as the printer data "ZARP Server Port" of every local printer of the V3
// dispatcher driver, then calls the restart routine that the host registered; "enumerate"
// answers the local printers' names; "shutdown" aborts the port's transfer; "start" does nothing
// but has the spooler open the port when the relay sends it. Actions ignore ASCII case.
#pragma once

#include <cstdint>

class ZARP_Document;

struct ZARP_Element_Network
{
    // The end-tag handler; its context is the port. Always true.
    static bool Handle(ZARP_Document* document, void* context);

    // Writes the port, 1 to 65535, on each dispatcher printer; a printer that cannot be opened
    // or written is logged and passed over. One call at a time in the process.
    static void SetPrinterDataTcpPort(int32_t port);
};
