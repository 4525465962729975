/*
 * Runs OMiniDump against a temporary folder with a made-up access violation, then compares the
 * returned MiniDumpResult, the files left behind and the event texts. The writer allows one dump a
 * minute, so the tests move the fixture's clock by hand instead of waiting. The last test looks at
 * the process's own writer and its real folder, and asks it for no dump.
 */
#include "core/diag/OMiniDump.h"

#include "DiagTestSupport.h"
#include "core/base/UniqueHandle.h"

#include <gmock/gmock.h>

#include <string>
#include <thread>

namespace
{

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

constexpr char kPrefix[] = "OMiniDump::MiniDumpGenerate: ";

class MiniDumpTest : public diagtest::ReportTest
{
protected:
    // The path already ends in a separator, which is why file names are appended to it directly
    // here and in the tests.
    OString Folder() const { return OString(m_folder.Path().c_str()); }

    void Touch(const wchar_t* name) const
    {
        // CREATE_NEW fails if the name is taken, so a leftover file shows up as a failure. The
        // handle closes on return and leaves an empty file that merely occupies its number.
        const UniqueFileHandle file(::CreateFileW((m_folder.Path() + name).c_str(), GENERIC_WRITE,
                                                  0, nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(file);
    }

    diagtest::TempFolder m_folder;
    std::shared_ptr<OEventLog> m_log = NewLog();
    diagtest::FakeFault m_fault{EXCEPTION_ACCESS_VIOLATION};
};

TEST_F(MiniDumpTest, WritesTheFirstFreeNumberAndReportsTheFault)
{
    Touch(L"qlcrash_0000.dmp");
    Touch(L"qlcrash_0001.dmp");
    OMiniDump dump(Folder());
    EXPECT_EQ(dump.MiniDumpGenerate(&m_fault.pointers, m_log), MiniDumpResult::Written);
    EXPECT_THAT(m_folder.Files(), UnorderedElementsAre(L"qlcrash_0000.dmp", L"qlcrash_0001.dmp",
                                                       L"qlcrash_0002.dmp"));

    // Both events repeat this context and differ only in their last sentence, one before the file
    // is made and one after. The address is padded to the pointer's width: 16 digits in a 64-bit
    // build, 8 in a 32-bit one.
    const std::string context = std::string(kPrefix) + "Unrecoverable Error:\n    At Address: " +
#if defined(_WIN64)
                                "0000000012345678"
#else
                                "12345678"
#endif
                                " \n    Error: c0000005\n    Flags: 0";
    const std::string file =
        std::string(OString(m_folder.Path().c_str()).GetNarrowText()) + "qlcrash_0002.dmp";
    EXPECT_THAT(
        Texts(),
        ElementsAre(EndsWith(context + "\n    Attempting to create dump file:\n    " + file),
                    EndsWith(context + "\n    Successfully created dump file:\n    " + file)));

    // A freed number is taken again, once a minute has passed.
    ::DeleteFileW((m_folder.Path() + L"qlcrash_0001.dmp").c_str());
    // One millisecond past the limit; at exactly 60000 the dump would still be refused.
    clock.Advance(60001);
    EXPECT_EQ(dump.MiniDumpGenerate(&m_fault.pointers, nullptr), MiniDumpResult::Written);
    EXPECT_EQ(m_folder.Files().size(), 3u);
}

TEST_F(MiniDumpTest, AtMostOneDumpAMinute)
{
    OMiniDump dump(Folder());
    EXPECT_EQ(dump.MiniDumpGenerate(&m_fault.pointers, nullptr), MiniDumpResult::Written);
    // The limit includes its end: 60000 ms after the first dump is still too early, 60001 is
    // enough. The refused attempt does not start a new minute, or the dump one millisecond later
    // would fail too.
    clock.Advance(60000);
    EXPECT_EQ(dump.MiniDumpGenerate(&m_fault.pointers, m_log), MiniDumpResult::NotWritten);
    EXPECT_THAT(Texts(), ElementsAre(EndsWith(
                             "Not creating dump file due to time proximity to prior dump.")));
    clock.Advance(1);
    EXPECT_EQ(dump.MiniDumpGenerate(&m_fault.pointers, nullptr), MiniDumpResult::Written);
    EXPECT_EQ(m_folder.Files().size(), 2u);
}

TEST_F(MiniDumpTest, AThreadThatFindsAnotherWritingWritesNone)
{
    wchar_t name[64];
    ::wsprintfW(name, L"Tarnvik_MiniDump_Mutex_%lu", ::GetCurrentProcessId());
    // OpenMutexW opens only a mutex that already exists, so the dump writer is built before the
    // thread that looks for its mutex.
    OMiniDump dump(Folder());
    const UniqueKernelHandle held(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const UniqueKernelHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // The mutex has to be held by a different thread, because a Windows mutex lets its owner take
    // it again and the dump call would then go through. The same thread must also release it.
    std::thread writer([&] {
        const UniqueKernelHandle mutex(::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name));
        ::WaitForSingleObject(mutex.get(), INFINITE);
        ::SetEvent(held.get());
        ::WaitForSingleObject(done.get(), INFINITE);
        ::ReleaseMutex(mutex.get());
    });
    // Without this wait the dump call could run before the other thread owns the mutex, and would
    // write a file.
    ASSERT_EQ(::WaitForSingleObject(held.get(), INFINITE), WAIT_OBJECT_0);
    // Has to return at once rather than wait for the mutex: the event that makes the holder let go
    // is set only afterwards.
    const MiniDumpResult result = dump.MiniDumpGenerate(&m_fault.pointers, m_log);
    ::SetEvent(done.get());
    // Once the thread has ended the mutex is free, which the second dump call below relies on.
    writer.join();
    EXPECT_EQ(result, MiniDumpResult::NotWritten);
    EXPECT_THAT(Texts(), ElementsAre(EndsWith("\n    Not creating dump file on this "
                                              "thread.  Another thread is already "
                                              "creating it.")));
    EXPECT_TRUE(m_folder.Files().empty());
    // The other thread's attempt does not count against the minute.
    EXPECT_EQ(dump.MiniDumpGenerate(&m_fault.pointers, nullptr), MiniDumpResult::Written);
}

TEST_F(MiniDumpTest, AMissingFolderIsReportedAndNothingIsWritten)
{
    OMiniDump dump(Folder() + "absent\\");
    EXPECT_EQ(dump.MiniDumpGenerate(&m_fault.pointers, m_log), MiniDumpResult::FolderMissing);
    EXPECT_THAT(Texts(),
                ElementsAre(std::string(kPrefix) + "\n     Path [" +
                            std::string(Folder().GetNarrowText()) +
                            "absent\\] is invalid or does not exist, unable to create a dump "
                            "file.\n"));
    // The braces matter: with parentheses this line would declare a function instead of an object.
    OMiniDump empty{OString()};
    EXPECT_EQ(empty.MiniDumpGenerate(&m_fault.pointers, nullptr), MiniDumpResult::FolderMissing);
}

TEST_F(MiniDumpTest, WithoutAnExceptionRecordTheContextIsTheHeadingAlone)
{
    OMiniDump dump(Folder());
    // The address, error and flags lines come from the exception record, so with a null one the
    // heading is followed directly by the attempt.
    EXCEPTION_POINTERS noRecord{nullptr, &m_fault.context};
    EXPECT_EQ(dump.MiniDumpGenerate(&noRecord, m_log), MiniDumpResult::Written);
    ASSERT_FALSE(Texts().empty());
    EXPECT_THAT(Texts().front(),
                HasSubstr(std::string(kPrefix) +
                          "Unrecoverable Error:\n    Attempting to create dump file:"));
}

TEST(MiniDump, TheProcessWriterUsesTheFamilysDumpFolder)
{
    const OString& folder = OMiniDump::Instance().GetDumpFolder();
    ASSERT_FALSE(folder.IsEmpty());
    EXPECT_THAT(std::string(folder.GetNarrowText()), EndsWith("\\Tarnvik\\Drivers\\Dump\\"));
    EXPECT_EQ(::GetFileAttributesW(folder.GetWideText()) & FILE_ATTRIBUTE_DIRECTORY,
              DWORD{FILE_ATTRIBUTE_DIRECTORY});
    // The number and extension are appended to this prefix, as in qlcrash_0002.dmp.
    EXPECT_EQ(std::string(OMiniDump::Instance().GetFilePrefix().GetNarrowText()),
              std::string(folder.GetNarrowText()) + "qlcrash_");
}

} // namespace
