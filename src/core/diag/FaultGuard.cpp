#include "core/diag/FaultGuard.h"

#include <malloc.h>
#include <unwind.h>

#include <cstddef>
#include <type_traits>

using faultguard_detail::GuardRecord;

static_assert(std::is_standard_layout_v<GuardRecord> && offsetof(GuardRecord, recoveryStack) == 0,
              "the trampoline stores the recovery stack at the start of the record");

extern "C"
{
    // The trampoline: calls record->invoke(record) behind TarnvikGuardHandler and returns 0,
    // or 1 when a fault was taken back to it (TarnvikGuardedCallRecover).
    int TarnvikGuardedCall(GuardRecord* record);
    void TarnvikGuardedCallRecover();
    void TarnvikGuardedCallEnd();
    // Entered with the fault's return address in the accumulator: pushes it, so that the
    // translator's exception seems to leave a call made by the faulting instruction.
    void TarnvikFaultThrowEntry();
    // Continues the trampoline at its recovery point with the given stack.
    [[noreturn]] void TarnvikResumeGuardedCall(uintptr_t stack);

    EXCEPTION_DISPOSITION TarnvikGuardHandler(EXCEPTION_RECORD* record, void* establisher,
                                              CONTEXT* context, void* dispatcher);
    [[noreturn]] void TarnvikThrowTranslatedFault();
}

#if defined(_WIN64)
// Frame: eight saved registers, then 216 bytes: 32 of home space, the record at 32, and the
// non-volatile xmm registers from 48. The handler finds the record at the establisher frame
// (the stack after the prologue) + 32.
asm(R"(
    .text
    .p2align 4
    .globl TarnvikGuardedCall
    .def TarnvikGuardedCall; .scl 2; .type 32; .endef
    .seh_proc TarnvikGuardedCall
TarnvikGuardedCall:
    pushq %rbp
    .seh_pushreg %rbp
    pushq %rbx
    .seh_pushreg %rbx
    pushq %rsi
    .seh_pushreg %rsi
    pushq %rdi
    .seh_pushreg %rdi
    pushq %r12
    .seh_pushreg %r12
    pushq %r13
    .seh_pushreg %r13
    pushq %r14
    .seh_pushreg %r14
    pushq %r15
    .seh_pushreg %r15
    subq $216, %rsp
    .seh_stackalloc 216
    movaps %xmm6, 48(%rsp)
    .seh_savexmm %xmm6, 48
    movaps %xmm7, 64(%rsp)
    .seh_savexmm %xmm7, 64
    movaps %xmm8, 80(%rsp)
    .seh_savexmm %xmm8, 80
    movaps %xmm9, 96(%rsp)
    .seh_savexmm %xmm9, 96
    movaps %xmm10, 112(%rsp)
    .seh_savexmm %xmm10, 112
    movaps %xmm11, 128(%rsp)
    .seh_savexmm %xmm11, 128
    movaps %xmm12, 144(%rsp)
    .seh_savexmm %xmm12, 144
    movaps %xmm13, 160(%rsp)
    .seh_savexmm %xmm13, 160
    movaps %xmm14, 176(%rsp)
    .seh_savexmm %xmm14, 176
    movaps %xmm15, 192(%rsp)
    .seh_savexmm %xmm15, 192
    .seh_endprologue
    movq %rcx, 32(%rsp)
    movq %rsp, (%rcx)
    callq *24(%rcx)
    xorl %eax, %eax
    jmp 1f
    .globl TarnvikGuardedCallRecover
TarnvikGuardedCallRecover:
    movl $1, %eax
1:
    movaps 48(%rsp), %xmm6
    movaps 64(%rsp), %xmm7
    movaps 80(%rsp), %xmm8
    movaps 96(%rsp), %xmm9
    movaps 112(%rsp), %xmm10
    movaps 128(%rsp), %xmm11
    movaps 144(%rsp), %xmm12
    movaps 160(%rsp), %xmm13
    movaps 176(%rsp), %xmm14
    movaps 192(%rsp), %xmm15
    addq $216, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rdi
    popq %rsi
    popq %rbx
    popq %rbp
    ret
    .seh_handler TarnvikGuardHandler, @except
    .seh_endproc
    .globl TarnvikGuardedCallEnd
TarnvikGuardedCallEnd:
    int3

    .p2align 4
    .globl TarnvikResumeGuardedCall
    .def TarnvikResumeGuardedCall; .scl 2; .type 32; .endef
TarnvikResumeGuardedCall:
    movq %rcx, %rsp
    jmp TarnvikGuardedCallRecover

    .p2align 4
    .globl TarnvikFaultThrowEntry
    .def TarnvikFaultThrowEntry; .scl 2; .type 32; .endef
TarnvikFaultThrowEntry:
    pushq %rax
    .def TarnvikFaultThrowFrame; .scl 3; .type 32; .endef
    .seh_proc TarnvikFaultThrowFrame
TarnvikFaultThrowFrame:
    pushq %rbp
    .seh_pushreg %rbp
    movq %rsp, %rbp
    .seh_setframe %rbp, 0
    .seh_endprologue
    andq $-16, %rsp
    subq $32, %rsp
    callq TarnvikThrowTranslatedFault
    int3
    .seh_endproc
)");
#else
// Frame: ebp, ebx, esi, edi, then the exception registration record {previous, handler,
// guard record}. The handler's establisher frame is that registration record.
asm(R"(
    .text
    .p2align 4
    .globl _TarnvikGuardedCall
    .def _TarnvikGuardedCall; .scl 2; .type 32; .endef
_TarnvikGuardedCall:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 8(%ebp), %eax
    pushl %eax
    pushl $_TarnvikGuardHandler
    pushl %fs:0
    movl %esp, %fs:0
    movl %esp, (%eax)
    andl $-16, %esp
    subl $12, %esp
    pushl %eax
    calll *12(%eax)
    leal -24(%ebp), %esp
    xorl %eax, %eax
    jmp 1f
    .globl _TarnvikGuardedCallRecover
_TarnvikGuardedCallRecover:
    movl %esp, %fs:0
    movl $1, %eax
1:
    popl %fs:0
    addl $8, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
    .globl _TarnvikGuardedCallEnd
_TarnvikGuardedCallEnd:
    int3

    .p2align 4
    .globl _TarnvikResumeGuardedCall
    .def _TarnvikResumeGuardedCall; .scl 2; .type 32; .endef
_TarnvikResumeGuardedCall:
    movl 4(%esp), %esp
    jmp _TarnvikGuardedCallRecover

    .p2align 4
    .globl _TarnvikFaultThrowEntry
    .def _TarnvikFaultThrowEntry; .scl 2; .type 32; .endef
_TarnvikFaultThrowEntry:
    pushl %eax
    jmp _TarnvikThrowTranslatedFault
)");
#endif

