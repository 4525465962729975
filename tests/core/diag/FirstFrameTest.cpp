// Two threads that build the process's first exception frames at the same moment, as two spooler
// threads calling the monitor's first exports do. Only a process of its own has no frame yet, so
// the test program runs itself once more for this test alone.
#include "core/diag/OExceptionHandler.h"

#include "DiagTestSupport.h"
#include "core/base/UniqueHandle.h"
#include "core/diag/OMiniDump.h"

#include <gmock/gmock.h>

#include <shlobj.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr wchar_t kChildVariable[] = L"TARNVIK_FIRST_FRAMES_CHILD";
constexpr wchar_t kTestName[] = L"FirstFrames.TwoThreadsBuildTheProcesssFirstFramesAtOnce";

volatile int* volatile g_nowhere = nullptr;

bool IsChild()
{
    return ::GetEnvironmentVariableW(kChildVariable, nullptr, 0) != 0;
}

// The family's dump folder, found without the process's dump writer, which must not exist yet.
std::wstring DumpFolder()
{
    wchar_t path[MAX_PATH] = {};
    ::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path);
    return std::wstring(path) + L"\\Tarnvik\\Drivers\\Dump\\";
}

// The child's side: both threads wait for one event, then each builds its frame and faults in it.
void RaceFirstFrames()
{
    const std::vector<std::wstring> before = diagtest::DumpFiles(DumpFolder());
    const UniqueKernelHandle start(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    DWORD lastErrors[2] = {};
    auto faultInFirstFrame = [&](int index) {
        ::WaitForSingleObject(start.get(), INFINITE);
        OExceptionHandler frame("PMIE_OpenPortEx");
        EXPECT_EQ(RunInExceptionFrame(frame, FALSE, [] { return *g_nowhere; }), FALSE);
        lastErrors[index] = ::GetLastError();
    };
    std::thread first(faultInFirstFrame, 0);
    std::thread second(faultInFirstFrame, 1);
    ::SetEvent(start.get());
    first.join();
    second.join();
    EXPECT_EQ(lastErrors[0], DWORD{487});
    EXPECT_EQ(lastErrors[1], DWORD{487});

    // One writer for the process, made once: the two faults gave one dump between them (the
    // other found the writer busy, or the minute not yet over).
    EXPECT_EQ(std::wstring(OMiniDump::Instance().GetDumpFolder().GetWideText()), DumpFolder());
    size_t written = 0;
    for (const std::wstring& name : diagtest::DumpFiles(DumpFolder()))
    {
        if (std::find(before.begin(), before.end(), name) == before.end())
        {
            ++written;
            ::DeleteFileW((DumpFolder() + name).c_str());
        }
    }
    EXPECT_EQ(written, 1u);
}

TEST(FirstFrames, TwoThreadsBuildTheProcesssFirstFramesAtOnce)
{
    if (IsChild())
    {
        RaceFirstFrames();
        return;
    }
    const diagtest::TempFolder folder;
    const std::wstring outputPath = folder.Path() + L"child.txt";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const UniqueFileHandle output(::CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                                &inherit, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(output);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output.get();
    startup.hStdError = output.get();
    wchar_t program[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(program) + L"\" --gtest_filter=" + kTestName;

    ::SetEnvironmentVariableW(kChildVariable, L"1");
    PROCESS_INFORMATION child{};
    const BOOL started = ::CreateProcessW(program, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                          nullptr, nullptr, &startup, &child);
    ::SetEnvironmentVariableW(kChildVariable, nullptr);
    ASSERT_TRUE(started);
    const UniqueKernelHandle process(child.hProcess);
    const UniqueKernelHandle thread(child.hThread);
    ASSERT_EQ(::WaitForSingleObject(process.get(), INFINITE), WAIT_OBJECT_0);
    DWORD exitCode = 1;
    ::GetExitCodeProcess(process.get(), &exitCode);

    std::ifstream text(std::string(OString(outputPath.c_str()).GetNarrowText()));
    const std::string childOutput((std::istreambuf_iterator<char>(text)),
                                  std::istreambuf_iterator<char>());
    EXPECT_EQ(exitCode, 0u) << childOutput;
    EXPECT_THAT(childOutput, ::testing::HasSubstr("[  PASSED  ] 1 test."));
}

} // namespace
