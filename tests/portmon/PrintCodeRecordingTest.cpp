#include "portmon/PrintCodeRecording.h"

#include "core/io/TempFolder.h"

#include <gmock/gmock.h>

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <memory>
#include <string>
#include <vector>

namespace
{

using testsupport::TempFolder;

std::wstring Wide(const OString& text)
{
    return text.GetWideText();
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 open devices in any folder, whatever their extension.
bool NamesADevice(std::wstring file)
{
    file = file.substr(0, file.find(L'.'));
    for (wchar_t& c : file)
        c = static_cast<wchar_t>(::towupper(c));
    if (file == L"CON" || file == L"PRN" || file == L"AUX" || file == L"NUL")
        return true;
    return file.size() == 4 && (file.starts_with(L"COM") || file.starts_with(L"LPT")) &&
           file[3] >= L'1' && file[3] <= L'9';
}

class PrintCodeRecordingTest : public ::testing::Test
{
protected:
    OString Folder() const { return OString(m_temp.Path(L"cap").c_str()); }

    CaptureSettings Numbered() const { return {true, Folder() + "\\", false}; }

    // A job as the port runs it: start, one write, end; gives the capture file's path.
    OString RunJob(const OString& document, const CaptureSettings& settings,
                   const std::string& bytes = "data")
    {
        m_recording.StartJob(document, settings);
        m_recording.Capture(bytes.data(), static_cast<DWORD>(bytes.size()));
        m_recording.StopRecording();
        return m_recording.Path();
    }

    std::wstring InFolder(const wchar_t* name) const { return Wide(Folder()) + L"\\" + name; }

    TempFolder m_temp;
    PrintCodeRecording m_recording;
};

TEST_F(PrintCodeRecordingTest, NumberedJobsProbeByHundredsAndThenCountOnFromTheRememberedNumber)
{
    EXPECT_EQ(Wide(RunJob("a<b>.txt", Numbered())), InFolder(L"a_b_.txt_1.prn"));
    EXPECT_EQ(m_recording.GetRemembered().GetCount(), 0); // numbers below 10 are not kept

    EXPECT_EQ(Wide(RunJob("a<b>.txt", Numbered())), InFolder(L"a_b_.txt_101.prn"));
    ASSERT_EQ(m_recording.GetRemembered().GetCount(), 1);
    EXPECT_EQ(m_recording.GetRemembered().GetHead()->GetCounter(), 101);

    EXPECT_EQ(Wide(RunJob("a<b>.txt", Numbered())), InFolder(L"a_b_.txt_102.prn"));
    EXPECT_EQ(m_temp.Get(L"cap\\a_b_.txt_102.prn"), "data");
}

TEST_F(PrintCodeRecordingTest, RememberedNameWhoseLastFileWasDeletedStartsOverAtOne)
{
    RunJob("doc", Numbered());
    RunJob("doc", Numbered());
    ASSERT_TRUE(::DeleteFileW(InFolder(L"doc_101.prn").c_str()));
    ASSERT_TRUE(::DeleteFileW(InFolder(L"doc_1.prn").c_str()));

    EXPECT_EQ(Wide(RunJob("doc", Numbered())), InFolder(L"doc_1.prn"));
    EXPECT_EQ(m_recording.GetRemembered().GetCount(), 0);
}

TEST_F(PrintCodeRecordingTest, AnotherFolderDropsTheRememberedNumbersTrailingBackslashesDoNot)
{
    RunJob("doc", Numbered());
    RunJob("doc", Numbered());
    ASSERT_EQ(m_recording.GetRemembered().GetCount(), 1);

    m_recording.SetFolder(Folder() + "\\\\\\");
    EXPECT_EQ(Wide(m_recording.GetFolder()), Wide(Folder()));
    EXPECT_EQ(m_recording.GetRemembered().GetCount(), 1);

    m_recording.SetFolder(Folder() + "\\sub");
    EXPECT_EQ(m_recording.GetRemembered().GetCount(), 0);
}

TEST_F(PrintCodeRecordingTest, OverwriteWritesOneFileThatEachJobEmptiesAtItsFirstWrite)
{
    const CaptureSettings overwrite{true, Folder(), true};
    m_recording.StartJob("x", overwrite);
    EXPECT_EQ(Wide(m_recording.Path()), InFolder(L"x.prn"));
    ASSERT_TRUE(m_recording.Capture("first job", 9));
    m_recording.StopRecording();

    m_recording.StartJob("x", overwrite);
    ASSERT_TRUE(m_recording.Capture("AB", 2));
    ASSERT_TRUE(m_recording.Capture("CD", 2));
    m_recording.StopRecording();
    EXPECT_EQ(m_temp.Get(L"cap\\x.prn"), "ABCD");
    EXPECT_FALSE(m_recording.Capture("EF", 2)); // after the job's end nothing is captured
    EXPECT_EQ(m_temp.Get(L"cap\\x.prn"), "ABCD");
}

TEST_F(PrintCodeRecordingTest, RecordingOffGivesNoPathAndCapturesNothing)
{
    RunJob("doc", Numbered());
    m_recording.StartJob("doc", {false, Folder(), false});
    EXPECT_FALSE(m_recording.IsRecording());
    EXPECT_TRUE(m_recording.Path().IsEmpty());
    EXPECT_FALSE(m_recording.Capture("x", 1));
}

TEST_F(PrintCodeRecordingTest, FileThatCannotBeOpenedIsSkippedAndTheNextWriteStillEmptiesIt)
{
    m_temp.Put(L"blocked", "a file where the folder should be");
    const OString folder(m_temp.Path(L"blocked").c_str());
    m_recording.StartJob("doc", {true, folder, true});
    EXPECT_FALSE(m_recording.Capture("lost", 4));

    ASSERT_TRUE(::DeleteFileW(m_temp.Path(L"blocked").c_str()));
    ASSERT_TRUE(::CreateDirectoryW(m_temp.Path(L"blocked").c_str(), nullptr));
    m_temp.Put(L"blocked\\doc.prn", "an earlier job's capture");
    ASSERT_TRUE(m_recording.Capture("kept", 4));
    EXPECT_EQ(m_temp.Get(L"blocked\\doc.prn"), "kept");
}

// A document name is outside input: whatever it holds, the capture stays a plain file in the
// capture folder, and never a device.
TEST_F(PrintCodeRecordingTest, DocumentNamesCannotLeaveTheFolderOrNameADevice)
{
    const wchar_t* names[] = {L"..\\..\\evil", L"../up", L"C:\\Windows\\x", L"LPT1",
                              L"con",          L"a?b*c", L"tab\there",      L"NUL.txt"};
    for (const bool overwrite : {false, true})
    {
        for (const wchar_t* name : names)
        {
            SCOPED_TRACE(std::wstring(name) + (overwrite ? L" overwrite" : L" numbered"));
            m_recording.StartJob(OString(name), {true, Folder(), overwrite});
            const std::wstring path = Wide(m_recording.Path());
            const std::wstring file = path.substr(path.rfind(L'\\') + 1);
            EXPECT_EQ(path, InFolder(file.c_str()));
            EXPECT_EQ(file.find_first_of(L"/:?*<>|\"\t"), std::wstring::npos);
            EXPECT_FALSE(NamesADevice(file));
            ASSERT_TRUE(m_recording.Capture("bytes", 5));
            const DWORD attributes = ::GetFileAttributesW(path.c_str());
            EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "not a file in the folder";
            m_recording.StopRecording();
        }
    }
}

TEST(RecordFNList, ProbeStepsByHundredThenByOneAndGivesUpPastTheLimit)
{
    TempFolder temp;
    const OString folder(temp.Path(L"").c_str());
    const OString trimmedFolder = folder.Left(folder.GetLength() - 1);
    auto put = [&](int n) { temp.Put((L"p_" + std::to_wstring(n) + L".prn").c_str(), ""); };
    for (int n : {1, 101, 102, 999998, 999999, 1000000})
        put(n);

    const struct
    {
        int start;
        int expected;
    } cases[] = {
        {1, 201},         // 1 and 101 taken, 201 free
        {102, 202},       // the step of 100 goes on from the start, not from a round number
        {999950, 999950}, // within 100 of the limit: steps of 1 only
        {999998, -1},     // the last three numbers are taken
        {1000001, -1},    // past the limit
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.start);
        OString path = "stale";
        EXPECT_EQ(RecordFNList::ProbeFileName(c.start, trimmedFolder, "p", path), c.expected);
        if (c.expected < 0)
            EXPECT_TRUE(path.IsEmpty());
        else
            EXPECT_EQ(Wide(path),
                      Wide(trimmedFolder) + L"\\p_" + std::to_wstring(c.expected) + L".prn");
    }
}

TEST(RecordFNList, KeepsAHundredNamesInDescendingOrderAndEvictsTheSmallest)
{
    RecordFNList list;
    EXPECT_FALSE(list.InsertSorted(std::make_unique<RecordFNNode>("small", 9)));
    for (int i = 0; i < RecordFNList::MaxEntries; ++i)
        ASSERT_TRUE(list.InsertSorted(std::make_unique<RecordFNNode>(OString("n"), 100 + i * 3)));
    EXPECT_EQ(list.GetCount(), 100);

    // Not above the smallest: not taken. Above it: taken, and the smallest goes.
    EXPECT_FALSE(list.InsertSorted(std::make_unique<RecordFNNode>("low", 100)));
    EXPECT_TRUE(list.InsertSorted(std::make_unique<RecordFNNode>("mid", 101)));
    EXPECT_EQ(list.GetCount(), 100);
    EXPECT_EQ(list.GetTail()->GetCounter(), 101);

    std::vector<int> counters;
    for (const RecordFNNode& node : list)
        counters.push_back(node.GetCounter());
    EXPECT_EQ(static_cast<int>(counters.size()), 100);
    EXPECT_TRUE(std::is_sorted(counters.rbegin(), counters.rend()));
}

TEST(RecordFNList, ANameThatGrowsPastOthersMovesTowardsTheHead)
{
    TempFolder temp;
    const OString folder(temp.Path(L"f").c_str());
    RecordFNList list;
    ASSERT_TRUE(list.InsertSorted(std::make_unique<RecordFNNode>("b", 150)));
    ASSERT_TRUE(list.InsertSorted(std::make_unique<RecordFNNode>("a", 120)));
    ::CreateDirectoryW(temp.Path(L"f").c_str(), nullptr);
    temp.Put(L"f\\a_120.prn", "");
    temp.Put(L"f\\a_121.prn", "");

    OString path;
    ASSERT_TRUE(list.GetFileName(folder, "a", path));
    EXPECT_EQ(Wide(path), Wide(folder) + L"\\a_221.prn");
    EXPECT_EQ(Wide(list.GetHead()->GetName()), L"a");
    EXPECT_EQ(list.GetHead()->GetCounter(), 221);
    EXPECT_EQ(Wide(list.GetTail()->GetName()), L"b");
}

} // namespace
