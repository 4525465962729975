// OHandle<unsigned __int64, T>: the member through which an object of class T that crosses the
// exported interface gets its 64-bit handle, and through which handles of T are resolved. A
// handle that is null, unknown or of another type resolves to null and logs one error, so a
// host that hands back a stale handle gets a failed call, not a wild pointer.
#pragma once

#include "core/containers/OHandleTable.h"
#include "core/log/OEventLog.h"

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace HandleDiagnostics
{
// The class name as source code writes it, without "class " or "struct " and without the
// anonymous namespace of a class local to one file.
std::wstring BareTypeName(const std::type_info& type);

// The one error line of a failed resolution: null, wrong type or unknown handle.
void LogResolveFailure(const std::shared_ptr<OEventLog>& logger, const std::wstring& typeName,
                       uint64_t id);
void LogReleaseFailure(const std::shared_ptr<OEventLog>& logger);
} // namespace HandleDiagnostics

template <typename Id, typename T>
class OHandle
{
    static_assert(std::is_same_v<Id, uint64_t>, "handles are unsigned 64-bit");

public:
    OHandle() noexcept = default;
    OHandle(const OHandle&) = delete;
    OHandle& operator=(const OHandle&) = delete;
    // The handle leaves the table with its object; an id that is no longer registered is
    // logged as a warning.
    ~OHandle()
    {
        if (m_id != 0 && !OHandleTable::Instance()->Unregister(m_id))
            HandleDiagnostics::LogReleaseFailure(m_logger);
    }

    // Registers the object under the bare name of T; a second call changes nothing.
    void Create(std::shared_ptr<OEventLog> logger, T* object)
    {
        if (m_id != 0)
            return;
        m_logger = std::move(logger);
        m_id = OHandleTable::Instance()->Register(GetTypeName(), object);
    }

    Id GetId() const noexcept { return m_id; }

    static const std::wstring& GetTypeName()
    {
        static const std::wstring name = HandleDiagnostics::BareTypeName(typeid(T));
        return name;
    }

    // The object of a handle of T, or null with one error logged to the logger.
    static T* GetPointer(const std::shared_ptr<OEventLog>& logger, Id id)
    {
        void* object = OHandleTable::Instance()->GetPointerOfType(id, GetTypeName());
        if (object == nullptr)
            HandleDiagnostics::LogResolveFailure(logger, GetTypeName(), id);
        return static_cast<T*>(object);
    }

private:
    Id m_id = 0;
    std::shared_ptr<OEventLog> m_logger;
};
