// "/macaddress": the machine's hardware address, encoded for the printer by the transform
// "postek-mac-address". The address is that of the first network adapter, read once per process.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class ZARP_Document;

struct ZARP_Element_MacAddress
{
    using Address = std::array<uint8_t, 6>;

    // The end-tag handler; its context is the port. Appends the encoded address after what the
    // content holds; without the transform it appends nothing. Always true.
    static bool Handle(ZARP_Document* document, void* context);

    // The transform: each byte b as 255 - b in two upper-case hexadecimal digits.
    static std::string Encode(const Address& address);

    // The first six bytes of the first adapter's address, whatever its length; six zeros when
    // the machine lists no adapter. Asked once, on the first call of the process.
    static const Address& MachineAddress();
};
