#include "core/sync/OMutex.h"

#include <gmock/gmock.h>

#include <windows.h>

#include <aclapi.h>
#include <winternl.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr DWORD HangLimitMs = 10000;

// A name no other test or run uses.
OString UniqueMutexName(const char* test)
{
    OString name;
    name.Format("Local\\TarnvikTest:%s:%lu:%lu", test, ::GetCurrentProcessId(), ::GetTickCount());
    return name;
}

// Another owner of the named mutex, on a thread of its own, since a mutex is recursive for the
// thread that owns it.
class ForeignOwner
{
public:
    explicit ForeignOwner(const OString& name)
        : m_owned(::CreateEventW(nullptr, TRUE, FALSE, nullptr))
        , m_release(::CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        m_thread = std::thread([this, wide = std::wstring(name.GetWideText())] {
            UniqueKernelHandle mutex(::CreateMutexW(nullptr, TRUE, wide.c_str()));
            ::SetEvent(m_owned.get());
            ::WaitForSingleObject(m_release.get(), HangLimitMs);
            if (!m_abandon)
                ::ReleaseMutex(mutex.get());
        });
        ::WaitForSingleObject(m_owned.get(), HangLimitMs);
    }
    ~ForeignOwner() { End(false); }

    // Ends the owner, releasing the mutex or, with abandon, leaving it owned by a dead thread.
    void End(bool abandon)
    {
        if (!m_thread.joinable())
            return;
        m_abandon = abandon;
        ::SetEvent(m_release.get());
        m_thread.join();
    }

private:
    UniqueKernelHandle m_owned;
    UniqueKernelHandle m_release;
    bool m_abandon = false;
    std::thread m_thread;
};

TEST(OMutexTest, WaitsForAnOwnerElsewhereAndTimesOut)
{
    const OString name = UniqueMutexName("timeout");
    ForeignOwner owner(name);
    OMutex mutex(name, 50);
    {
        OSyncLock guard(mutex);
        EXPECT_EQ(guard.GetResult(), LockResult::TimedOut) << "the guarded work runs anyway";
    }
    owner.End(false);
    OSyncLock guard(mutex);
    EXPECT_EQ(guard.GetResult(), LockResult::Acquired);
}

TEST(OMutexTest, AnOwnerThatEndedWithoutReleasingLeavesItAbandoned)
{
    const OString name = UniqueMutexName("abandoned");
    ForeignOwner owner(name);
    OMutex mutex(name, 0);
    EXPECT_EQ(mutex.Lock(), LockResult::TimedOut); // opens it, so that it outlives the owner
    owner.End(true);
    EXPECT_EQ(mutex.Lock(), LockResult::Abandoned);
    mutex.Unlock();
    EXPECT_EQ(mutex.Lock(), LockResult::Acquired);
    mutex.Unlock();
}

TEST(OMutexTest, CopiesShareTheNamedMutexAndLockingKeepsTheLastError)
{
    const OString name = UniqueMutexName("copies");
    OMutex first(name, HangLimitMs);
    const OMutex second(first);
    ASSERT_EQ(first.Lock(), LockResult::Acquired);
    LockResult fromOtherThread = LockResult::Acquired;
    std::thread([copy = OMutex(second), &fromOtherThread]() mutable {
        OMutex quick(copy.GetName(), 0);
        fromOtherThread = quick.Lock();
    }).join();
    EXPECT_EQ(fromOtherThread, LockResult::TimedOut);

    ::SetLastError(1117);
    OMutex opener(name, 0); // opens the existing mutex, which Windows reports as an error
    EXPECT_EQ(opener.Lock(), LockResult::Acquired) << "recursive for this thread";
    opener.Unlock();
    EXPECT_EQ(::GetLastError(), 1117u);
    first.Unlock();
    first.Unlock(); // not owned any more: fails quietly
    EXPECT_EQ(::GetLastError(), 1117u);
}

TEST(OMutexTest, EveryAccountMayUseTheMutex)
{
    const OString name = UniqueMutexName("access");
    OMutex mutex(name, 0);
    mutex.Lock();
    UniqueKernelHandle opened(::OpenMutexW(READ_CONTROL, FALSE, name.GetWideText()));
    ASSERT_TRUE(opened);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(::GetSecurityInfo(opened.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    const UniqueLocalMemory freeDescriptor(descriptor);
    ASSERT_NE(dacl, nullptr);
    ASSERT_EQ(dacl->AceCount, 1);
    void* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, 0, &ace));
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    ASSERT_TRUE(
        ::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
    EXPECT_TRUE(::EqualSid(const_cast<DWORD*>(&allowed->SidStart), everyone));
    ::FreeSid(everyone);
    mutex.Unlock();
}

// How many handles the process and everyone else hold on the object; -1 when Windows does not
// say.
long HandleCountOf(HANDLE object)
{
    using QueryObject = NTSTATUS(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<QueryObject>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    PUBLIC_OBJECT_BASIC_INFORMATION info{};
    if (query == nullptr || query(object, ObjectBasicInformation, &info, sizeof info, nullptr) < 0)
        return -1;
    return static_cast<long>(info.HandleCount);
}

TEST(OMutexTest, ThreadsRacingToTheFirstLockOpenOneHandleAndTakeTurns)
{
    const OString name = UniqueMutexName("race");
    OMutex mutex(name, HangLimitMs);
    const UniqueKernelHandle start(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> unowned{0}; // a wait on a handle that another first Lock closed fails
    std::vector<std::thread> threads(8);
    for (std::thread& thread : threads)
        thread = std::thread([&] {
            ::WaitForSingleObject(start.get(), HangLimitMs);
            OSyncLock guard(mutex);
            if (guard.GetResult() != LockResult::Acquired)
                ++unowned;
            if (inside.fetch_add(1) != 0)
                ++overlaps;
            ::SwitchToThread(); // gives a second owner, if there were one, its chance
            inside.fetch_sub(1);
        });
    ::SetEvent(start.get());
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(unowned.load(), 0);
    EXPECT_EQ(overlaps.load(), 0);

    const UniqueKernelHandle mine(::OpenMutexW(SYNCHRONIZE, FALSE, name.GetWideText()));
    ASSERT_TRUE(mine);
    EXPECT_EQ(HandleCountOf(mine.get()), 2) << "this test's handle and the one of the OMutex";
}

} // namespace
