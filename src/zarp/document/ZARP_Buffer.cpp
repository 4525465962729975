#include "zarp/document/ZARP_Buffer.h"

#include <cstring>
#include <limits>
#include <new>

namespace
{
constexpr int32_t FirstCapacity = 64;
}

void ZARP_Buffer::Reserve(int32_t needed)
{
    if (needed <= m_capacity)
        return;
    int64_t capacity = m_capacity < 1 ? FirstCapacity : m_capacity;
    while (capacity < needed)
        capacity *= 2;
    if (capacity > std::numeric_limits<int32_t>::max())
        throw std::bad_alloc();
    auto grown = std::make_unique<char[]>(static_cast<size_t>(capacity));
    if (m_length > 0)
        std::memcpy(grown.get(), m_data.get(), static_cast<size_t>(m_length));
    m_data = std::move(grown);
    m_capacity = static_cast<int32_t>(capacity);
}

void ZARP_Buffer::Append(const char* bytes, int32_t count)
{
    if (bytes == nullptr || count <= 0)
        return;
    if (count > std::numeric_limits<int32_t>::max() - m_length)
        throw std::bad_alloc();
    Reserve(m_length + count);
    std::memcpy(m_data.get() + m_length, bytes, static_cast<size_t>(count));
    m_length += count;
}

void ZARP_Buffer::AppendBuffer(const ZARP_Buffer& other)
{
    // The element's own content may flow into itself only through a caller's mistake; copying
    // first keeps that from reading storage that Reserve has just freed.
    if (&other == this)
    {
        const auto copy =
            std::make_unique<char[]>(static_cast<size_t>(m_length > 0 ? m_length : 1));
        if (m_length > 0)
            std::memcpy(copy.get(), m_data.get(), static_cast<size_t>(m_length));
        Append(copy.get(), m_length);
        return;
    }
    Append(other.Data(), other.Length());
}

void ZARP_Buffer::AppendInt(int32_t value)
{
    char digits[12];
    int position = sizeof digits;
    // Working on the magnitude as 64 bits keeps the most negative value exact.
    int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
    do
    {
        digits[--position] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        digits[--position] = '-';
    Append(digits + position, static_cast<int32_t>(sizeof digits) - position);
}
