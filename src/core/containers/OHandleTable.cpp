#include "core/containers/OHandleTable.h"

#include "core/base/Clock.h"

OHandleTable* OHandleTable::Instance()
{
    // Never destroyed: web-server threads may still resolve handles while the module unloads.
    static OHandleTable* const table = new OHandleTable(Clock::Ticks() << 16);
    return table;
}

OHandleTable::OHandleTable(uint64_t firstHandle)
    : m_next(firstHandle)
    , m_first(firstHandle)
{
}

uint64_t OHandleTable::Register(const std::wstring& typeName, void* object)
{
    const uint64_t handle = m_next.fetch_add(1);
    auto entry = std::make_unique<OHandleEntry>(OHandleEntry{handle, object, typeName});
    OScopedLock lock(m_lock);
    m_entries.emplace(handle, std::move(entry));
    return handle;
}

const OHandleEntry* OHandleTable::Find(uint64_t handle) const
{
    const auto found = m_entries.find(handle);
    return found == m_entries.end() ? nullptr : found->second.get();
}

void* OHandleTable::GetPointer(const uint64_t& handle) const
{
    OScopedLock lock(m_lock);
    const OHandleEntry* entry = Find(handle);
    return entry != nullptr ? entry->object : nullptr;
}

void* OHandleTable::GetPointerOfType(const uint64_t& handle, const std::wstring& typeName) const
{
    OScopedLock lock(m_lock);
    const OHandleEntry* entry = Find(handle);
    return entry != nullptr && entry->typeName == typeName ? entry->object : nullptr;
}

std::wstring OHandleTable::GetTypeName(const uint64_t& handle) const
{
    OScopedLock lock(m_lock);
    const OHandleEntry* entry = Find(handle);
    return entry != nullptr ? entry->typeName : std::wstring();
}

bool OHandleTable::Unregister(uint64_t handle)
{
    std::unique_ptr<OHandleEntry> entry;
    {
        OScopedLock lock(m_lock);
        const auto found = m_entries.find(handle);
        if (found == m_entries.end())
            return false;
        entry = std::move(found->second);
        m_entries.erase(found);
    }
    return true; // the entry is freed outside the lock
}
