// The page that the print stream's "/page" element announced: how many labels it holds, their
// pitch, whether its end is still to be closed, and whether the job marks pages at all. The
// element runs on the writing thread or on a web request's thread while the write path and the
// odometer read, so every field is atomic.
#pragma once

#include <atomic>
#include <cstdint>

class PageState
{
public:
    void Clear() noexcept
    {
        m_markup = false;
        m_quantity = 0;
        m_pitch = 0;
        m_pageEnd = false;
    }
    void ClearMarkup() noexcept { m_markup = false; }

    int32_t GetQuantity() const noexcept { return m_quantity; }
    void SetQuantity(int32_t quantity) noexcept { m_quantity = quantity; }
    // In 1/254 inch; 0 when the element gave none.
    uint32_t GetPitch() const noexcept { return m_pitch; }
    void SetPitch(uint32_t pitch) noexcept { m_pitch = pitch; }
    bool HasMarkup() const noexcept { return m_markup; }
    void SetMarkup() noexcept { m_markup = true; }
    bool IsPageEndPending() const noexcept { return m_pageEnd; }
    void SetPageEnd() noexcept { m_pageEnd = true; }
    // True once for a pending page end.
    bool TakePageEnd() noexcept { return m_pageEnd.exchange(false); }

private:
    std::atomic<int32_t> m_quantity{0};
    std::atomic<uint32_t> m_pitch{0};
    std::atomic<bool> m_pageEnd{false};
    std::atomic<bool> m_markup{false};
};
