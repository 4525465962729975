// The flags that go with the driver's protocol module: whether its set-up succeeded (while it
// has not, every job start tries again), whether it is ready to carry print data, and its
// capability word. The lock serialises set-up, use and release of the module.
#pragma once

#include "core/sync/OCriticalSection.h"

#include <atomic>
#include <cstdint>

class ProtocolModuleState
{
public:
    static constexpr uint32_t ReadyBit = 0x1;

    OCriticalSection& GetLock() noexcept { return m_lock; }

    bool IsInitialised() const noexcept { return m_initialised; }
    bool IsReady() const noexcept { return m_ready; }
    uint32_t GetCapabilities() const noexcept { return m_capabilities; }

    // A successful set-up; the ready flag is bit 0 of the capability word.
    void MarkInitialised(uint32_t capabilities) noexcept
    {
        m_capabilities = capabilities;
        m_ready = (capabilities & ReadyBit) != 0;
        m_initialised = true;
    }
    // A renamed printer or a closed port sets the module up again at the next job start.
    void ClearInitialised() noexcept { m_initialised = false; }

private:
    OCriticalSection m_lock;
    std::atomic<bool> m_initialised{false};
    std::atomic<bool> m_ready{false};
    std::atomic<uint32_t> m_capabilities{0};
};
