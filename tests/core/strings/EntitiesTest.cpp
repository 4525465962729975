// The request language's two entity decoders.
#include "core/strings/Codecs.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

struct DecodeCase
{
    const char* source;
    const char* decoded;
};

std::string Narrow(const OString& text)
{
    return text.GetNarrowText();
}

TEST(DecodePercentEntities, ReplacesEachFormOnceInItsOrder)
{
    constexpr DecodeCase Cases[] = {
        {"%lt;b%amp;c%apos;", "<b&c'"}, {"%amp;lt;", "&lt;"}, // no second pass
        {"%apos;amp;", "'amp;"},        {"%AMP;", "%AMP;"},   // case-sensitive
        {"100% sure", "100% sure"},     {"", ""},
    };
    for (const auto& [source, decoded] : Cases)
        EXPECT_EQ(Narrow(DecodePercentEntities(source)), decoded) << source;
}

TEST(DecodeXmlEntities, DecodesKnownReferencesAndMarksOthers)
{
    constexpr DecodeCase Cases[] = {
        {"a&lt;b", "a<b"},
        {"&amp;&gt;&quot;", "&>\""},
        {"&#65;", "A"},
        {"&#255;", "\xFF"},
        {"&#256;", "?"},
        {"&nbsp;", "?"},
        {"&apos;", "?"},
        {"&#x41;", "?"}, // hexadecimal references are not read
        {"&#;", "?"},
        {"&AMP;", "?"},
        {"a;b", "a;b"},
        {"&amp", "&amp"}, // no semicolon at the end
        {"&&lt;", "&<"},  // a second "&" restarts the reference
        {"&#1234567;", "?"},
        {"&abcdefghijk;", "&abcdefghijk;"}, // ten characters fill the collector
        {"&abcdefgh;", "?"},                // ten from "&" to ";" still count
        {"", ""},
    };
    for (const auto& [source, decoded] : Cases)
        EXPECT_EQ(Narrow(DecodeXmlEntities(source)), decoded) << source;
}

TEST(DecodeXmlEntities, TakesTheNarrowFormAndKeepsBytes)
{
    const OString decoded = DecodeXmlEntities(OString(L"x&#233;&lt;"));
    EXPECT_EQ(decoded.GetCodePage(), CodePage::Ansi);
    EXPECT_EQ(Narrow(decoded), "x\xE9<");
}

} // namespace
