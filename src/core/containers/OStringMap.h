// Hash maps keyed by string. OHashMap keeps the values beside the 32-bit hashes of their keys,
// in parallel arrays sorted by descending hash; OStringMap adds the keys. The maps hold small
// sets (caches keyed by printer, source or setting name), and walking them by index gives the
// descending order of the hashes.
//
// Values are the map's own elements; a map of pointers never deletes what they point to.
// Inserting into a map that cannot grow throws std::bad_alloc and adds nothing.
#pragma once

#include "core/containers/OTypedArray.h"
#include "core/strings/OString.h"
#include "core/strings/OStringArray.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

// CRC-32 of the key's narrow text (in the key's own code page) and its terminating zero. The
// same characters held in two code pages can therefore name two entries.
uint32_t HashStringKey(const OString& key);

// Walks a keyed container in array order, giving {key, value} records:
// for (auto [key, value] : map).
template <typename Container, typename Entry>
class OKeyValueIterator
{
public:
    OKeyValueIterator(Container* container, int index) noexcept
        : m_container(container)
        , m_index(index)
    {
    }
    Entry operator*() const
    {
        return Entry{m_container->GetKeyAt(m_index), m_container->GetValueAt(m_index)};
    }
    OKeyValueIterator& operator++() noexcept
    {
        ++m_index;
        return *this;
    }
    bool operator==(const OKeyValueIterator& other) const noexcept = default;

private:
    Container* m_container;
    int m_index;
};

template <typename T>
class OHashMap
{
public:
    OHashMap() = default;
    OHashMap(OHashMap&&) noexcept = default;
    OHashMap& operator=(OHashMap&&) noexcept = default;
    virtual ~OHashMap() = default;

    int GetCount() const noexcept { return m_hashes.GetCount(); }
    bool IsEmpty() const noexcept { return m_hashes.IsEmpty(); }
    uint32_t GetHashAt(int index) const noexcept { return m_hashes[index]; }
    T& GetValueAt(int index) noexcept { return m_values[index]; }
    const T& GetValueAt(int index) const noexcept { return m_values[index]; }

    // The index at which an entry of this hash belongs: the first whose hash is not greater,
    // so a new entry goes before those that already have its hash.
    int FindHashPosition(uint32_t hash) const noexcept
    {
        const auto found = std::partition_point(m_hashes.begin(), m_hashes.end(),
                                                [hash](uint32_t stored) { return stored > hash; });
        return static_cast<int>(found - m_hashes.begin());
    }

protected:
    OTypedArray<T> m_values;
    OTypedArray<uint32_t> m_hashes;
};

template <typename T>
class OStringMap : private OHashMap<T>
{
    using Base = OHashMap<T>;

public:
    template <typename V>
    struct BasicEntry
    {
        const OString& key;
        V& value;
    };
    using Entry = BasicEntry<T>;
    using ConstEntry = BasicEntry<const T>;

    using iterator = OKeyValueIterator<OStringMap, Entry>;
    using const_iterator = OKeyValueIterator<const OStringMap, ConstEntry>;

    OStringMap() = default;
    OStringMap(OStringMap&&) noexcept = default;
    OStringMap& operator=(OStringMap&&) noexcept = default;
    ~OStringMap() override = default;

    static uint32_t HashKey(const OString& key) { return HashStringKey(key); }

    using Base::FindHashPosition;
    using Base::GetCount;
    using Base::GetHashAt;
    using Base::GetValueAt;
    using Base::IsEmpty;
    const OString& GetKeyAt(int index) const noexcept { return m_keys[index]; }

    // The index of the key's entry, or -1. Keys compare case-sensitively, and only within the
    // run of entries whose hash is the key's.
    int FindIndex(const OString& key) const { return FindIndex(key, HashKey(key)); }

    T* Find(const OString& key)
    {
        const int index = FindIndex(key);
        return index >= 0 ? &this->m_values[index] : nullptr;
    }
    const T* Find(const OString& key) const
    {
        const int index = FindIndex(key);
        return index >= 0 ? &this->m_values[index] : nullptr;
    }

    T Lookup(const OString& key, T defaultValue) const
    {
        const T* found = Find(key);
        return found != nullptr ? *found : std::move(defaultValue);
    }

    // Replaces the value of the key's entry, or inserts a new entry at its hash position.
    void SetAt(const OString& key, T value)
    {
        const uint32_t hash = HashKey(key);
        const int index = FindIndex(key, hash);
        if (index >= 0)
        {
            this->m_values[index] = std::move(value);
            return;
        }
        ReserveOneMore();
        const int position = FindHashPosition(hash);
        this->m_hashes.InsertAt(position, hash);
        this->m_values.InsertAt(position, std::move(value));
        m_keys.InsertAt(position, key);
    }

    // Removes the key's entry from every array; a pointer value is the caller's to release.
    bool RemoveKey(const OString& key)
    {
        const int index = FindIndex(key);
        if (index < 0)
            return false;
        RemoveAt(index);
        return true;
    }

    void RemoveAt(int index)
    {
        m_keys.RemoveAt(index);
        this->m_hashes.RemoveAt(index);
        this->m_values.RemoveAt(index);
    }

    // Empties the map and frees its arrays.
    void RemoveAll() noexcept
    {
        m_keys.RemoveAll();
        this->m_hashes.RemoveAll();
        this->m_values.RemoveAll();
    }

    iterator begin() noexcept { return {this, 0}; }
    iterator end() noexcept { return {this, GetCount()}; }
    const_iterator begin() const noexcept { return {this, 0}; }
    const_iterator end() const noexcept { return {this, GetCount()}; }

private:
    // Room for one more entry in every array, so that the inserts after it cannot fail halfway.
    void ReserveOneMore()
    {
        const int wanted = GetCount() + 1;
        if (!this->m_values.Reserve(wanted) || !this->m_hashes.Reserve(wanted))
            throw std::bad_alloc();
        m_keys.Reserve(wanted);
    }

    int FindIndex(const OString& key, uint32_t hash) const
    {
        for (int i = FindHashPosition(hash); i < GetCount() && GetHashAt(i) == hash; ++i)
            if (m_keys[i].Compare(key) == 0)
                return i;
        return -1;
    }

    OStringArray m_keys;
};