namespace
{

// One slot for the thread's translator and one for its innermost guard. Plain TLS slots, since
// thread_local objects with destructors misbehave in MinGW DLLs; neither needs cleaning up.
class ThreadSlot
{
public:
    ThreadSlot() noexcept
        : m_index(::TlsAlloc())
    {
    }
    void* Get() const noexcept
    {
        const DWORD error = ::GetLastError(); // TlsGetValue clears it on success
        void* value = ::TlsGetValue(m_index);
        ::SetLastError(error);
        return value;
    }
    void Set(void* value) const noexcept { ::TlsSetValue(m_index, value); }

private:
    DWORD m_index;
};

ThreadSlot& TranslatorSlot() noexcept
{
    static ThreadSlot slot;
    return slot;
}

ThreadSlot& GuardSlot() noexcept
{
    static ThreadSlot slot;
    return slot;
}

FaultTranslator CurrentTranslator() noexcept
{
    return reinterpret_cast<FaultTranslator>(TranslatorSlot().Get());
}

GuardRecord* InnermostGuard() noexcept
{
    return static_cast<GuardRecord*>(GuardSlot().Get());
}

// Exceptions of the C++ runtimes travel as structured exceptions too; they are not faults.
constexpr DWORD kGccThrow = 0x20474343;
constexpr DWORD kGccUnwind = 0x21474343;
constexpr DWORD kGccForcedUnwind = 0x22474343;
constexpr DWORD kFlagsNotForUs = EXCEPTION_NONCONTINUABLE | EXCEPTION_UNWINDING |
                                 EXCEPTION_EXIT_UNWIND | EXCEPTION_STACK_INVALID;

bool IsTranslatable(const EXCEPTION_RECORD& record) noexcept
{
    if ((record.ExceptionFlags & kFlagsNotForUs) != 0)
        return false;
    switch (record.ExceptionCode)
    {
    case kGccThrow:
    case kGccUnwind:
    case kGccForcedUnwind:
        return false;
    default:
        return true;
    }
}

void Capture(FaultCapture& capture, const EXCEPTION_RECORD& record, const CONTEXT& context)
{
    capture.record = record;
    capture.record.ExceptionRecord = nullptr; // a nested record stays on the given-up stack
    capture.context = context;
    capture.pointers = {&capture.record, &capture.context};
}

#if defined(_WIN64)
using Register = DWORD64;
Register& StackOf(CONTEXT& context)
{
    return context.Rsp;
}
Register& InstructionOf(CONTEXT& context)
{
    return context.Rip;
}
Register& AccumulatorOf(CONTEXT& context)
{
    return context.Rax;
}
GuardRecord* GuardOfFrame(void* establisher)
{
    return *reinterpret_cast<GuardRecord**>(static_cast<char*>(establisher) + 32);
}
#else
using Register = DWORD;
Register& StackOf(CONTEXT& context)
{
    return context.Esp;
}
Register& InstructionOf(CONTEXT& context)
{
    return context.Eip;
}
Register& AccumulatorOf(CONTEXT& context)
{
    return context.Eax;
}
GuardRecord* GuardOfFrame(void* establisher)
{
    return static_cast<GuardRecord**>(establisher)[2];
}
#endif

// Continue as if the guarded call had returned, with the recovery result.
void PointAtRecovery(CONTEXT& context, const GuardRecord& guard)
{
    StackOf(context) = guard.recoveryStack;
    InstructionOf(context) = reinterpret_cast<Register>(&TarnvikGuardedCallRecover);
}

// Continue in TarnvikThrowTranslatedFault, entered as if the faulting instruction had called
// it. The return address is one past the fault, so that the unwinder, which looks up the byte
// before a return address, lands on the faulting instruction's own region.
void PointAtThrower(CONTEXT& context)
{
    AccumulatorOf(context) = InstructionOf(context) + 1;
    InstructionOf(context) = reinterpret_cast<Register>(&TarnvikFaultThrowEntry);
}

bool IsInTrampoline(uintptr_t address)
{
    return address > reinterpret_cast<uintptr_t>(&TarnvikGuardedCall) &&
           address <= reinterpret_cast<uintptr_t>(&TarnvikGuardedCallEnd);
}

// True when the runtime's unwinder can walk from here to the innermost guard's trampoline,
// that is when every frame between the fault and the guard has unwind tables.
bool CanUnwindToGuard()
{
    struct Walk
    {
        int framesLeft = 1024;
        bool reached = false;
    } walk;
    _Unwind_Backtrace(
        [](_Unwind_Context* context, void* argument) {
            auto& state = *static_cast<Walk*>(argument);
            if (IsInTrampoline(_Unwind_GetIP(context)))
            {
                state.reached = true;
                return _URC_NORMAL_STOP;
            }
            return --state.framesLeft > 0 ? _URC_NO_REASON : _URC_NORMAL_STOP;
        },
        &walk);
    return walk.reached;
}

#if defined(_WIN64)
// Without unwind tables, x64 code cannot even be walked by the system's dispatcher, which takes
// every such frame for a leaf and loses its way before it reaches the guard's handler. So a
// vectored handler looks first, and acts only when the dispatcher would lose its way between
// the fault and the innermost guard; a walk that reaches the guard is left to the dispatcher,
// and with it to every handler of the code in between.
bool DispatcherReaches(const GuardRecord& guard, CONTEXT context)
{
    for (int frame = 0; frame < 1024; ++frame)
    {
        const uintptr_t stack = StackOf(context);
        if (IsInTrampoline(InstructionOf(context)))
            return true;
        if (stack > guard.recoveryStack || (stack & 7) != 0)
            return false;
        DWORD64 imageBase = 0;
        PRUNTIME_FUNCTION function =
            ::RtlLookupFunctionEntry(InstructionOf(context), &imageBase, nullptr);
        if (function == nullptr)
            return false; // taken for a leaf: unsure, so the guard acts
        void* handlerData = nullptr;
        DWORD64 establisher = 0;
        ::RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, InstructionOf(context), function, &context,
                           &handlerData, &establisher, nullptr);
        if (StackOf(context) <= stack)
            return false;
    }
    return false;
}

