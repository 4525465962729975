// The process-wide table of 64-bit handles. Objects that cross the exported interface are
// never handed out as pointers: the host gets a handle, and every call that brings one back
// resolves it here together with the type name it was registered under, so a stale or foreign
// handle gives null instead of a wild pointer.
#pragma once

#include "core/sync/OCriticalSection.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

struct OHandleEntry
{
    uint64_t handle;
    void* object; // not owned
    std::wstring typeName;
};

class OHandleTable
{
public:
    // The table of the process, made on first use and kept until the process ends.
    static OHandleTable* Instance();

    // A table whose handles count up from firstHandle; the process's table starts at the tick
    // count shifted left by 16 bits, so handles differ from one start of the spooler to the next.
    explicit OHandleTable(uint64_t firstHandle);
    OHandleTable(const OHandleTable&) = delete;
    OHandleTable& operator=(const OHandleTable&) = delete;

    uint64_t GetFirstHandle() const noexcept { return m_first; }

    uint64_t Register(const std::wstring& typeName, void* object);
    void* GetPointer(const uint64_t& handle) const;
    // The object only when it was registered under exactly this type name (case-sensitive).
    void* GetPointerOfType(const uint64_t& handle, const std::wstring& typeName) const;
    // Empty when the handle is not registered.
    std::wstring GetTypeName(const uint64_t& handle) const;
    // False when the handle is not registered. The object is not touched.
    bool Unregister(uint64_t handle);

private:
    const OHandleEntry* Find(uint64_t handle) const;

    // Taken without the lock, by a 64-bit compare-and-exchange even on the 32-bit target.
    static_assert(std::atomic<uint64_t>::is_always_lock_free);
    std::atomic<uint64_t> m_next;
    const uint64_t m_first;
    mutable OCriticalSection m_lock;
    std::unordered_map<uint64_t, std::unique_ptr<OHandleEntry>> m_entries;
};
