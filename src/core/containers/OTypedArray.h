// Growable arrays: OTypedArray<T> over any element type, OBaseArray<N> over raw N-byte
// elements and OPointerArray<T*> over pointers to objects owned elsewhere.
//
// Indexes and counts are signed 32-bit. New elements are zero (value-initialised), a failed
// allocation leaves the array as it was and is reported by the result only: the callers of
// these arrays run inside the spooler and treat a full heap as "nothing added".
#pragma once

#include "core/base/CHeap.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace ArrayGrowth
{
inline constexpr int MinStep = 4;
inline constexpr int MaxStep = 1024;

// The capacity an array of count elements and the given capacity grows to when it must hold
// wanted elements: the grow-by step when one is set, else an eighth of the count kept within
// 4..1024, so growth is geometric for middling arrays and linear beyond 8192 elements.
// Returns -1 when the result does not fit an int.
constexpr int NextCapacity(int count, int capacity, int growBy, int wanted) noexcept
{
    const int step = growBy != 0 ? growBy : std::clamp(count / 8, MinStep, MaxStep);
    const int64_t grown = std::max<int64_t>(wanted, int64_t{capacity} + step);
    return grown > INT32_MAX ? -1 : static_cast<int>(grown);
}
} // namespace ArrayGrowth

template <typename T>
class OTypedArray
{
    static_assert(std::is_nothrow_move_constructible_v<T>, "elements move without throwing");

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    OTypedArray() noexcept = default;
    OTypedArray(const OTypedArray& other)
        : m_growBy(other.m_growBy)
    {
        if (!Reserve(other.m_count))
            throw std::bad_alloc();
        try
        {
            std::uninitialized_copy(other.begin(), other.end(), m_data);
        }
        catch (...)
        {
            CHeap::Free(m_data);
            throw;
        }
        m_count = other.m_count;
    }
    OTypedArray(OTypedArray&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr))
        , m_count(std::exchange(other.m_count, 0))
        , m_capacity(std::exchange(other.m_capacity, 0))
        , m_growBy(other.m_growBy)
    {
    }
    OTypedArray& operator=(OTypedArray other) noexcept
    {
        Swap(other);
        return *this;
    }
    virtual ~OTypedArray() { Release(); }

    void Swap(OTypedArray& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_count, other.m_count);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_growBy, other.m_growBy);
    }

    int GetCount() const noexcept { return m_count; }
    int GetCapacity() const noexcept { return m_capacity; }
    bool IsEmpty() const noexcept { return m_count == 0; }
    void SetGrowBy(int growBy) noexcept { m_growBy = std::max(growBy, 0); }

    T* GetData() noexcept { return m_data; }
    const T* GetData() const noexcept { return m_data; }
    T& operator[](int index) noexcept { return m_data[index]; }
    const T& operator[](int index) const noexcept { return m_data[index]; }

    T* begin() noexcept { return m_data; }
    T* end() noexcept { return m_data + m_count; }
    const T* begin() const noexcept { return m_data; }
    const T* end() const noexcept { return m_data + m_count; }

    // Sets the count; new elements are zero. Size 0 frees the buffer; shrinking keeps it.
    bool SetSize(int n)
    {
        if (n < 0)
            return false;
        if (n == 0)
        {
            Release();
            return true;
        }
        if (!Reserve(n))
            return false;
        if (n > m_count)
            Construct(m_count, n);
        else
            Destroy(n, m_count);
        m_count = n;
        return true;
    }

    // Makes room for n elements by the growth rule, without changing the count. A first buffer
    // is exactly n elements.
    bool Reserve(int n)
    {
        if (n <= m_capacity)
            return true;
        if (m_data == nullptr)
            return Reallocate(n);
        const int capacity = ArrayGrowth::NextCapacity(m_count, m_capacity, m_growBy, n);
        return capacity > 0 && Reallocate(capacity);
    }

    // Below the count the tail moves up one place; at or beyond it the gap is zero-filled.
    // The value is taken by value, so it may be an element of this very array.
    bool InsertAt(int index, T value)
    {
        // The grown count must still be an int.
        if (index < 0 || std::max(index, m_count) == INT32_MAX)
            return false;
        if (index >= m_count)
        {
            if (!SetSize(index + 1))
                return false;
            m_data[index] = std::move(value);
            return true;
        }
        if (!SetSize(m_count + 1))
            return false;
        std::move_backward(m_data + index, m_data + m_count - 1, m_data + m_count);
        m_data[index] = std::move(value);
        return true;
    }

    // Appends the value; returns its index, or -1 when the array cannot grow.
    int Add(T value)
    {
        const int index = m_count;
        return InsertAt(index, std::move(value)) ? index : -1;
    }

    // Removes n elements from index on; the tail moves down.
    void RemoveAt(int index, int n = 1)
    {
        if (index < 0 || n <= 0 || index >= m_count)
            return;
        n = std::min(n, m_count - index);
        std::move(m_data + index + n, m_data + m_count, m_data + index);
        Destroy(m_count - n, m_count);
        m_count -= n;
    }

    void RemoveAll() noexcept { Release(); }