// A stack overflow leaves no room for the walk, nor for the dispatcher's own: it is taken here.
bool DispatcherReaches(const GuardRecord& guard, const EXCEPTION_POINTERS& fault)
{
    return fault.ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW &&
           DispatcherReaches(guard, *fault.ContextRecord);
}

LONG CALLBACK VectoredFaultFilter(EXCEPTION_POINTERS* pointers)
{
    GuardRecord* guard = InnermostGuard();
    if (guard == nullptr || guard->capture == nullptr || CurrentTranslator() == nullptr ||
        !IsTranslatable(*pointers->ExceptionRecord) || DispatcherReaches(*guard, *pointers))
        return EXCEPTION_CONTINUE_SEARCH;
    Capture(*guard->capture, *pointers->ExceptionRecord, *pointers->ContextRecord);
    PointAtRecovery(*pointers->ContextRecord, *guard);
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Added last, so that vectored handlers of other code keep their first look; removed when the
// module is unloaded, since the process goes on raising exceptions after it.
class VectoredFilter
{
public:
    VectoredFilter() noexcept
        : m_handle(::AddVectoredExceptionHandler(0, &VectoredFaultFilter))
    {
    }
    ~VectoredFilter()
    {
        if (m_handle != nullptr)
            ::RemoveVectoredExceptionHandler(m_handle);
    }
    VectoredFilter(const VectoredFilter&) = delete;
    VectoredFilter& operator=(const VectoredFilter&) = delete;

private:
    PVOID m_handle;
};

void InstallVectoredFilterOnce()
{
    static const VectoredFilter filter;
}
#else
void InstallVectoredFilterOnce() {}
#endif

} // namespace

