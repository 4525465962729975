// ByteBuffer: the plain byte buffer that carries binary data through the system (ZARP answers,
// HTTP bodies, codec results). It has no capacity of its own: every change of size reallocates
// to exactly the new size, so size() is always the length of the allocation. No terminator, no
// code page. The buffer owns its bytes (from the C heap, see CHeap.h) and is move-only.
#pragma once

#include "core/base/CHeap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

class ByteBuffer
{
public:
    ByteBuffer() noexcept = default;

    // A copy of count bytes. A constructor has no result to report with, so running out of
    // memory throws, as new does; the exception frames catch it.
    ByteBuffer(const void* bytes, uint32_t count)
    {
        if (!Resize(count))
            throw std::bad_alloc();
        if (count != 0)
            std::memcpy(m_data, bytes, count);
    }

    ByteBuffer(ByteBuffer&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr))
        , m_size(std::exchange(other.m_size, 0))
    {
    }
    ByteBuffer& operator=(ByteBuffer&& other) noexcept
    {
        if (this != &other)
        {
            CHeap::Free(m_data);
            m_data = std::exchange(other.m_data, nullptr);
            m_size = std::exchange(other.m_size, 0);
        }
        return *this;
    }
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer() { CHeap::Free(m_data); }

    uint8_t* data() noexcept { return m_data; }
    const uint8_t* data() const noexcept { return m_data; }
    uint32_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }

    uint8_t* begin() noexcept { return m_data; }
    uint8_t* end() noexcept { return m_data + m_size; }
    const uint8_t* begin() const noexcept { return m_data; }
    const uint8_t* end() const noexcept { return m_data + m_size; }

    // Reallocates to exactly count bytes, keeping the bytes that still fit; the new ones are
    // not initialised. False when the runtime cannot allocate: the buffer is then unchanged.
    // A shrink never fails.
    bool Resize(uint32_t count) noexcept
    {
        if (count == 0)
        {
            // What realloc(p, 0) does is the runtime's choice; freeing is the same everywhere.
            Clear();
            return true;
        }
        void* grown = CHeap::Reallocate(m_data, count);
        if (grown == nullptr && count < m_size)
        {
            // The runtime may refuse even a smaller block; the old one holds the bytes as well.
            m_size = count;
            return true;
        }
        if (grown == nullptr)
            return false;
        m_data = static_cast<uint8_t*>(grown);
        m_size = count;
        return true;
    }

    // Appends count bytes; false (buffer unchanged) when it cannot grow.
    bool Append(const void* bytes, uint32_t count) noexcept
    {
        if (count == 0)
            return true;
        const uint32_t old = m_size;
        if (count > UINT32_MAX - old || !Resize(old + count))
            return false;
        std::memcpy(m_data + old, bytes, count);
        return true;
    }

    // Replaces the bytes by a copy of count bytes (which may lie inside this buffer); false
    // (buffer unchanged) when it cannot allocate.
    bool Assign(const void* bytes, uint32_t count) noexcept
    {
        ByteBuffer copy;
        if (!copy.Resize(count))
            return false;
        if (count != 0)
            std::memcpy(copy.m_data, bytes, count);
        *this = std::move(copy);
        return true;
    }

    // Hands the bytes to a caller, who frees them with CHeap::Free; the buffer becomes empty.
    uint8_t* Release() noexcept
    {
        m_size = 0;
        return std::exchange(m_data, nullptr);
    }

    void Clear() noexcept
    {
        CHeap::Free(std::exchange(m_data, nullptr));
        m_size = 0;
    }

    // The codecs below refuse input they cannot take with false, the buffer then unchanged. They
    // throw std::bad_alloc when memory runs out, since a caller that takes that false for bad
    // input would pass the bytes on unconverted.

    // Replaces the bytes by their base64 text (4 x ((n + 2) / 3) characters, no line breaks).
    bool EncodeBase64();

    // Replaces the bytes by a "ZLIB" frame around their zlib stream; false on a zlib error.
    bool Compress();

    // Replaces a valid "ZLIB" frame by the bytes it holds; anything else is left as it is and
    // gives false.
    bool Decompress();

private:
    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
};
