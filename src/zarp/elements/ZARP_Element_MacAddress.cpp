#include "zarp/elements/ZARP_Element_MacAddress.h"

#include "zarp/elements/ElementAttributes.h"

// iphlpapi.h uses the sockets types without declaring them.
#include <winsock2.h>

#include <iphlpapi.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace
{

constexpr std::string_view AddressTransform = "postek-mac-address";

ZARP_Element_MacAddress::Address ReadFirstAdapterAddress()
{
    ZARP_Element_MacAddress::Address address{};
    // Room for one adapter first; a machine with more says how much it needs.
    ULONG size = sizeof(IP_ADAPTER_INFO);
    std::vector<BYTE> buffer(size);
    DWORD result = ::GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
    if (result == ERROR_BUFFER_OVERFLOW)
    {
        buffer.resize(size);
        result = ::GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
    }
    if (result != ERROR_SUCCESS)
        return address;
    const auto* first = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.data());
    std::memcpy(address.data(), first->Address, address.size());
    return address;
}

} // namespace

bool ZARP_Element_MacAddress::Handle(ZARP_Document* document, void* /*context*/)
{
    const Address& address = MachineAddress();
    if (ZarpElement::Attribute(*document, "transform", "") == AddressTransform)
        ZarpElement::AppendContent(document->GetCurrentBuffer(), Encode(address));
    return true;
}

std::string ZARP_Element_MacAddress::Encode(const Address& address)
{
    constexpr char Digits[] = "0123456789ABCDEF";
    std::string text;
    for (const uint8_t byte : address)
    {
        const auto inverted = static_cast<uint8_t>(255 - byte);
        text += Digits[inverted >> 4];
        text += Digits[inverted & 0xF];
    }
    return text;
}

const ZARP_Element_MacAddress::Address& ZARP_Element_MacAddress::MachineAddress()
{
    // Made once, by the first thread that asks; the others wait for it.
    static const Address address = ReadFirstAdapterAddress();
    return address;
}
