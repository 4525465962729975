// Bytes that the printer sent back to the spooler's reads, kept for the "/input_buffer"
// element, which reads and drops them from the front. Each operation runs under the buffer's
// lock, so a read that drops what it copied never loses bytes that arrive meanwhile.
#pragma once

#include "core/sync/OCriticalSection.h"
#include "core/sync/OSynchronizer.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

class ReadBackBuffer
{
public:
    static constexpr uint32_t Capacity = 16384;

    ReadBackBuffer()
        : m_data(new BYTE[Capacity])
    {
    }
    ReadBackBuffer(const ReadBackBuffer&) = delete;
    ReadBackBuffer& operator=(const ReadBackBuffer&) = delete;

    uint32_t GetLength() const
    {
        OScopedLock lock(m_lock);
        return m_length;
    }
    // Keeps the bytes behind those held. A full buffer drops its oldest bytes for them: a
    // client looks here for what the printer said last.
    void Append(const BYTE* bytes, uint32_t count)
    {
        if (count >= Capacity)
        {
            bytes += count - Capacity;
            count = Capacity;
        }
        OScopedLock lock(m_lock);
        if (m_length + count > Capacity)
            DropFront(m_length + count - Capacity);
        std::memcpy(m_data.get() + m_length, bytes, count);
        m_length += count;
    }
    // Copies at most count bytes from the front.
    std::string Peek(uint32_t count) const
    {
        OScopedLock lock(m_lock);
        return std::string(reinterpret_cast<const char*>(m_data.get()), std::min(count, m_length));
    }
    // Copies at most count bytes from the front and drops them.
    std::string Take(uint32_t count)
    {
        OScopedLock lock(m_lock);
        std::string front = Peek(count);
        DropFront(static_cast<uint32_t>(front.size()));
        return front;
    }
    // Drops count bytes from the front (all of them when count is larger).
    void Consume(uint32_t count)
    {
        OScopedLock lock(m_lock);
        DropFront(std::min(count, m_length));
    }

private:
    void DropFront(uint32_t count)
    {
        std::memmove(m_data.get(), m_data.get() + count, m_length - count);
        m_length -= count;
    }

    mutable OCriticalSection m_lock;
    std::unique_ptr<BYTE[]> m_data;
    uint32_t m_length = 0;
};
