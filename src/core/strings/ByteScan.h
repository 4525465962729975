// The search for the first of one or two bytes in a long text, a machine word at a time. Print
// streams pass it at every byte: std::string_view::find_first_of compares each byte with each
// stop, and the runtime's memchr under Wine goes a byte at a time, which together cost the port
// more than the socket does.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace bytescan
{

using Word = uintptr_t;
inline constexpr Word Ones = ~Word{0} / 0xFF;
inline constexpr Word Highs = Ones * 0x80;

// The high bit of every zero byte of the word is set; above the first zero byte a borrow may set
// more, so only the lowest set bit is exact.
constexpr Word ZeroBytes(Word word) noexcept
{
    return (word - Ones) & ~word & Highs;
}

} // namespace bytescan

// The position of the first byte that equals first or second, or text.size() when none does.
// Not noexcept: the text may be a caller's buffer that cannot be read, and the fault must leave
// as an exception for the export's frame, not end the process.
inline size_t FindEitherByte(std::string_view text, char first, char second)
{
    using namespace bytescan;
    const Word firsts = Ones * static_cast<unsigned char>(first);
    const Word seconds = Ones * static_cast<unsigned char>(second);
    const char* data = text.data();
    size_t at = 0;
    for (; at + sizeof(Word) <= text.size(); at += sizeof(Word))
    {
        Word word = 0;
        std::memcpy(&word, data + at, sizeof(word));
        const Word hits = ZeroBytes(word ^ firsts) | ZeroBytes(word ^ seconds);
        if (hits != 0)
            return at + static_cast<size_t>(std::countr_zero(hits)) / 8;
    }
    for (; at < text.size(); ++at)
    {
        if (data[at] == first || data[at] == second)
            return at;
    }
    return text.size();
}
