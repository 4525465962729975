// A hash of a byte stream that does not depend on how the stream was cut: the printer's side
// hashes what arrives, piece by piece, and the bench hashes what it should have been in one go.
// Word-wise, so that hashing a gigabyte costs far less than carrying it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bench
{

class StreamHash
{
public:
    void Add(const void* data, size_t count) noexcept
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        m_bytes += count;
        while (count > 0 && m_pendingCount != 0)
        {
            TakePending(*bytes++);
            --count;
        }
        for (; count >= sizeof(uint64_t); count -= sizeof(uint64_t), bytes += sizeof(uint64_t))
        {
            uint64_t word = 0;
            std::memcpy(&word, bytes, sizeof word);
            Mix(word);
        }
        while (count-- > 0)
            TakePending(*bytes++);
    }

    // The hash of everything added; a tail shorter than a word counts with its length.
    uint64_t Value() const noexcept
    {
        StreamHash copy = *this;
        if (copy.m_pendingCount != 0)
            copy.Mix(copy.m_pending);
        copy.Mix(m_bytes);
        return copy.m_state;
    }

    uint64_t Bytes() const noexcept { return m_bytes; }

private:
    void TakePending(unsigned char byte) noexcept
    {
        m_pending |= static_cast<uint64_t>(byte) << (8 * m_pendingCount);
        if (++m_pendingCount == sizeof(uint64_t))
        {
            Mix(m_pending);
            m_pending = 0;
            m_pendingCount = 0;
        }
    }

    void Mix(uint64_t word) noexcept
    {
        m_state = (m_state ^ word) * 0x9E3779B97F4A7C15ULL;
        m_state ^= m_state >> 29;
    }

    uint64_t m_state = 0xCBF29CE484222325ULL;
    uint64_t m_pending = 0;
    unsigned m_pendingCount = 0;
    uint64_t m_bytes = 0;
};

} // namespace bench
