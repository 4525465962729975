// One move-only owner for every kind of Windows handle, and a one-line alias per kind.
// Closing leaves the thread's last-error value alone: callers hand that value to the host.
#pragma once

#include "core/diag/LastError.h"

#include <windows.h>

#include <utility>

template <typename Traits>
class UniqueHandle
{
public:
    using Type = typename Traits::Type;

    UniqueHandle() noexcept = default;
    explicit UniqueHandle(Type handle) noexcept
        : m_handle(handle)
    {
    }
    UniqueHandle(UniqueHandle&& other) noexcept
        : m_handle(other.release())
    {
    }
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    Type get() const noexcept { return m_handle; }
    explicit operator bool() const noexcept { return m_handle != Traits::Invalid(); }

    Type release() noexcept { return std::exchange(m_handle, Traits::Invalid()); }

    void reset(Type handle = Traits::Invalid()) noexcept
    {
        const Type old = std::exchange(m_handle, handle);
        if (old != Traits::Invalid())
        {
            const LastErrorPreserver keep;
            Traits::Close(old);
        }
    }

    // For functions that return a handle through an out parameter: closes the one held.
    Type* put() noexcept
    {
        reset();
        return &m_handle;
    }

private:
    Type m_handle = Traits::Invalid();
};

namespace HandleTraits
{
struct Kernel
{
    using Type = HANDLE;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { ::CloseHandle(h); }
};
struct File // CreateFile and FindFirstFile report failure as INVALID_HANDLE_VALUE, not null
{
    using Type = HANDLE;
    static Type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Type h) noexcept { ::CloseHandle(h); }
};
struct Find
{
    using Type = HANDLE;
    static Type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Type h) noexcept { ::FindClose(h); }
};
struct RegKey
{
    using Type = HKEY;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { ::RegCloseKey(h); }
};
struct Module
{
    using Type = HMODULE;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { ::FreeLibrary(h); }
};
struct EventSource
{
    using Type = HANDLE;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { ::DeregisterEventSource(h); }
};
struct LocalMemory
{
    using Type = HLOCAL;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { ::LocalFree(h); }
};
} // namespace HandleTraits

using UniqueKernelHandle = UniqueHandle<HandleTraits::Kernel>;
using UniqueFileHandle = UniqueHandle<HandleTraits::File>;
using UniqueFindHandle = UniqueHandle<HandleTraits::Find>;
using UniqueRegKey = UniqueHandle<HandleTraits::RegKey>;
using UniqueModule = UniqueHandle<HandleTraits::Module>;
using UniqueEventSource = UniqueHandle<HandleTraits::EventSource>;
using UniqueLocalMemory = UniqueHandle<HandleTraits::LocalMemory>;
