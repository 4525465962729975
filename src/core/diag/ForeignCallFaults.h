// Calls into another compiler's module that calls back into us. The module's frames have no
// unwind tables, so nothing that a callback throws may leave through them: the callback keeps
// its exception for its thread and gives the module a failure, and the exception leaves from
// the call into the module once that call has returned. A fault inside the module leaves from
// the call as well (CallForeignCode).
#pragma once

#include "core/diag/FaultGuard.h"
#include "core/sync/OCriticalSection.h"
#include "core/sync/OSynchronizer.h"

#include <windows.h>

#include <algorithm>
#include <exception>
#include <type_traits>
#include <utility>
#include <vector>

class ForeignCallFaults
{
public:
    ForeignCallFaults() = default;
    ForeignCallFaults(const ForeignCallFaults&) = delete;
    ForeignCallFaults& operator=(const ForeignCallFaults&) = delete;

    // Calls into the module; an exception that a callback kept on this thread leaves from here.
    template <typename Function>
    auto Call(Function&& call)
    {
        using Result = decltype(call());
        if constexpr (std::is_void_v<Result>)
        {
            Call([&] {
                call();
                return true;
            });
        }
        else
        {
            Result result = [&] {
                try
                {
                    return CallForeignCode(call);
                }
                catch (...)
                {
                    Take(); // the module's own fault wins; nothing is left for later calls
                    throw;
                }
            }();
            if (const std::exception_ptr fault = Take())
                std::rethrow_exception(fault);
            return result;
        }
    }

    // Runs a callback's body for the module; an exception is kept for the calling thread and
    // the module gets the failure value.
    template <typename Result, typename Body>
    Result Catch(Result failure, Body&& body) noexcept
    {
        try
        {
            return body();
        }
        catch (...)
        {
            Keep(std::current_exception());
            return failure;
        }
    }

private:
    void Keep(std::exception_ptr fault) noexcept
    {
        try
        {
            const OScopedLock lock(m_lock);
            m_faults.emplace_back(::GetCurrentThreadId(), std::move(fault));
        }
        catch (...)
        {
            // No room to keep it: the module gets its failure all the same.
        }
    }

    std::exception_ptr Take() noexcept
    {
        const DWORD thread = ::GetCurrentThreadId();
        const OScopedLock lock(m_lock);
        const auto kept = std::find_if(m_faults.begin(), m_faults.end(),
                                       [&](const auto& entry) { return entry.first == thread; });
        if (kept == m_faults.end())
            return nullptr;
        std::exception_ptr fault = kept->second;
        m_faults.erase(kept);
        return fault;
    }

    OCriticalSection m_lock;
    std::vector<std::pair<DWORD, std::exception_ptr>> m_faults;
};
