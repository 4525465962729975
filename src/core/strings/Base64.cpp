#include "core/strings/Codecs.h"

#include <array>
#include <new>

namespace
{

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char Padding = '=';

// Characters outside the alphabet count as 0: the decoder's callers take whatever bytes come.
constexpr std::array<uint8_t, 256> MakePositions()
{
    std::array<uint8_t, 256> positions{};
    for (uint8_t i = 0; i < 64; ++i)
        positions[static_cast<uint8_t>(Alphabet[i])] = i;
    return positions;
}
constexpr std::array<uint8_t, 256> Positions = MakePositions();

constexpr uint8_t Pos(uint8_t c) noexcept
{
    return Positions[c];
}

// Room for the decoded bytes: three per full group, and one less than the characters of a
// short last group (a single character gives nothing).
constexpr uint32_t DecodedCapacity(uint32_t count) noexcept
{
    constexpr uint32_t ForRemainder[4] = {0, 0, 1, 2};
    return 3 * (count / 4) + ForRemainder[count % 4];
}

// Decodes into out, which holds DecodedCapacity(count) bytes; returns the bytes written.
uint32_t DecodeGroups(const uint8_t* text, uint32_t count, uint8_t* out) noexcept
{
    uint8_t* const start = out;
    for (uint32_t i = 0; i + 1 < count; i += 4)
    {
        const uint8_t* c = text + i;
        const uint32_t left = count - i;
        *out++ = static_cast<uint8_t>(Pos(c[0]) << 2 | Pos(c[1]) >> 4);
        if (left < 3 || c[2] == Padding)
            break;
        *out++ = static_cast<uint8_t>((Pos(c[1]) & 15) << 4 | Pos(c[2]) >> 2);
        if (left < 4 || c[3] == Padding)
            break;
        *out++ = static_cast<uint8_t>((Pos(c[2]) & 3) << 6 | Pos(c[3]));
    }
    return static_cast<uint32_t>(out - start);
}

} // namespace

void EncodeBase64(const void* bytes, uint32_t count, char* output, uint32_t* outCount) noexcept
{
    const auto* b = static_cast<const uint8_t*>(bytes);
    char* out = output;
    for (uint32_t i = 0; i < count; i += 3)
    {
        const uint32_t left = count - i;
        const uint8_t b0 = b[i];
        const uint8_t b1 = left > 1 ? b[i + 1] : 0;
        const uint8_t b2 = left > 2 ? b[i + 2] : 0;
        *out++ = Alphabet[b0 >> 2];
        *out++ = Alphabet[(b0 & 3) << 4 | b1 >> 4];
        *out++ = left > 1 ? Alphabet[(b1 & 15) << 2 | b2 >> 6] : Padding;
        *out++ = left > 2 ? Alphabet[b2 & 63] : Padding;
    }
    if (outCount != nullptr)
        *outCount = static_cast<uint32_t>(out - output);
}

bool ByteBuffer::EncodeBase64()
{
    // Three bytes become four characters; beyond 3 GiB the text would not fit a 32-bit size.
    if (m_size > UINT32_MAX / 4 * 3)
        return false;
    ByteBuffer text;
    if (!text.Resize(Base64EncodedSize(m_size)))
        throw std::bad_alloc();
    ::EncodeBase64(m_data, m_size, reinterpret_cast<char*>(text.data()), nullptr);
    *this = std::move(text);
    return true;
}

void DecodeBase64(const ByteBuffer& source, ByteBuffer& destination)
{
    // Decoded apart, so that the source may be the destination itself.
    ByteBuffer decoded;
    if (!decoded.Resize(DecodedCapacity(source.size())))
        throw std::bad_alloc();
    const uint32_t written = DecodeGroups(source.data(), source.size(), decoded.data());
    decoded.Resize(written); // shrinking cannot fail
    destination = std::move(decoded);
}
