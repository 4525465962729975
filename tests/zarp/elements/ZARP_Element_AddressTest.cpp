// "/transactid" echoes the request's transaction id; "/macaddress" answers the machine's
// hardware address in the printer's encoding.
#include "portmon/PortContext.h"
#include "zarp/elements/ZARP_Element_MacAddress.h"

#include <gtest/gtest.h>

// iphlpapi.h uses the sockets types without declaring them.
#include <winsock2.h>

#include <iphlpapi.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

class AddressElements : public ::testing::Test
{
protected:
    std::string Request(const char* text)
    {
        ByteBuffer answer;
        m_port.HandleZARPRequest(text, answer);
        return std::string(answer.begin(), answer.end());
    }

    PortContext m_port{OString("AddressElementsPort")};
};

TEST_F(AddressElements, TransactIdEchoesItsIdAfterTheContent)
{
    struct Case
    {
        const char* request;
        const char* answer;
    };
    const Case cases[] = {
        {"<transactid id='42'/>", "TID42"},
        {"<transactid id=''/>", "TID"},
        {"<transactid/>", ""},
        {"<transactid>kept</transactid>", "kept"},
        {"<transactid id='a%amp;b'>x</transactid>", "xTIDa&b"},
        {"<transactid ID='42'/>", ""}, // attribute names compare exactly
    };
    for (const auto& [request, answer] : cases)
        EXPECT_EQ(Request(request), answer) << request;
}

TEST(MacAddressEncoding, EachByteGoesAsItsComplementInTwoDigits)
{
    using Address = ZARP_Element_MacAddress::Address;
    EXPECT_EQ(ZARP_Element_MacAddress::Encode(Address{0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}),
              "FFE4D3C2B1A0");
    EXPECT_EQ(ZARP_Element_MacAddress::Encode(Address{}), "FFFFFFFFFFFF");
    EXPECT_EQ(ZARP_Element_MacAddress::Encode(Address{0xFF, 0xF0, 0x0F, 0xFE, 0x01, 0x80}),
              "000FF001FE7F");
}

// What the machine's first adapter says, asked here as a client of the system would.
ZARP_Element_MacAddress::Address FirstAdapterAddress()
{
    ZARP_Element_MacAddress::Address address{};
    ULONG size = 0;
    if (::GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW)
        return address;
    std::vector<BYTE> buffer(size);
    auto* adapters = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
    if (::GetAdaptersInfo(adapters, &size) == ERROR_SUCCESS)
        std::copy_n(adapters->Address, address.size(), address.begin());
    return address;
}

TEST_F(AddressElements, MacAddressAnswersTheFirstAdaptersAddressOnlyWithItsTransform)
{
    const std::string expected = ZARP_Element_MacAddress::Encode(FirstAdapterAddress());
    EXPECT_EQ(Request("<macaddress transform='postek-mac-address'/>"), expected);
    EXPECT_EQ(Request("<macaddress transform='postek-mac-address'>at </macaddress>"),
              "at " + expected);
    EXPECT_EQ(Request("<macaddress>kept</macaddress>"), "kept");
    EXPECT_EQ(Request("<macaddress transform='POSTEK-MAC-ADDRESS'/>"), "");
}

} // namespace
