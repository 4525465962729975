// Base64 as RFC 4648 gives it, and the decoder's rules for input it does not check: sizes follow
// the character count, and the first "=" in the third or fourth place ends the text.
#include "core/strings/Codecs.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace
{

ByteBuffer Bytes(std::string_view text)
{
    return ByteBuffer(text.data(), static_cast<uint32_t>(text.size()));
}

std::string Text(const ByteBuffer& buffer)
{
    return {reinterpret_cast<const char*>(buffer.data()), buffer.size()};
}

std::string Decoded(std::string_view text)
{
    ByteBuffer decoded;
    DecodeBase64(Bytes(text), decoded);
    return Text(decoded);
}

struct Base64Case
{
    std::string_view plain;
    std::string_view encoded;
};

constexpr Base64Case RfcCases[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64, EncodesAndDecodesTheRfcVectors)
{
    for (const auto& [plain, encoded] : RfcCases)
    {
        ByteBuffer buffer = Bytes(plain);
        ASSERT_TRUE(buffer.EncodeBase64());
        EXPECT_EQ(Text(buffer), encoded) << plain;
        EXPECT_EQ(Decoded(encoded), plain) << encoded;
    }
}

TEST(Base64, EncodesEveryByteValueAndDecodesItBack)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    std::string encoded(Base64EncodedSize(256), '\0');
    uint32_t written = 0;
    EncodeBase64(all.data(), 256, encoded.data(), &written);
    EXPECT_EQ(written, encoded.size());
    EXPECT_EQ(encoded.substr(0, 8), "AAECAwQF");
    EXPECT_EQ(encoded.substr(encoded.size() - 8), "/P3+/w==");
    EXPECT_EQ(Decoded(encoded), all);
}

TEST(Base64, DecoderTakesTheCharacterCountAndStopsAtTheFirstPadding)
{
    struct Case
    {
        std::string_view encoded;
        std::string_view plain;
    };
    constexpr Case Cases[] = {
        {"YWJjZA", "abcd"}, // a short last group of two gives one byte
        {"YWJjZ", "abc"},   // one character left over gives nothing
        {"YQ==YWJj", "a"},  // the first padding ends the text
        {"YWI=", "ab"},     {"Y", ""},
    };
    for (const auto& [encoded, plain] : Cases)
        EXPECT_EQ(Decoded(encoded), plain) << encoded;

    // Characters outside the alphabet are not skipped but count as "A": with the line break
    // counted, four characters give three bytes where "YWJ" alone gives two.
    EXPECT_EQ(Decoded("YW\nJ"), Decoded("YWAJ"));
    EXPECT_EQ(Decoded("YW\nJ").size(), 3U);
    EXPECT_EQ(Decoded("=Q=="), Decoded("AQ=="));
}

TEST(Base64, DecodesIntoItsOwnSource)
{
    ByteBuffer buffer = Bytes("bGFiZWwgMDAwMQ==");
    DecodeBase64(buffer, buffer);
    EXPECT_EQ(Text(buffer), "label 0001");
}

} // namespace
