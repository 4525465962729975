// Bytes that end right at an inaccessible page, so that a parser reading one byte too far
// faults instead of reading what happens to lie behind them.
#pragma once

#include <windows.h>

#include <cstring>
#include <string_view>

namespace testsupport
{

class PageEndBytes
{
public:
    static constexpr SIZE_T Page = 4096;

    PageEndBytes()
        : m_pages(static_cast<char*>(
              ::VirtualAlloc(nullptr, 2 * Page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE)))
    {
        DWORD old = 0;
        if (m_pages != nullptr && !::VirtualProtect(m_pages + Page, Page, PAGE_NOACCESS, &old))
            Free();
    }
    ~PageEndBytes() { Free(); }
    PageEndBytes(const PageEndBytes&) = delete;
    PageEndBytes& operator=(const PageEndBytes&) = delete;

    bool IsReady() const noexcept { return m_pages != nullptr; }

    // Copies the bytes (at most a page) so that the last of them is the last readable byte.
    const char* Place(std::string_view bytes) noexcept
    {
        char* start = m_pages + Page - bytes.size();
        std::memcpy(start, bytes.data(), bytes.size());
        return start;
    }

private:
    void Free() noexcept
    {
        if (m_pages != nullptr)
            ::VirtualFree(m_pages, 0, MEM_RELEASE);
        m_pages = nullptr;
    }

    char* m_pages;
};

} // namespace testsupport
