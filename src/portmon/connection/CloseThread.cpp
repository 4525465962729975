#include "portmon/connection/CloseThread.h"

#include "core/base/Clock.h"
#include "portmon/ModuleEventLog.h"
#include "portmon/VuzOvuExceptionHandler.h"

namespace
{

UniqueModule ReferenceOwnModule() noexcept
{
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         reinterpret_cast<LPCWSTR>(&MakeManualResetEvent), &module);
    return UniqueModule(module);
}

} // namespace

UniqueKernelHandle MakeManualResetEvent()
{
    return UniqueKernelHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

void CloseThread::RunAndFinish(const char* frameName, const std::function<void()>& body) noexcept
{
    const HMODULE module = m_moduleReference.exchange(nullptr);
    {
        VuzOvuExceptionHandler frame(frameName);
        frame.SetEventLog(GetModuleEventLog());
        RunInExceptionFrame(frame, false, [&body] {
            body();
            return true;
        });
    }
    UniqueKernelHandle(m_handle.exchange(nullptr)).reset();
    if (module != nullptr)
        ::FreeLibraryAndExitThread(module, 0);
}

bool CloseThread::Start(LPTHREAD_START_ROUTINE procedure, void* argument)
{
    UniqueModule module = ReferenceOwnModule();
    // Suspended, so that the record holds the handle before the thread can clear it.
    UniqueKernelHandle thread(
        ::CreateThread(nullptr, 0, procedure, argument, CREATE_SUSPENDED, nullptr));
    if (!thread)
        return false;
    m_moduleReference.store(module.release());
    HANDLE handle = thread.release();
    m_handle.store(handle);
    ::ResumeThread(handle);
    return true;
}

bool CloseThread::WaitOutPeriod(DWORD period, HANDLE keep, HANDLE end) noexcept
{
    const HANDLE events[] = {keep, end};
    const DWORD woken = ::WaitForMultipleObjects(2, events, FALSE, period);
    return woken == WAIT_TIMEOUT || woken == WAIT_OBJECT_0 + 1;
}

void CloseThread::YieldOnce()
{
    Clock::Sleep(0);
}

void CloseThread::SleepStep()
{
    Clock::Sleep(100);
}
