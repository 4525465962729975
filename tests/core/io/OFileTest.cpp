/*
 * Checks the buffering of OStream, the file behaviour of OFile built on it, and two free functions
 * for paths. RecordingStream stands in for a device: it notes the size of each raw write and can
 * take fewer bytes than offered, which makes flushes and short writes visible. The OFile tests
 * work on real files in a TempFolder and often read them back only after a close, a seek or the
 * end of a scope, because written bytes stay in the stream's buffer until then.
 */
#include "core/io/OFile.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace
{

using testsupport::TempFolder;

// A stream whose writer records each call and takes at most `accept` bytes of it.
class RecordingStream : public OCore::OStream
{
public:
    // Notes the size offered, not the size taken, so a short write is still seen as one full
    // request.
    uint32_t WriteRaw(const void* data, uint32_t count) override
    {
        calls.push_back(count);
        const uint32_t taken = count < accept ? count : accept;
        written.append(static_cast<const char*>(data), taken);
        return taken;
    }

    std::vector<uint32_t> calls;
    std::string written;
    uint32_t accept = UINT32_MAX;
};

// Whether another opener that shares everything gets the access.
bool CanOpen(const std::wstring& path, DWORD access)
{
    // This opener shares reading and writing itself, so a refusal comes from the share mode of the
    // handle already open. The probe closes on return and cannot influence the next one.
    const UniqueFileHandle file(::CreateFileW(path.c_str(), access,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file);
}

// Repeats every 26 letters. A 1024-byte buffer is not a multiple of 26, so a lost, doubled or
// swapped full buffer breaks the sequence and the comparison fails.
std::string Pattern(size_t count)
{
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

} // namespace

// 2500 bytes fill the 1024-byte buffer twice, and 2500 - 2 * 1024 = 452 stay behind. Write reports
// all 2500, the buffered ones included.
TEST(OStream, WritesWholeBuffersAndKeepsTheRestUntilFlushed)
{
    RecordingStream stream;
    const std::string data = Pattern(2500);

    EXPECT_EQ(stream.Write(data.data(), 2500), 2500u);
    EXPECT_EQ(stream.calls, (std::vector<uint32_t>{1024, 1024}));
    EXPECT_EQ(stream.GetBufferedCount(), 452u);

    EXPECT_EQ(stream.Flush(), 452u);
    EXPECT_EQ(stream.written, data);
    EXPECT_EQ(stream.Flush(), 0u) << "nothing is left to flush";
}

TEST(OStream, WritingNothingReturnsZero)
{
    RecordingStream stream;
    EXPECT_EQ(stream.Write("", 0), 0u);
    EXPECT_TRUE(stream.calls.empty());
}

// Doubling from 1024 goes through 2048 and 4096 to 8192, the first capacity that holds 5000 bytes.
// Nothing reaches the writer until Flush is called.
TEST(OStream, GrowModeDoublesTheBufferInsteadOfFlushing)
{
    RecordingStream stream;
    stream.SetMode(OCore::OStream::Mode::GrowBuffer);
    const std::string data = Pattern(5000);

    EXPECT_EQ(stream.Write(data.data(), 5000), 5000u);
    EXPECT_EQ(stream.GetBufferCapacity(), 8192u);
    EXPECT_TRUE(stream.calls.empty());
    EXPECT_EQ(stream.Flush(), 5000u);
    EXPECT_EQ(stream.written, data);
}

// The first 1024 bytes fill the buffer, and the writer takes 100 of them. The other 924 are
// dropped, the last 476 of the 1500 are never buffered, and Write returns 0, not the 100 that got
// through.
TEST(OStream, AShortFlushFailsTheWriteAndDropsThatBuffer)
{
    RecordingStream stream;
    stream.accept = 100;
    const std::string data = Pattern(1500);

    EXPECT_EQ(stream.Write(data.data(), 1500), 0u);
    EXPECT_EQ(stream.GetBufferedCount(), 0u) << "the write stops at the short flush";
    EXPECT_EQ(stream.written, data.substr(0, 100));

    stream.accept = UINT32_MAX;
    EXPECT_EQ(stream.Write("xyz", 3), 3u);
    stream.Flush();
    EXPECT_EQ(stream.written, data.substr(0, 100) + "xyz") << "later writes start afresh";
}

TEST(OStream, WritesTextInTheStreamsCodePage)
{
    RecordingStream stream;
    stream.SetCodePage(CodePage::Utf8);
    // Two characters give three bytes, since the second takes two in UTF-8; the return value
    // counts bytes.
    EXPECT_EQ(stream.WriteString(OString(L"a\u00E9")), 3u);
    // A null text writes nothing and still returns the stream, so the chain goes on.
    stream.WriteText(nullptr).WriteText("b");
    stream.Flush();
    // The literal is split because a hex escape takes in every hex digit that follows: "\xA9b"
    // would be read as one escape.
    EXPECT_EQ(stream.written, "a\xC3\xA9"
                              "b");
}

// In these rows bit 0x1 asks for writing, and 0x1000 creates a missing file or empties an existing
// one. Adding 0x2000 keeps the old content and appends to it. Without 0x1000 a missing file makes
// Open fail, though the path is still remembered.
TEST(OFile, OpenFlagsChooseCreationEmptyingAndAppending)
{
    TempFolder folder;
    struct Case
    {
        uint32_t flags;
        bool exists;
        bool opens;
        const char* content; // after writing "new" and closing
    };
    const Case cases[] = {
        {0x1001, true, true, "new"},    // write, emptied
        {0x3001, true, true, "oldnew"}, // write, appended
        {0x1001, false, true, "new"},   // created
        {0x0001, false, false, ""},     // must exist
        {0x0000, false, false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "flags 0x" << std::hex << c.flags << " exists " << c.exists);
        const std::wstring path = folder.Path(L"flags.txt");
        ::DeleteFileW(path.c_str());
        // Each row starts from a deleted file, so what an earlier row wrote cannot decide this
        // one.
        if (c.exists)
            folder.Put(L"flags.txt", "old");
        OFile file;
        ASSERT_EQ(file.Open(path.c_str(), c.flags), c.opens);
        EXPECT_EQ(file.IsOpen(), c.opens);
        EXPECT_STREQ(file.GetPath().GetWideText(), path.c_str()) << "kept, opened or not";
        if (!c.opens)
            continue;
        file.WriteText("new");
        // Close writes out the buffer; without it "new" would not yet be on disk when the content
        // is compared.
        file.Close();
        EXPECT_EQ(folder.Get(L"flags.txt"), c.content);
    }
}

// Job logs are written through files made on the stack: what is buffered must reach the disk
// when the file goes out of scope, and an open over an open file must not lose the first one.
TEST(OFile, BufferedBytesReachTheFileAtDestructionAndAtAReopen)
{
    TempFolder folder;
    {
        OFile file;
        ASSERT_TRUE(file.Open(folder.Path(L"first.txt").c_str(), 0x1001));
        file.WriteText("first");
        // Opening over the open file must first write "first" to the old file; otherwise the text
        // would be lost or end up in second.txt.
        ASSERT_TRUE(file.Open(folder.Path(L"second.txt").c_str(), 0x1001));
        file.WriteText("second");
    }
    EXPECT_EQ(folder.Get(L"first.txt"), "first");
    EXPECT_EQ(folder.Get(L"second.txt"), "second");
}

// 0x10 shuts others out, 0x20 lets them only read, 0x30 only write, and 0x40 both. No share bits,
// and the value 0x50, behave like 0x40.
TEST(OFile, ShareBitsDecideWhatOthersMayDo)
{
    TempFolder folder;
    folder.Put(L"shared.txt", "x");
    const std::wstring path = folder.Path(L"shared.txt");
    struct Case
    {
        uint32_t flags;
        bool othersRead;
        bool othersWrite;
    };
    const Case cases[] = {
        {0x10, false, false}, {0x20, true, false}, {0x30, false, true},
        {0x40, true, true},   {0x00, true, true},  {0x50, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "share bits 0x" << std::hex << c.flags);
        // Declared inside the loop so that it closes before the next row opens the same path with
        // other share bits.
        OFile file;
        ASSERT_TRUE(file.Open(path.c_str(), c.flags));
        EXPECT_EQ(CanOpen(path, GENERIC_READ), c.othersRead);
        EXPECT_EQ(CanOpen(path, GENERIC_WRITE), c.othersWrite);
    }
}

TEST(OFile, SeekWritesTheBufferFirstAndSizeCountsOnlyWhatIsOnDisk)
{
    TempFolder folder;
    OFile file;
    ASSERT_TRUE(file.Open(folder.Path(L"seek.bin").c_str(), 0x1001));
    file.WriteText("hello world");
    EXPECT_EQ(file.GetSize(), 0u) << "still in the buffer";
    // The 11 bytes are counted only because Seek empties the buffer first; the file was still 0
    // bytes long a line earlier.
    EXPECT_EQ(file.Seek(0, OFile::FromEnd), 11u);
    EXPECT_EQ(file.GetSize(), 11u);
    EXPECT_EQ(file.Seek(6, OFile::FromStart), 6u);
    char word[5] = {};
    // Reading works on a file opened with 0x1001, so the write flag does not take away read
    // access.
    EXPECT_EQ(file.Read(word, 5), 5u);
    EXPECT_EQ(std::string(word, 5), "world");
    // The read left the position at 11, so going back 20 would land at -9. The failure value is
    // 0xFFFFFFFF.
    EXPECT_EQ(file.Seek(-20, OFile::FromCurrent), 0xFFFFFFFFu) << "before the start";
}

// Without an open file the raw calls all return 0, yet Write still accepts bytes, because it only
// fills the buffer. Flush then has nowhere to put them: it returns 0 and leaves the buffer empty.
TEST(OFile, AClosedFileDoesNothingAndDropsWhatWasBuffered)
{
    OFile file;
    char byte = 0;
    EXPECT_EQ(file.Read(&byte, 1), 0u);
    EXPECT_EQ(file.WriteRaw("a", 1), 0u);
    EXPECT_EQ(file.Seek(0, OFile::FromStart), 0u);
    EXPECT_EQ(file.GetSize(), 0u);
    EXPECT_EQ(file.Write("abc", 3), 3u) << "buffered";
    EXPECT_EQ(file.Flush(), 0u);
    EXPECT_EQ(file.GetBufferedCount(), 0u);
}

// A line feed ends a line, and a last line without one still counts. Carriage returns before it
// are all dropped, so "\r\r\n" is one empty line. The row with a null byte gives its length
// explicitly, or the literal would stop at "a"; the null is left out of the line, giving "ab". An
// empty file has no lines.
TEST(OFile, ReadLineSplitsAtLineFeedsAndDropsLineEnds)
{
    TempFolder folder;
    struct Case
    {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"abc\r\n", {"abc"}},         {"abc\r\ndef", {"abc", "def"}},     {"\n", {""}},
        {"\r\r\n\nx", {"", "", "x"}}, {std::string("a\0b\n", 4), {"ab"}}, {"", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        folder.Put(L"lines.txt", c.bytes);
        OFile file;
        ASSERT_TRUE(file.Open(folder.Path(L"lines.txt").c_str(), 0));
        std::vector<std::string> lines;
        OString line;
        while (file.ReadLine(line))
            lines.emplace_back(line.GetNarrowText());
        EXPECT_EQ(lines, c.lines);
        // At the end of the file ReadLine returns false and must leave the caller's string as it
        // was.
        line = "unchanged";
        EXPECT_FALSE(file.ReadLine(line));
        EXPECT_TRUE(line == "unchanged");
    }
}

TEST(OFile, ReadLineConvertsToTheCodePageOfTheLine)
{
    TempFolder folder;
    folder.Put(L"utf8.txt", "\xC3\xA9t\xC3\xA9\n");
    OFile file;
    ASSERT_TRUE(file.Open(folder.Path(L"utf8.txt").c_str(), 0));
    // The code page must be set before the line is read; the five bytes then decode to three
    // characters.
    file.SetCodePage(CodePage::Utf8);
    OString line;
    ASSERT_TRUE(file.ReadLine(line));
    EXPECT_STREQ(line.GetWideText(), L"\u00E9t\u00E9");
}

TEST(FileLayer, CreateDirectoryTreeMakesEveryMissingLevel)
{
    TempFolder folder;
    const std::wstring deepest = folder.Path(L"one\\two\\three");
    EXPECT_TRUE(CreateDirectoryTree(deepest.c_str()));
    EXPECT_NE(::GetFileAttributesW(deepest.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(CreateDirectoryTree(deepest.c_str())) << "an existing folder counts as made";

    // A drive that does not exist: nothing above its root can be made.
    EXPECT_FALSE(CreateDirectoryTree("Q:\\no\\such\\drive"));
}

TEST(FileLayer, FileExistsOnlyForFilesThatOpenForReading)
{
    TempFolder folder;
    folder.Put(L"here.txt", "x");
    EXPECT_TRUE(FileExists(folder.Path(L"here.txt").c_str()));
    EXPECT_FALSE(FileExists(folder.Path(L"absent.txt").c_str()));
    // An empty name gives the folder's own path with a trailing backslash.
    EXPECT_FALSE(FileExists(folder.Path(L"").c_str())) << "a folder";

    OFile holder;
    // 0x11 combines writing with the share bits that shut others out, so the check's attempt to
    // read is refused even though the file exists.
    ASSERT_TRUE(holder.Open(folder.Path(L"here.txt").c_str(), 0x11));
    EXPECT_FALSE(FileExists(folder.Path(L"here.txt").c_str())) << "held without sharing";
}