extern "C" EXCEPTION_DISPOSITION TarnvikGuardHandler(EXCEPTION_RECORD* record, void* establisher,
                                                     CONTEXT* context, void* /*dispatcher*/)
{
    GuardRecord* guard = GuardOfFrame(establisher);
    if (!IsTranslatable(*record) || guard->capture == nullptr || CurrentTranslator() == nullptr)
        return ExceptionContinueSearch;
    Capture(*guard->capture, *record, *context);
    if (record->ExceptionCode == EXCEPTION_STACK_OVERFLOW)
        PointAtRecovery(*context, *guard);
    else
        PointAtThrower(*context);
    return ExceptionContinueExecution;
}

extern "C" void TarnvikThrowTranslatedFault()
{
    GuardRecord* guard = InnermostGuard();
    if (CanUnwindToGuard())
        faultguard_detail::Translate(*guard->capture);
    TarnvikResumeGuardedCall(guard->recoveryStack);
}

FaultTranslator SetFaultTranslator(FaultTranslator translator) noexcept
{
    const FaultTranslator previous = CurrentTranslator();
    TranslatorSlot().Set(reinterpret_cast<void*>(translator));
    return previous;
}

namespace faultguard_detail
{

bool RunGuarded(GuardRecord& record) noexcept
{
    InstallVectoredFilterOnce();
    record.outer = InnermostGuard();
    if (record.capture == nullptr && record.outer != nullptr)
        record.capture = record.outer->capture;
    GuardSlot().Set(&record);
    const bool faulted = TarnvikGuardedCall(&record) != 0;
    GuardSlot().Set(record.outer);
    // The overflow used up the stack's guard page; without a new one the next overflow would
    // end the process instead of raising.
    if (faulted && record.capture->record.ExceptionCode == EXCEPTION_STACK_OVERFLOW)
        _resetstkoflw();
    return faulted;
}

void Translate(const FaultCapture& capture)
{
    if (const FaultTranslator translator = CurrentTranslator())
        translator(capture.record.ExceptionCode,
                   const_cast<EXCEPTION_POINTERS*>(&capture.pointers));
    // A translator that returns leaves the fault as the runtime's own failure.
    std::terminate();
}

} // namespace faultguard_detail

FaultGuard::FaultGuard(FaultCapture& capture) noexcept
{
    m_record.capture = &capture;
}

FaultGuard::FaultGuard() noexcept = default;
