// The streaming parser: what reaches the default handler, which element handlers run with
// what content, and how a paused or cut stream resumes.
#include "zarp/document/ZARP_Document.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

namespace
{

// Records the default handler's text and every element handler call with its content.
struct Recorder
{
    std::string output;
    std::vector<std::string> calls;
    bool refuse = false;
    int holdAtCall = -1; // the call number at which a handler holds output
    const char* attribute = nullptr;

    static bool Collect(ZARP_Document* document, void* context)
    {
        auto& self = *static_cast<Recorder*>(context);
        if (self.refuse)
            return false;
        const ZARP_Buffer& text = document->GetTopLevelText();
        self.output.append(text.Data(), static_cast<size_t>(text.Length()));
        return true;
    }

    static bool Element(ZARP_Document* document, void* context)
    {
        auto& self = *static_cast<Recorder*>(context);
        const ZARP_Buffer& content = document->GetCurrentBuffer();
        std::string call = document->GetCurrentElement()->GetName().GetNarrowText();
        call += "[" + std::string(content.Data() ? content.Data() : "", content.Length()) + "]";
        if (self.attribute != nullptr)
            call += document->GetAttribute(document->GetCurrentElement(), self.attribute, "-");
        if (static_cast<int>(self.calls.size()) == self.holdAtCall)
            document->HoldOutput("x", 1);
        self.calls.push_back(call);
        return true;
    }
};

// A document with start and end handlers for a, b and job; "/b" answers with "!".
struct Fixture
{
    Recorder recorder;
    ZARP_Document document;

    Fixture()
    {
        document.SetDefaultHandler(&Recorder::Collect, &recorder);
        for (const char* path : {"a", "/a", "b", "job", "/job"})
            document.AddHandler(path, &Recorder::Element, &recorder);
        document.AddHandler("/b", &Fixture::AnswerB, &recorder);
    }

    static bool AnswerB(ZARP_Document* document, void* context)
    {
        Recorder::Element(document, context);
        document->GetCurrentBuffer().Append("!", 1);
        return true;
    }

    bool Feed(const std::string& bytes)
    {
        return document.Parse(bytes.data(), static_cast<int32_t>(bytes.size()));
    }

