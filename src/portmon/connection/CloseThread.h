// The thread that ends a connection's document or socket some time after the job, unless the
// next job comes first. At most one runs per connection; starters and the destructor poll its
// record in 100 ms steps, as the thread clears the record itself as its very last step. The
// thread holds a reference to the module while it runs, so that a FreeLibrary by the host
// meanwhile does not unmap the code under it.
#pragma once

#include "core/base/UniqueHandle.h"

#include <windows.h>

#include <atomic>
#include <functional>

// The close threads wait on events that a starter resets before the thread starts.
UniqueKernelHandle MakeManualResetEvent();

class CloseThread
{
public:
    CloseThread() = default;
    CloseThread(const CloseThread&) = delete;
    CloseThread& operator=(const CloseThread&) = delete;

    bool IsRunning() const noexcept { return m_handle.load() != nullptr; }

    // Runs procedure(argument) on a new thread, recorded as running before it can finish.
    bool Start(LPTHREAD_START_ROUTINE procedure, void* argument);

    // The thread's whole work: the body inside an exception frame of the given name that
    // reports to the module's log, then its own handle closed and the record cleared, after
    // which nothing of the connection may be touched. The thread then ends with the module
    // reference it held, without returning, as the module may be unloaded by that release.
    void RunAndFinish(const char* frameName, const std::function<void()>& body) noexcept;

    // The thread's wait through its period: true when the period ran out or the end event came,
    // so that the document or socket is to be ended now; false when the keep event came (a new
    // job takes it over, or the close was called off) or the wait failed.
    static bool WaitOutPeriod(DWORD period, HANDLE keep, HANDLE end) noexcept;

    // Returns once the thread has ended, calling nudge before every 100 ms sleep.
    template <typename Nudge>
    void WaitUntilEnded(Nudge&& nudge)
    {
        if (!IsRunning())
            return;
        YieldOnce();
        while (IsRunning())
        {
            nudge();
            SleepStep();
        }
    }

private:
    static void YieldOnce();
    static void SleepStep();

    std::atomic<HANDLE> m_handle{nullptr};
    std::atomic<HMODULE> m_moduleReference{nullptr}; // handed from Start to the thread
};
