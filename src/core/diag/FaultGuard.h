// Hardware faults as C++ exceptions, without the runtime's structured-exception translator
// (MinGW has none). A FaultGuard runs a function behind a structured-exception handler of its
// own; that handler sees only the faults which the code below it did not handle itself, and only
// while the thread has a translator. It then points the faulting thread at a function that calls
// the translator, so the translator's exception leaves from the fault site and unwinds our own
// frames, locks included.
//
// Code that the runtime cannot unwind (a driver module built by another compiler, or built
// without unwind tables) gives no such path. The fault is then taken back to the guard itself,
// as if the call had returned, and the translator's exception leaves from there: calls into
// other modules go through a guard of their own (CallForeignCode), so that only the foreign
// frames are dropped. On 32-bit the C runtime's DLL is such code too: a fault inside its strlen
// or memcpy is taken back to the innermost guard, and our frames in between lose their
// destructors. A stack overflow is also taken back to the guard, since the faulting stack has no
// room left to unwind from; the frames in between lose their destructors as well.
#pragma once

#include <windows.h>

#include <cstdint>
#include <exception>
#include <utility>

// The thread's translator: called on the faulting thread with the fault's code and pointers;
// it throws. Null (the state of every thread at first) leaves faults alone.
using FaultTranslator = void (*)(unsigned int code, EXCEPTION_POINTERS* pointers);

// Installs the calling thread's translator and returns the one it replaces.
FaultTranslator SetFaultTranslator(FaultTranslator translator) noexcept;

// The fault as the handler saw it. The dispatcher's own copies lie on the part of the stack that
// the unwinding gives up, so the pointers handed to the translator name this copy, which lives
// in the outermost guard's owner for as long as a catch clause of that frame may read it.
struct FaultCapture
{
    EXCEPTION_RECORD record;
    CONTEXT context;
    EXCEPTION_POINTERS pointers;
};

namespace faultguard_detail
{
// Read by the assembly trampoline; the recovery stack pointer must stay the first member.
struct GuardRecord
{
    uintptr_t recoveryStack; // the trampoline's stack while it calls the guarded function
    GuardRecord* outer;
    FaultCapture* capture; // null: no frame on this thread, faults pass untouched
    void (*invoke)(GuardRecord*) noexcept;
    void* function;
    std::exception_ptr escaped;
};

// Runs record.invoke(&record) behind the guard's handler. True when a fault was taken back
// to the guard; the capture then holds it.
bool RunGuarded(GuardRecord& record) noexcept;
[[noreturn]] void Translate(const FaultCapture& capture);
} // namespace faultguard_detail

class FaultGuard
{
public:
    // A guard with its own capture: the one that an exception frame keeps.
    explicit FaultGuard(FaultCapture& capture) noexcept;
    // A guard that records into the capture of the enclosing guard, if the thread has one.
    FaultGuard() noexcept;
    FaultGuard(const FaultGuard&) = delete;
    FaultGuard& operator=(const FaultGuard&) = delete;

    // Runs the function with faults translated. Exceptions that the function throws leave
    // unchanged; a fault taken back to the guard leaves as the translator's exception.
    template <typename Function>
    void Run(Function&& function)
    {
        m_record.function = &function;
        m_record.invoke = [](faultguard_detail::GuardRecord* record) noexcept {
            try
            {
                (*static_cast<std::remove_reference_t<Function>*>(record->function))();
            }
            catch (...) // carried over the trampoline, which has no unwind tables of its own
            {
                record->escaped = std::current_exception();
            }
        };
        const bool faulted = faultguard_detail::RunGuarded(m_record);
        if (faulted)
            faultguard_detail::Translate(*m_record.capture);
        if (m_record.escaped)
            std::rethrow_exception(std::exchange(m_record.escaped, nullptr));
    }

private:
    faultguard_detail::GuardRecord m_record{};
};

// Calls code of another module (a driver module, a callback of the host) so that a fault in it
// leaves as the translator's exception from this call, whatever that code's unwind tables.
template <typename Function>
decltype(auto) CallForeignCode(Function&& function)
{
    using Result = decltype(function());
    FaultGuard guard;
    if constexpr (std::is_void_v<Result>)
    {
        guard.Run(function);
    }
    else
    {
        Result result{};
        guard.Run([&] { result = function(); });
        return result;
    }
}
