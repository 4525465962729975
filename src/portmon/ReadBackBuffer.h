// Bytes that the printer sent back, kept for the "/input_buffer" element, which reads and then
// drops them from the front.
#pragma once

#include "core/sync/OCriticalSection.h"
#include "core/sync/OSynchronizer.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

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
    // Copies at most size bytes from the front; returns how many.
    uint32_t CopyTo(BYTE* out, uint32_t size) const
    {
        OScopedLock lock(m_lock);
        const uint32_t count = std::min(size, m_length);
        std::memcpy(out, m_data.get(), count);
        return count;
    }
    // Drops count bytes from the front (all of them when count is larger).
    void Consume(uint32_t count)
    {
        OScopedLock lock(m_lock);
        count = std::min(count, m_length);
        std::memmove(m_data.get(), m_data.get() + count, m_length - count);
        m_length -= count;
    }

private:
    mutable OCriticalSection m_lock;
    std::unique_ptr<BYTE[]> m_data;
    uint32_t m_length = 0;
};
