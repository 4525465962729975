// The "ZLIB" frame: our frames carry the sizes a peer checks, and frames made by another zlib
// program inflate; anything that is not a whole, valid frame is left as it is.
#include "core/strings/ByteBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Made by Python's zlib at level 9 from three lines "LABEL 0001 width=400 height=300\n".
constexpr uint8_t ForeignFrame[] = {
    0x5A, 0x4C, 0x49, 0x42, 0x60, 0x00, 0x00, 0x00, 0x2B, 0x00, 0x00, 0x00, 0x78, 0xDA,
    0xF3, 0x71, 0x74, 0x72, 0xF5, 0x51, 0x30, 0x30, 0x30, 0x30, 0x54, 0x28, 0xCF, 0x4C,
    0x29, 0xC9, 0xB0, 0x35, 0x31, 0x30, 0x50, 0xC8, 0x48, 0xCD, 0x4C, 0xCF, 0x28, 0xB1,
    0x35, 0x36, 0x30, 0xE0, 0xF2, 0xA1, 0x50, 0x1E, 0x00, 0xF9, 0x20, 0x1A, 0x50};
constexpr uint32_t CompressedSizeOffset = 8;

std::vector<uint8_t> Bytes(const ByteBuffer& buffer)
{
    return {buffer.begin(), buffer.end()};
}

std::string ThreeLabels()
{
    std::string text;
    for (int i = 0; i < 3; ++i)
        text += "LABEL 0001 width=400 height=300\n";
    return text;
}

TEST(CompressedFrame, AnEmptyBufferGivesTheTwentyByteFrame)
{
    ByteBuffer buffer;
    ASSERT_TRUE(buffer.Compress());
    const std::vector<uint8_t> expected = {'Z', 'L',  'I',  'B',  0,    0,    0,    0,    8,   0, 0,
                                           0,   0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(Bytes(buffer), expected);
    ASSERT_TRUE(buffer.Decompress());
    EXPECT_TRUE(buffer.empty());
}

TEST(CompressedFrame, AFrameMadeByAnotherProgramInflates)
{
    ByteBuffer buffer(ForeignFrame, sizeof ForeignFrame);
    ASSERT_TRUE(buffer.Decompress());
    const std::string expected = ThreeLabels();
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), expected);
}

// Bytes that deflate cannot shorten, so that the stream is as long as the room allows.
std::string Incompressible(uint32_t count)
{
    std::string data;
    uint32_t state = 1;
    for (uint32_t i = 0; i < count; ++i)
    {
        state = state * 1103515245 + 12345;
        data += static_cast<char>(state >> 24);
    }
    return data;
}

uint32_t LittleEndianAt(const ByteBuffer& buffer, uint32_t offset)
{
    const uint8_t* at = buffer.data() + offset;
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
}

TEST(CompressedFrame, RoundTripsDataAndRecordsBothSizes)
{
    // 999 bytes leave two bytes of the room spare; 70000 take several stored blocks.
    for (const uint32_t count : {1U, 999U, 5000U, 70000U})
    {
        const std::string data = Incompressible(count);
        ByteBuffer buffer(data.data(), count);
        ASSERT_TRUE(buffer.Compress()) << count;
        EXPECT_GT(buffer.size(), 12 + count) << count;
        EXPECT_EQ(LittleEndianAt(buffer, 4), count);
        EXPECT_EQ(LittleEndianAt(buffer, CompressedSizeOffset), buffer.size() - 12);
        ASSERT_TRUE(buffer.Decompress()) << count;
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), data) << count;
    }

    const std::string labels = ThreeLabels() + ThreeLabels();
    ByteBuffer buffer(labels.data(), static_cast<uint32_t>(labels.size()));
    ASSERT_TRUE(buffer.Compress());
    EXPECT_LT(buffer.size(), labels.size());
    ASSERT_TRUE(buffer.Decompress());
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), labels);
}

TEST(CompressedFrame, DataThatIsNoValidFrameStaysAsItIs)
{
    auto corrupt = [](auto change) {
        std::vector<uint8_t> frame(std::begin(ForeignFrame), std::end(ForeignFrame));
        change(frame);
        return frame;
    };
    const std::vector<std::vector<uint8_t>> notFrames = {
        {'Z', 'L', 'I', 'B', 0, 0, 0},          // shorter than a header
        corrupt([](auto& f) { f[0] = 'z'; }),   // wrong magic
        corrupt([](auto& f) { f.pop_back(); }), // size field disagrees
        corrupt([](auto& f) {
            f[CompressedSizeOffset] = 0x2A;
            f.pop_back();
        }),                                      // stream cut short
        corrupt([](auto& f) { f.back() ^= 1; }), // Adler-32 wrong
        corrupt([](auto& f) { f[4] = 0x5F; }),   // one byte too few
        corrupt([](auto& f) { f[4] = 0x61; }),   // one byte too many
        corrupt([](auto& f) { f[7] = 0xFF; }),   // 4 GiB claimed by 43 bytes
    };
    for (const auto& bytes : notFrames)
    {
        ByteBuffer buffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_FALSE(buffer.Decompress());
        EXPECT_EQ(Bytes(buffer), bytes);
    }
}

} // namespace
