// The printer's input buffer as its status module reports it: the size and the free space. The
// status-monitor thread writes them, the write path meters its blocks by them.
#pragma once

#include "core/sync/OCriticalSection.h"
#include "core/sync/OSynchronizer.h"

#include <algorithm>
#include <cstdint>

class InputBufferMeter
{
public:
    static constexpr uint32_t SizeNotReported = 0xFFFFFFFF;

    struct Reading
    {
        uint32_t size;
        int32_t freeSpace;
    };

    Reading Get() const
    {
        OScopedLock lock(m_lock);
        return {m_size, m_freeSpace};
    }
    void Set(uint32_t size, int32_t freeSpace)
    {
        OScopedLock lock(m_lock);
        m_size = size;
        m_freeSpace = freeSpace;
    }
    // What a block that went out takes up until the printer reports again; the room never counts
    // below none.
    void ReduceFreeSpace(uint32_t bytes)
    {
        OScopedLock lock(m_lock);
        const int64_t left = static_cast<int64_t>(m_freeSpace) - bytes;
        m_freeSpace = static_cast<int32_t>(std::max<int64_t>(left, 0));
    }

private:
    mutable OCriticalSection m_lock;
    uint32_t m_size = SizeNotReported;
    int32_t m_freeSpace = 0;
};
