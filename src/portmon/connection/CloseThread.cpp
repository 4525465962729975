#include "portmon/connection/CloseThread.h"

#include "core/base/Clock.h"
#include "portmon/ModuleEventLog.h"
#include "portmon/VuzOvuExceptionHandler.h"

UniqueKernelHandle MakeManualResetEvent()
{
    return UniqueKernelHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

void CloseThread::RunAndFinish(const char* frameName, const std::function<void()>& body) noexcept
{
    {
        VuzOvuExceptionHandler frame(frameName);
        frame.SetEventLog(GetModuleEventLog());
        RunInExceptionFrame(frame, false, [&body] {
            body();
            return true;
        });
    }
    UniqueKernelHandle(m_handle.exchange(nullptr)).reset();
}

bool CloseThread::Start(LPTHREAD_START_ROUTINE procedure, void* argument)
{
    // Suspended, so that the record holds the handle before the thread can clear it.
    UniqueKernelHandle thread(
        ::CreateThread(nullptr, 0, procedure, argument, CREATE_SUSPENDED, nullptr));
    if (!thread)
        return false;
    HANDLE handle = thread.release();
    m_handle.store(handle);
    ::ResumeThread(handle);
    return true;
}

void CloseThread::YieldOnce()
{
    Clock::Sleep(0);
}

void CloseThread::SleepStep()
{
    Clock::Sleep(100);
}
