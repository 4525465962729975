// The relay of a ZARP request through the spooler, for a printer whose port no port serves yet.
// The request waits in the registry under a fresh id; a printer-data request of a name that
// carries the printer and the id makes the spooler open the printer's port and pass the name to
// the port, which runs the request and leaves its answer in the same value. Both sides of the
// exchange:
//
//   request value   "LOCAL:ZARP/" + the id as 16 hexadecimal digits, REG_BINARY, the element
//                   text without terminator; the answer replaces it, and the relay deletes it
//   printer data    "ZARP:" + printer name + "," + id, ANSI text; the printer name ends at the
//                   first ',', so a name holding one cannot be relayed. The value is the
//                   answer's byte count, 4 bytes
#pragma once

#include "core/strings/OString.h"
#include "zarp/web/HttpResponse.h"

#include <cstdint>
#include <memory>

// The performance counter's low half below the CRC-32 of its high half, the process id and the
// thread id (each 4 bytes, little-endian), so that threads relaying at once never share an id.
uint64_t MakeRequestId();

// Has the spooler open the printer's port, through a request that the port answers with nothing
// ("<network action='start'/>"); what the caller wants is that side effect. The response holds
// the port's answer, when the port gave one; none when the request could not be stored, the
// printer could not be opened or the spooler's printer-data call failed. The request value is
// gone afterwards on every path.
std::unique_ptr<HttpResponse> StartNetworkThroughSpooler(const OString& printerName);
