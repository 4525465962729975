#pragma once

// A growable run of raw bytes: element content, top-level text, tag and entity text.

#include <cstdint>
#include <memory>

class ZARP_Buffer
{
public:
    ZARP_Buffer() noexcept = default;
    ZARP_Buffer(const ZARP_Buffer&) = delete;
    ZARP_Buffer& operator=(const ZARP_Buffer&) = delete;

    // Nothing happens when the bytes are missing or the count is not positive.
    void Append(const char* bytes, int32_t count);
    void Append(char byte) { Append(&byte, 1); }
    void AppendBuffer(const ZARP_Buffer& other);
    // The decimal text of the value, with no terminating zero.
    void AppendInt(int32_t value);

    // Keeps the storage, so the next element's text reuses it.
    void Clear() noexcept { m_length = 0; }

    char* Data() noexcept { return m_data.get(); }
    const char* Data() const noexcept { return m_data.get(); }
    int32_t Length() const noexcept { return m_length; }
    int32_t Capacity() const noexcept { return m_capacity; }
    bool IsEmpty() const noexcept { return m_length == 0; }

private:
    void Reserve(int32_t needed);

    std::unique_ptr<char[]> m_data;
    int32_t m_length = 0;
    int32_t m_capacity = 0;
};
