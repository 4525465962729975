// "/rfid_log": RFID data read from the printer in the port's page logs. "start" switches the
// job logger into RFID logging, in which page ends write no page records; "write" asks the
// printer for a field of RFID data, stores it in the page logs that have that field and writes
// their records; "set" stores it in the first such log only; "end" switches RFID logging off.
// Actions are compared exactly; the element answers nothing.
#pragma once

class ZARP_Document;

struct ZARP_Element_RfidLog
{
    // The end-tag handler; its context is the port. Always true.
    static bool Handle(ZARP_Document* document, void* context);
};
