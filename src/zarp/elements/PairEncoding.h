// The printer's encoding of dates and serial numbers: the text goes as pairs of characters, each
// pair one number.
#pragma once

#include <string>
#include <string_view>

namespace ZarpElement
{

// Each pair c1 c2 gives n = 10 * (c1 - '0') + (c2 - '0'), from the character codes without a test
// that they are digits, and n + 156 goes out as an unsigned 32-bit number in upper-case
// hexadecimal of at least two digits: "00" to "99" give 9C to FF. An odd last character is
// paired with the code 0.
std::string PairEncode(std::string_view text);

} // namespace ZarpElement