    // Feeds the pieces in turn and hands out what waits at the end, as the port does at a
    // job's end.
    std::string FeedAll(const std::vector<std::string>& pieces)
    {
        for (const auto& piece : pieces)
            EXPECT_TRUE(Feed(piece));
        ByteBuffer pending;
        document.TakePendingOutput(pending);
        return recorder.output + std::string(pending.begin(), pending.end());
    }
};

struct StreamCase
{
    const char* input;
    const char* output;
    std::vector<std::string> calls;
};

const std::vector<StreamCase>& StreamCases()
{
    static const std::vector<StreamCase> cases = {
        {"plain & text", "plain & text", {}},
        {"pre<zarp>in</zarp>post", "preinpost", {}},
        {"<ZARP>x", "<ZARP>x", {}},
        {"<zarx", "<zarx", {}},
        {"<zarp attr='1'>t", "<zarp attr='1'>t", {}},
        {"<<zarp>x", "<x", {}},
        {"<za<zarp>x", "<zax", {}},
        {"a<", "a<", {}},
        {"<zarp", "<zarp", {}},
        {"<zarp><zarp attr='1'>t", "t", {}},
        {"<zarp><job/>", "", {"job[]", "job[]"}},
        {"<zarp></job>x", "x", {}},
        {"<zarp><a><b>x</a>y", "", {"a[]", "b[]", "b[x]"}}, // "/a" runs while b is innermost
        {"<zarp><a><b>x</b></a>", "x!", {"a[]", "b[]", "b[x]", "a[x!]"}},
        {"<zarp><a></zarp>after</a>", "", {"a[]"}}, // outside the root "</a>" is text of a
        {"<zarp><a>&LT;&#65;&#321;&apos;&gt;&quot;&amp;</a>", "<AA?>\"&", {"a[]", "a[<AA?>\"&]"}},
        {"<zarp>&x<a>b</a>;c", "?c", {}},
        {"<zarp>&#0006500;&amp0;x", "A?x", {}}, // only the first six bytes name the entity
        {"<zarp>< / a / >t", "t", {"a[]", "a[]"}},
        {"<zarp>< a\tk=v >t</a>", "t", {"a[]", "a[t]"}},
        {"<zarp>\x01<>< \t/ >\x02", "\x01\x02", {}},
    };
    return cases;
}

TEST(ZARP_Document, StreamsGiveTheirOutputAndHandlerCalls)
{
    for (const auto& [input, output, calls] : StreamCases())
    {
        Fixture fixture;
        EXPECT_EQ(fixture.FeedAll({input}), output) << input;
        EXPECT_EQ(fixture.recorder.calls, calls) << input;
    }
}

TEST(ZARP_Document, EveryCutGivesTheSameResult)
{
    std::mt19937 random(20261229);
    for (const auto& [input, output, calls] : StreamCases())
    {
        const std::string text = input;
        for (size_t cut = 0; cut <= text.size(); ++cut)
        {
            Fixture fixture;
            EXPECT_EQ(fixture.FeedAll({text.substr(0, cut), text.substr(cut)}), output)
                << input << " cut at " << cut;
            EXPECT_EQ(fixture.recorder.calls, calls) << input << " cut at " << cut;
        }
        for (int round = 0; round < 20; ++round)
        {
            std::vector<std::string> pieces;
            for (size_t at = 0; at < text.size();)
            {
                const size_t size = std::uniform_int_distribution<size_t>(0, 3)(random);
                pieces.push_back(text.substr(at, size));
                at += size;
            }
            Fixture fixture;
            EXPECT_EQ(fixture.FeedAll(pieces), output) << input << " round " << round;
            EXPECT_EQ(fixture.recorder.calls, calls) << input << " round " << round;
        }
    }
}

TEST(ZARP_Document, TextBeforeTheRootIsFlushedBeforeItOpens)
{
    Fixture fixture;
    EXPECT_TRUE(fixture.Feed("pre<za"));
    EXPECT_EQ(fixture.recorder.output, "pre");
    EXPECT_TRUE(fixture.Feed("rp><a>x</a>"));
    EXPECT_EQ(fixture.recorder.output, "prex");
}

TEST(ZARP_Document, AttributesAreReadAndDecoded)
{
    struct AttributeCase
    {
        const char* tag;
        const char* name;
        const char* value;
    };
    constexpr AttributeCase Cases[] = {
        {"<a v=%lt;b%amp;c>", "v", "<b&c"}, {"<a n = a b>", "n", "a"},
        {"<a n = a b>", "b", "-"},          {"<a n='a b'>", "n", "a b"},
        {"<a n=\"x y\" m=1>", "m", "1"},    {"<a n='open m=1>", "m", "-"},
        {"<a n=1 n=2>", "n", "1"},          {"<a n=>", "n", ""},
        {"<a my name=q>", "my name", "q"},
    };
    for (const auto& [tag, name, value] : Cases)
    {
        Fixture fixture;
        fixture.recorder.attribute = name;
        fixture.FeedAll({std::string("<zarp>") + tag});
        ASSERT_EQ(fixture.recorder.calls.size(), 1u) << tag;
        EXPECT_EQ(fixture.recorder.calls[0], std::string("a[]") + value) << tag;
    }
}

TEST(ZARP_Document, NestedElementSeesTheOuterAttributeFirst)
{
    Fixture fixture;
    fixture.recorder.attribute = "k";
    fixture.FeedAll({"<zarp><a k=outer><a k=inner></a>"});
    EXPECT_EQ(fixture.recorder.calls,
              (std::vector<std::string>{"a[]outer", "a[]outer", "a[]outer"}));
}

TEST(ZARP_Document, HeldOutputPausesAfterTheTagAndResumesAtTheNextByte)
{
    Fixture fixture;
    fixture.recorder.holdAtCall = 0;
    const std::string data = "<zarp><a>xy</a>";
    int32_t consumed = -1;
    EXPECT_FALSE(fixture.document.Parse(data.data(), static_cast<int32_t>(data.size()), &consumed));
    EXPECT_EQ(consumed, 0);
    EXPECT_EQ(fixture.recorder.calls, (std::vector<std::string>{"a[]"}));

    // Still held: the same data pauses again at once, after the next byte.
    EXPECT_FALSE(fixture.document.Parse(data.data(), static_cast<int32_t>(data.size()), &consumed));
    EXPECT_EQ(fixture.recorder.calls.size(), 1u);

    fixture.document.FreeHeldOutput();
    EXPECT_TRUE(fixture.document.Parse(data.data(), static_cast<int32_t>(data.size()), &consumed));
    EXPECT_EQ(consumed, static_cast<int32_t>(data.size()));
    EXPECT_EQ(fixture.recorder.calls, (std::vector<std::string>{"a[]", "a[xy]"}));
    EXPECT_EQ(fixture.recorder.output, "xy");
}

TEST(ZARP_Document, PauseAfterTheLastByteSkipsTheRepeatedCall)
{
    Fixture fixture;
    fixture.recorder.holdAtCall = 0;
    const std::string first = "t<zarp><a>";
    EXPECT_FALSE(fixture.Feed(first));
    fixture.document.FreeHeldOutput();
    int32_t consumed = -1;
    EXPECT_TRUE(fixture.document.Parse(first.data(), 4, &consumed)); // within the skip count
    EXPECT_EQ(consumed, 4);
    EXPECT_TRUE(fixture.document.Parse(first.data() + 4, 6, &consumed));
    EXPECT_EQ(consumed, 6);
    EXPECT_TRUE(fixture.Feed("z</a>"));
    EXPECT_EQ(fixture.recorder.output, "tz");
}

TEST(ZARP_Document, DisabledParsingPausesAfterEveryByte)
{
    Fixture fixture;
    fixture.document.EnableParsing(false);
    const std::string data = "abc";
    for (int32_t processed = 1; processed <= 3; ++processed)
        EXPECT_FALSE(fixture.Feed(data));
    fixture.document.EnableParsing(true);
    EXPECT_TRUE(fixture.Feed(data));
    EXPECT_TRUE(fixture.Feed("d"));
    EXPECT_EQ(fixture.recorder.output, "abcd");
}

TEST(ZARP_Document, RefusedTextWaitsForTheNextFlush)
{
    Fixture fixture;
    fixture.recorder.refuse = true;
    EXPECT_FALSE(fixture.Feed("abc"));
    EXPECT_FALSE(fixture.Feed("d")); // refused before "d" was read: the caller presents it again
    fixture.recorder.refuse = false;
    EXPECT_TRUE(fixture.Feed("d"));
    EXPECT_EQ(fixture.recorder.output, "abcd");
}

TEST(ZARP_Document, EmptyCallsAndResetLeaveHandlersInPlace)
{
    Fixture fixture;
    int32_t consumed = -1;
    EXPECT_TRUE(fixture.document.Parse("", 0, &consumed));
    EXPECT_EQ(consumed, 0);
    EXPECT_TRUE(fixture.document.Parse(nullptr, 0));
    EXPECT_TRUE(fixture.Feed("<zarp><a>dropped"));
    fixture.document.Reset();
    EXPECT_EQ(fixture.FeedAll({"<zarp><job/>"}), "");
    EXPECT_EQ(fixture.recorder.calls, (std::vector<std::string>{"a[]", "job[]", "job[]"}));
}

TEST(ZARP_Document, PendingOutputKeepsItsOrder)
{
    Fixture fixture;
    fixture.recorder.refuse = true;
    EXPECT_FALSE(fixture.Feed("text<za"));
    fixture.document.HoldOutput("held", 4);
    fixture.document.GetHeldOutput().offset = 1;
    ByteBuffer pending;
    fixture.document.TakePendingOutput(pending);
    EXPECT_EQ(std::string(pending.begin(), pending.end()), "eldtext<za");
    EXPECT_FALSE(fixture.document.HasHeldOutput());
}

TEST(ZARP_Buffer, GrowsByDoublingFromSixtyFour)
{
    ZARP_Buffer buffer;
    EXPECT_EQ(buffer.Capacity(), 0);
    buffer.Append("x", 1);
    EXPECT_EQ(buffer.Capacity(), 64);
    const std::string big(200, 'y');
    buffer.Append(big.data(), static_cast<int32_t>(big.size()));
    EXPECT_EQ(buffer.Capacity(), 256);
    EXPECT_EQ(std::string(buffer.Data(), buffer.Length()), "x" + big);
    buffer.Clear();
    EXPECT_EQ(buffer.Capacity(), 256);
    buffer.Append(nullptr, 5);
    EXPECT_EQ(buffer.Length(), 0);
}

TEST(ZARP_Buffer, AppendsDecimalText)
{
    constexpr struct
    {
        int32_t value;
        const char* text;
    } Cases[] = {
        {0, "0"}, {42, "42"}, {-7, "-7"}, {INT_MIN, "-2147483648"}, {INT_MAX, "2147483647"}};
    for (const auto& [value, text] : Cases)
    {
        ZARP_Buffer buffer;
        buffer.AppendInt(value);
        EXPECT_EQ(std::string(buffer.Data(), buffer.Length()), text);
    }
}

} // namespace
