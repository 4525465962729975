// The printer family's encoding of digits for "/serial" and "/clock": the text goes two
// characters at a time, and each pair becomes one byte value written in hexadecimal.
#pragma once

#include <string>
#include <string_view>

namespace ZarpElement
{

// Each pair c1 c2 gives 10 * (c1 - '0') + (c2 - '0') + 156 in upper-case hexadecimal, at least
// two digits: "00" to "99" give "9C" to "FF". The characters are not checked to be digits, and
// an odd last character is paired with the code 0; the printer's firmware reads exactly this.
std::string EncodeDigitPairs(std::string_view text);

} // namespace ZarpElement