private:
    // Raw memory for plain data, so that growth is one realloc; other elements are moved into
    // a new buffer one by one and their destructors run.
    static constexpr bool Relocatable = std::is_trivially_copyable_v<T>;
    // T may itself be a pointer: the size of the element is meant.
    static constexpr size_t ElementSize = sizeof(T); // NOLINT(bugprone-sizeof-expression)

    bool Reallocate(int capacity)
    {
        if (static_cast<size_t>(capacity) > SIZE_MAX / ElementSize)
            return false;
        const size_t bytes = static_cast<size_t>(capacity) * ElementSize;
        T* data = nullptr;
        if constexpr (Relocatable)
        {
            data = static_cast<T*>(CHeap::Reallocate(m_data, bytes));
            if (data == nullptr)
                return false;
        }
        else
        {
            data = static_cast<T*>(CHeap::Allocate(bytes));
            if (data == nullptr)
                return false;
            std::uninitialized_move(begin(), end(), data);
            std::destroy(begin(), end());
            CHeap::Free(m_data);
        }
        m_data = data;
        m_capacity = capacity;
        return true;
    }

    // Value-initialised: plain data becomes zero bytes.
    void Construct(int from, int to) noexcept(std::is_nothrow_default_constructible_v<T>)
    {
        std::uninitialized_value_construct(m_data + from, m_data + to);
    }

    void Destroy(int from, int to) noexcept { std::destroy(m_data + from, m_data + to); }

    void Release() noexcept
    {
        Destroy(0, m_count);
        CHeap::Free(m_data);
        m_data = nullptr;
        m_count = 0;
        m_capacity = 0;
    }

    T* m_data = nullptr;
    int m_count = 0;
    int m_capacity = 0;
    int m_growBy = 0; // 0 selects the automatic step
};

// Raw elements of N bytes, for buffers that know their element size but not its type.
template <std::size_t N>
struct ORawElement
{
    unsigned char bytes[N];
};
template <std::size_t N>
using OBaseArray = OTypedArray<ORawElement<N>>;

template <typename P>
class OPointerArray;

// Pointers to objects owned elsewhere: destroying the array never deletes them.
template <typename T>
class OPointerArray<T*> : public OTypedArray<T*>
{
public:
    // The index of the first element equal to the pointer, or -1.
    int Find(const T* object) const noexcept
    {
        const auto found = std::find(this->begin(), this->end(), object);
        return found == this->end() ? -1 : static_cast<int>(found - this->begin());
    }

    // Removes the first element equal to the pointer; the object itself is left alone.
    bool Remove(const T* object) noexcept
    {
        const int index = Find(object);
        if (index < 0)
            return false;
        this->RemoveAt(index);
        return true;
    }
};
