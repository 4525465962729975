// The built-in elements: what "/encode" makes of its content, in the order of its lists, and
// that "/sleep" pauses through the clock without touching the content.
#include "core/base/Clock.h"
#include "zarp/document/ZARP_Document.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace
{

// A bare document, as every document starts: only the built-ins are registered.
std::string RunRequest(const std::string& request)
{
    std::string output;
    ZARP_Document document;
    document.SetDefaultHandler(
        [](ZARP_Document* d, void* context) {
            const ZARP_Buffer& text = d->GetTopLevelText();
            static_cast<std::string*>(context)->append(text.Data(),
                                                       static_cast<size_t>(text.Length()));
            return true;
        },
        &output);
    const std::string stream = "<zarp>" + request;
    EXPECT_TRUE(document.Parse(stream.data(), static_cast<int32_t>(stream.size())));
    return output;
}

std::string Environment(const char* name)
{
    char value[32] = {};
    const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof value);
    return length < sizeof value ? std::string(value, length) : std::string("too long");
}

// Made by Python's zlib at level 1 from four lines "LABEL 0002 width=600 height=200\r\n" and
// "END\r\n", in base64 as a sender puts it into a stream.
constexpr char ForeignFrameBase64[] =
    "WkxJQokAAAAxAAAAeAHzcXRy9VEwMDAwUijPTCnJsDUzMFDISM1MzyixNTIw4OXyob0CVz8XXi4A62kkPw==";

std::string ForeignFramePlain()
{
    std::string text;
    for (int i = 0; i < 4; ++i)
        text += "LABEL 0002 width=600 height=200\r\n";
    return text + "END\r\n";
}

// Our own frame of "data", with one header field changed.
std::string OwnFrame(size_t field, uint32_t value)
{
    std::string frame = RunRequest("<encode out='lz77'>data</encode>");
    EXPECT_EQ(frame.substr(0, 4), "ZLIB");
    for (int i = 0; i < 4; ++i)
        frame[field + i] = static_cast<char>(value >> (8 * i));
    return frame;
}

TEST(ZARP_Element_Encode, TransformsItsContentInListOrder)
{
    struct Case
    {
        std::string request;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"<encode out='base64'>abc</encode>", "YWJj"},
        {"<encode in='base64'>YWJj</encode>", "abc"},
        {"<encode in='BASE64'>YWJj</encode>", "abc"},
        {"<encode in='base64; lz77'>YWJj</encode>", "abc"}, // " lz77" names nothing
        {"<encode in='base64' out='base64'>YWJj</encode>", "YWJj"},
        {"<encode out='base64;base64'>abc</encode>", "WVdKag=="},
        {"<encode in='binary;;x' out='binary'>abc</encode>", "abc"},
        {"<encode>a&lt;b</encode>", "a<b"},
        {"<encode out='hex'>&#1;&#171;&#255;&#128;</encode>", "01ABFF80"},
        {"<encode out='hex' line_length='2' hex_segment='1' space=' ' line_header='['"
         " line_footer=']'>&#1;&#2;&#3;</encode>",
         "[01 02][03 ]"},
        {"<encode out='hex' line_length='4' hex_segment='2' space='-'>abcdefghi</encode>",
         "6162-63646566-676869"},
        {"<encode out='hex' line_footer='|'></encode>", "|"},
        {"<encode out='hex' space=' '>ab</encode>", "61 62 "},
        {"<encode out='hex' line_length='1' line_footer='\n'>ab</encode>", "61\n62\n\n"},
        {std::string("<encode in='base64;lz77'>") + ForeignFrameBase64 + "</encode>",
         ForeignFramePlain()},
        {"<encode in='lz77'><encode out='lz77'>packed &amp; back</encode></encode>",
         "packed & back"},
    };
    for (const auto& [request, output] : cases)
        EXPECT_EQ(RunRequest(request), output) << request;
}

TEST(ZARP_Element_Encode, FramesThatDoNotCheckStayAsTheyAre)
{
    constexpr size_t UncompressedSize = 4;
    constexpr size_t CompressedSize = 8;
    const std::string intact = OwnFrame(UncompressedSize, 4);
    const std::string frames[] = {
        OwnFrame(CompressedSize, static_cast<uint32_t>(intact.size() - 12 + 1)),
        OwnFrame(UncompressedSize, 5),
        // What a stream this short could never inflate to is refused unallocated.
        OwnFrame(UncompressedSize, 0xFFFFFFFF),
        intact.substr(0, 11),
        "ZLIX" + intact.substr(4),
    };
    for (const auto& frame : frames)
    {
        // The frame's bytes go in as decimal entities, so that no byte reads as markup.
        std::string request = "<encode in='lz77'>";
        for (const char byte : frame)
            request += "&#" + std::to_string(static_cast<unsigned char>(byte)) + ";";
        EXPECT_EQ(RunRequest(request + "</encode>"), frame);
    }
    std::string request = "<encode in='lz77'>";
    for (const char byte : intact)
        request += "&#" + std::to_string(static_cast<unsigned char>(byte)) + ";";
    EXPECT_EQ(RunRequest(request + "</encode>"), "data");
}

TEST(ZARP_Element_Encode, PublishesTheSizesBeforeAndAfter)
{
    EXPECT_EQ(RunRequest("<encode out='base64'>abc</encode>"), "YWJj");
    EXPECT_EQ(Environment("encode_size_in"), "3");
    EXPECT_EQ(Environment("encode_size_out"), "4");
    RunRequest("<encode></encode>");
    EXPECT_EQ(Environment("encode_size_in"), "0");
    EXPECT_EQ(Environment("encode_size_out"), "0");
}

TEST(ZARP_Element_Encode, TheBuiltInRunsAheadOfAHandlerAddedLater)
{
    bool called = false;
    ZARP_Document document;
    document.AddHandler(
        "/encode",
        [](ZARP_Document*, void* context) { return *static_cast<bool*>(context) = true; }, &called);
    const std::string stream = "<zarp><encode out='base64'>abc</encode>";
    document.Parse(stream.data(), static_cast<int32_t>(stream.size()));
    EXPECT_FALSE(called);
    EXPECT_EQ(std::string(document.GetTopLevelText().Data(), 4), "YWJj");
}

class RecordedSleeps : public ClockSource
{
public:
    uint64_t Ticks() override { return 0; }
    SYSTEMTIME LocalTime() override { return {}; }
    FILETIME SystemTimeAsFileTime() override { return {}; }
    void Sleep(DWORD milliseconds) override { sleeps.push_back(milliseconds); }

    std::vector<DWORD> sleeps;
};

TEST(ZARP_Element_Sleep, PausesOnlyForAPositiveTime)
{
    struct Case
    {
        const char* request;
        std::vector<DWORD> sleeps;
    };
    const std::vector<Case> cases = {
        {"<sleep time='250'>ab</sleep>", {250}},
        {"<sleep time=' 40ms'>ab</sleep>", {40}},
        {"<sleep time='-5'>ab</sleep>", {}},
        {"<sleep time='x'>ab</sleep>", {}},
        {"<sleep time='0'>ab</sleep>", {}},
        {"<sleep time=''>ab</sleep>", {}},
        {"<sleep>ab</sleep>", {}},
    };
    for (const auto& [request, sleeps] : cases)
    {
        RecordedSleeps clock;
        const Clock::Override use(clock);
        EXPECT_EQ(RunRequest(request), "ab") << request;
        EXPECT_EQ(clock.sleeps, sleeps) << request;
    }
}

} // namespace
