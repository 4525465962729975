#include "core/containers/OHandle.h"

#include "core/log/EventLogLevel.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace
{

// The resolving function's name as the host's support tools have always shown it, with the
// type spelled as Microsoft's compiler spells it.
OString FunctionName(const std::wstring& typeName, const char* function)
{
    return OString("OHandle<unsigned __int64,class ") + typeName.c_str() + ">::" + function + ": ";
}

OString FailureText(const std::wstring& expected, uint64_t id)
{
    if (id == 0)
        return "Attempt to dereference a null QLHANDLE";
    OHandleTable* table = OHandleTable::Instance();
    if (table->GetPointer(id) != nullptr)
        return OString("Attempt to dereference a handle of the wrong type. \nExpected Type: \"") +
               expected.c_str() + "\" \nActual Type: \"" + table->GetTypeName(id).c_str() +
               "\" handle value 0x:" + OString::HexFromUInt64(id);
    return "Attempt to dereference an invalid handle. Handle value 0x:" +
           OString::HexFromUInt64(id);
}

} // namespace

std::wstring HandleDiagnostics::BareTypeName(const std::type_info& type)
{
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    std::string_view name = status == 0 && demangled ? demangled.get() : type.name();
    // A class of a file's own namespace is named as the file's code writes it.
    constexpr std::string_view Anonymous = "(anonymous namespace)::";
    if (name.starts_with(Anonymous))
        name.remove_prefix(Anonymous.size());
    return std::wstring(name.begin(), name.end());
}

void HandleDiagnostics::LogResolveFailure(const std::shared_ptr<OEventLog>& logger,
                                          const std::wstring& typeName, uint64_t id)
{
    // Tested first: the text asks the table about the handle again.
    if (logger && logger->IsEnabled(EventLogLevel::Error))
        logger->Log(FunctionName(typeName, "GetPointer") + FailureText(typeName, id),
                    EventLogLevel::Error);
}

// The one message of the handle's own that names no function: the host's tools know it so.
void HandleDiagnostics::LogReleaseFailure(const std::shared_ptr<OEventLog>& logger)
{
    if (logger && logger->IsEnabled(EventLogLevel::Warning))
        logger->Log("Attempted to delete an invalid handle", EventLogLevel::Warning);
}
