// The "ZLIB" frame of the encode element: the magic, the uncompressed and the compressed size as
// little-endian 32-bit numbers, then one zlib stream (RFC 1950).
#include "core/strings/ByteBuffer.h"

#include <zlib.h>

#include <cstring>
#include <new>

namespace
{

constexpr uint8_t Magic[4] = {'Z', 'L', 'I', 'B'};
constexpr uint32_t HeaderSize = 12;
constexpr uint32_t UncompressedSizeOffset = 4;
constexpr uint32_t CompressedSizeOffset = 8;
// Deflate's best case: a 258-byte match for every two bits, 1032 bytes per compressed byte.
constexpr uint64_t MaxInflationRatio = 1032;

void PutLittleEndian32(uint8_t* at, uint32_t value) noexcept
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLittleEndian32(const uint8_t* at) noexcept
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// Room for zlib's output: 0.1 % of the input plus 12 bytes more than the input, which is
// never less than what compress2 can need. Zero when it would not fit a 32-bit size.
uint32_t CompressionRoom(uint32_t count) noexcept
{
    const uint64_t room = uint64_t{count} + 12 + (uint64_t{count} + 999) / 1000;
    return room + HeaderSize > UINT32_MAX ? 0 : static_cast<uint32_t>(room);
}

bool IsFrame(const ByteBuffer& buffer) noexcept
{
    return buffer.size() >= HeaderSize && std::memcmp(buffer.data(), Magic, sizeof Magic) == 0 &&
           GetLittleEndian32(buffer.data() + CompressedSizeOffset) == buffer.size() - HeaderSize;
}

} // namespace

bool ByteBuffer::Compress()
{
    const uint32_t room = CompressionRoom(m_size);
    ByteBuffer frame;
    if (room == 0)
        return false;
    if (!frame.Resize(HeaderSize + room))
        throw std::bad_alloc();
    uLongf compressedSize = room;
    const int compressed = ::compress2(frame.data() + HeaderSize, &compressedSize, m_data, m_size,
                                       Z_DEFAULT_COMPRESSION);
    if (compressed == Z_MEM_ERROR)
        throw std::bad_alloc();
    if (compressed != Z_OK)
        return false;
    std::memcpy(frame.data(), Magic, sizeof Magic);
    PutLittleEndian32(frame.data() + UncompressedSizeOffset, m_size);
    PutLittleEndian32(frame.data() + CompressedSizeOffset, static_cast<uint32_t>(compressedSize));
    frame.Resize(HeaderSize + static_cast<uint32_t>(compressedSize)); // shrinking cannot fail
    *this = std::move(frame);
    return true;
}

bool ByteBuffer::Decompress()
{
    if (!IsFrame(*this))
        return false;
    // The sizes come from outside. A size that no stream of this length can inflate to is
    // refused before it is allocated, so that a forged header cannot take the spooler's memory.
    const uint32_t expected = GetLittleEndian32(m_data + UncompressedSizeOffset);
    if (expected > MaxInflationRatio * (m_size - HeaderSize))
        return false;
    ByteBuffer plain;
    if (!plain.Resize(expected))
        throw std::bad_alloc();
    uLongf produced = expected;
    uLong consumed = m_size - HeaderSize;
    const int inflated = ::uncompress2(plain.data(), &produced, m_data + HeaderSize, &consumed);
    if (inflated == Z_MEM_ERROR)
        throw std::bad_alloc();
    if (inflated != Z_OK || produced != expected)
        return false;
    *this = std::move(plain);
    return true;
}
