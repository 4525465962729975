// PrinterStatus and the status-code families: severities, message ids, the text of a whole
// status and the comparison that decides publishing.
#include "status/PrinterStatus.h"
#include "status/StatusCode.h"
#include "status/StatusTextSource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <thread>

namespace
{

// Texts as "[id]" unless a test gives one; records nothing else.
class FakeTexts final : public StatusTextSource
{
public:
    OString GetString(uint32_t messageId) override
    {
        const auto found = m_texts.find(messageId);
        if (found != m_texts.end())
            return found->second.c_str();
        return ("[" + std::to_string(messageId) + "]").c_str();
    }
    void Set(uint32_t messageId, std::string text) { m_texts[messageId] = std::move(text); }

private:
    std::map<uint32_t, std::string> m_texts;
};

std::string Text(const OString& text)
{
    return text.GetNarrowText();
}

PrinterStatus StatusOf(std::initializer_list<uint32_t> codes)
{
    PrinterStatus status(*codes.begin());
    for (auto it = codes.begin() + 1; it != codes.end(); ++it)
        status.codes.Add(*it);
    return status;
}

struct SeverityCase
{
    uint32_t code;
    StatusSeverity severity;
};

TEST(StatusCodeTest, SeverityFollowsTheFirstMatchingRule)
{
    const SeverityCase cases[] = {
        {0, StatusSeverity::Ok},
        {1, StatusSeverity::Ok},
        {5, StatusSeverity::Error},
        {20, StatusSeverity::Error},
        {10, StatusSeverity::Warning},
        {11, StatusSeverity::Warning},
        {29, StatusSeverity::Ok},
        {0x10000, StatusSeverity::Error},
        {0x1FFFF, StatusSeverity::Error},
        {0x20059, StatusSeverity::Warning},
        {0xA1000123, StatusSeverity::Error},
        {0xB2001234, StatusSeverity::Warning},
        {0xC1000000, StatusSeverity::Error},
        {0xA3000001, StatusSeverity::Ok},
        {0x10000000, StatusSeverity::Error},
        {0x10000001, StatusSeverity::Error},
        {0x20000000, StatusSeverity::Ok},
        {0x20000001, StatusSeverity::Ok},
        {0x20000003, StatusSeverity::Ok},
        {0x20010000, StatusSeverity::Error},
        {0x20020002, StatusSeverity::Warning},
        {0x30000000, StatusSeverity::Ok},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetStatusCodeSeverity(c.code), c.severity) << std::hex << c.code;
}

struct MessageIdCase
{
    uint32_t code;
    uint32_t id;
};

TEST(StatusCodeTest, MessageIdsComeFromTheTable)
{
    const MessageIdCase cases[] = {
        {0, 0},
        {1, 14000},
        {6, 14005},
        {7, 14158},
        {18, 14145},
        {20, 14004},
        {29, 14200},
        {30, 0},
        {0x10005, 14011},
        {0x1000F, 0},
        {0x1002C, 0},
        {0x1002F, 0},
        {0x10047, 14060},
        {0x1007B, 14131},
        {0x100A0, 14067},
        {0x100A2, 14067},
        {0x100A3, 0},
        {0x100B2, 14307},
        {0x20000, 14070},
        {0x20003, 14073},
        {0x20016, 14077},
        {0x2004B, 14116},
        {0x20059, 14211},
        {0x2005A, 0},
        {0x10000000, 14026},
        {0x10000001, 14027},
        {0x20000000, 14152},
        {0x20000001, 14154},
        {0x20000002, 0},
        {0x20000003, 14155},
        {0x20020002, 14153},
        {0xA1000123, 14075},
        {0xB1FFFFFF, 14075},
        {0xC1000000, 14075},
        {0xA2000000, 14076},
        {0xB2001234, 14076},
        {0xC2000001, 14076},
        {0xA0000001, 0},
        {0xA3000001, 0},
        {0xCF000000, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetStatusCodeMessageId(c.code), c.id) << std::hex << c.code;
}

TEST(StatusCodeTest, MessageIsTheModulesTextUnfilled)
{
    FakeTexts texts;
    texts.Set(14075, "Error %1");
    EXPECT_EQ(Text(GetStatusCodeMessage(texts, 0xA1000123)), "Error %1");
    EXPECT_TRUE(GetStatusCodeMessage(texts, 0x1000F).IsEmpty());
}

TEST(PrinterStatusTest, ConstructedStatusHoldsOneCodeAndUnreportedCounters)
{
    const PrinterStatus status(StatusCode::Ready);
    ASSERT_EQ(status.codes.GetCount(), 1);
    EXPECT_EQ(status.codes[0], StatusCode::Ready);
    EXPECT_EQ(status.counter1, PrinterStatus::NotReported);
    EXPECT_EQ(status.counter2, PrinterStatus::NotReported);
    EXPECT_EQ(status.batchCount, PrinterStatus::NotReported);
    EXPECT_EQ(status.totalCount, PrinterStatus::NotReported);
    EXPECT_EQ(status.customMessageId, 0u);
    EXPECT_TRUE(status.customText.IsEmpty());
    EXPECT_TRUE(status.secondText.IsEmpty());
}

TEST(PrinterStatusTest, ReadinessAndNoResponseFollowTheFirstCode)
{
    PrinterStatus status(StatusCode::Unknown);
    EXPECT_FALSE(status.IsReady());
    EXPECT_FALSE(status.IsNoResponse());

    status.codes.RemoveAll();
    EXPECT_TRUE(status.IsReady());
    EXPECT_FALSE(status.IsNoResponse());

    EXPECT_TRUE(StatusOf({StatusCode::Ready, 0x20000}).IsReady());
    EXPECT_FALSE(StatusOf({0x20000, StatusCode::Ready}).IsReady());
    EXPECT_TRUE(StatusOf({StatusCode::NoResponse, 0x10000}).IsNoResponse());
    EXPECT_FALSE(StatusOf({0x10000, StatusCode::NoResponse}).IsNoResponse());
}

TEST(PrinterStatusTest, AddCodeKeepsEachCodeOnce)
{
    PrinterStatus status(StatusCode::Ready);
    EXPECT_TRUE(status.AddCode(0x20000));
    EXPECT_FALSE(status.AddCode(StatusCode::Ready));
    EXPECT_FALSE(status.AddCode(0x20000));
    ASSERT_EQ(status.codes.GetCount(), 2);
    EXPECT_EQ(status.codes[1], 0x20000u);
}

TEST(PrinterStatusTest, SetCodeKeepsCountersAndResetClearsEverything)
{
    PrinterStatus status = StatusOf({0x10000, 0x20000});
    status.totalCount = 7;
    status.customText = "Jam";
    status.customMessageId = 14250;
    status.secondText = "tray 2";

    status.SetCode(StatusCode::CommunicationError);
    ASSERT_EQ(status.codes.GetCount(), 1);
    EXPECT_EQ(status.codes[0], StatusCode::CommunicationError);
    EXPECT_EQ(status.totalCount, 7u);
    EXPECT_EQ(Text(status.GetCustomText()), "Jam");

    status.Reset();
    ASSERT_EQ(status.codes.GetCount(), 1);
    EXPECT_EQ(status.codes[0], StatusCode::Unknown);
    EXPECT_EQ(status.totalCount, PrinterStatus::NotReported);
    EXPECT_EQ(status.customMessageId, 0u);
    EXPECT_TRUE(status.customText.IsEmpty());
    EXPECT_TRUE(status.secondText.IsEmpty());
}

TEST(PrinterStatusTest, AggregateSeverityPrefersErrorsThenWarnings)
{
    EXPECT_EQ(StatusOf({StatusCode::CleaningDue, StatusCode::Ready}).GetSeverity(),
              StatusSeverity::Warning);
    EXPECT_EQ(StatusOf({StatusCode::CommunicationError, StatusCode::CleaningDue}).GetSeverity(),
              StatusSeverity::Error);
    EXPECT_EQ(StatusOf({0x20000, 0x10000, 0x20001}).GetSeverity(), StatusSeverity::Error);
    EXPECT_EQ(StatusOf({StatusCode::Ready, StatusCode::Cleaned}).GetSeverity(), StatusSeverity::Ok);
    PrinterStatus empty(StatusCode::Ready);
    empty.codes.RemoveAll();
    EXPECT_EQ(empty.GetSeverity(), StatusSeverity::Ok);
}

TEST(PrinterStatusTest, CopiesCarryEveryField)
{
    PrinterStatus original = StatusOf({StatusCode::Ready, 0x20000});
    original.counter1 = 1;
    original.counter2 = 2;
    original.batchCount = 3;
    original.totalCount = 4;
    original.customText = "Event";
    original.customMessageId = 14250;
    original.secondText = "more";

    const PrinterStatus copied(original);
    PrinterStatus assigned(StatusCode::Unknown);
    assigned = original;
    PrinterStatus& alias = assigned;
    assigned = alias;
    for (const PrinterStatus* status : {&copied, static_cast<const PrinterStatus*>(&assigned)})
    {
        EXPECT_FALSE(*status != original);
        EXPECT_EQ(status->counter1, 1u);
        EXPECT_EQ(status->counter2, 2u);
        ASSERT_EQ(status->codes.GetCount(), 2);
        EXPECT_EQ(status->codes[1], 0x20000u);
    }
}

TEST(PrinterStatusTest, ComparisonIgnoresOnlyTheFirstTwoCounters)
{
    const PrinterStatus base = StatusOf({StatusCode::Ready, 0x20000});
    EXPECT_FALSE(base != base);

    using Change = void (*)(PrinterStatus&);
    const Change equal[] = {
        [](PrinterStatus& s) { s.counter1 = 5; },
        [](PrinterStatus& s) { s.counter2 = 5; },
    };
    const Change different[] = {
        [](PrinterStatus& s) { s.codes.Add(0x20001); },
        [](PrinterStatus& s) { s.codes[1] = 0x20001; },
        [](PrinterStatus& s) { s.batchCount = 5; },
        [](PrinterStatus& s) { s.totalCount = 5; },
        [](PrinterStatus& s) { s.customText = "event"; },
        [](PrinterStatus& s) { s.customMessageId = 14250; },
        [](PrinterStatus& s) { s.secondText = "text"; },
    };
    for (const Change change : equal)
    {
        PrinterStatus other(base);
        change(other);
        EXPECT_FALSE(other != base);
    }
    int index = 0;
    for (const Change change : different)
    {
        PrinterStatus other(base);
        change(other);
        EXPECT_TRUE(other != base) << index;
        EXPECT_TRUE(base != other) << index++;
    }

    PrinterStatus upper(base);
    PrinterStatus lower(base);
    upper.customText = "JAM";
    lower.customText = "jam";
    EXPECT_TRUE(upper != lower);
}

// Two statuses assigned and compared in opposite directions from two threads: with both locks
// taken at once, each thread would soon hold one and wait for the other.
TEST(PrinterStatusTest, OppositeAssignmentsFromTwoThreadsDoNotDeadlock)
{
    PrinterStatus a = StatusOf({StatusCode::Ready, 0x20000});
    PrinterStatus b = StatusOf({StatusCode::NoResponse});
    constexpr int Rounds = 20000;
    std::thread other([&] {
        for (int i = 0; i < Rounds; ++i)
        {
            a = b;
            (void)(a != b);
        }
    });
    for (int i = 0; i < Rounds; ++i)
    {
        b = a;
        (void)(b != a);
    }
    other.join();
    // Each holds one of the two statuses whole, never a mixture.
    for (const PrinterStatus* status : {&a, &b})
        EXPECT_TRUE(status->codes.GetCount() == 2 ? status->IsReady() : status->IsNoResponse());
}

struct TextCase
{
    const char* name;
    std::initializer_list<uint32_t> codes;
    uint32_t flags;
    const char* text;
};

TEST(PrinterStatusTest, StatusTextJoinsAndChoosesMessages)
{
    const TextCase cases[] = {
        {"comma list", {1, 0x20000}, StatusTextFlag::CommaList, "[14000], [14070]"},
        {"dash wins",
         {1, 0x20000},
         StatusTextFlag::CommaList | StatusTextFlag::DashList,
         "[14000] - [14070]"},
        {"no separator", {1, 0x20000}, 0, "[14000][14070]"},
        {"codes without id left out",
         {0, 0x1000F, 0xA3000001, 0x10000},
         StatusTextFlag::CommaList,
         "[14006]"},
        {"cleaned states only on the cleaning page",
         {1, 0x20000001, 0x20000000},
         StatusTextFlag::CommaList,
         "[14000]"},
        {"cleaning page",
         {1, 0x20000001},
         StatusTextFlag::CommaList | StatusTextFlag::OnlyCleaningStates,
         "[14154]"},
        {"cleaning page keeps all four",
         {0x20000000, 0x20000001, 0x20000003, 0x20020002, 0x10000},
         StatusTextFlag::DashList | StatusTextFlag::OnlyCleaningStates,
         "[14152] - [14154] - [14155] - [14153]"},
        {"due and reported outside the cleaning page",
         {0x20000003, 0x20020002},
         StatusTextFlag::CommaList,
         "[14155], [14153]"},
        {"ordinary states left out",
         {1, 2, 3, 5, 6, 7, 12, 20, 4, 0x10001, 0x10003, 0x10011, 0x10013, 0x10021, 0x10031,
          0x10042, 0x10059, 0x20002, 0x20001},
         StatusTextFlag::CommaList | StatusTextFlag::SkipOrdinaryStates,
         "[14003], [14071]"},
        {"first shown code has no separator", {0x1000F, 1}, StatusTextFlag::DashList, "[14000]"},
    };
    FakeTexts texts;
    for (const auto& c : cases)
        EXPECT_EQ(Text(StatusOf(c.codes).GetStatusText(texts, c.flags)), c.text) << c.name;
}

TEST(PrinterStatusTest, StatusTextFillsTheParameters)
{
    FakeTexts texts;
    texts.Set(14075, "Error %1");
    texts.Set(14076, "Warning %1");
    texts.Set(14250, "Mapped %1");

    EXPECT_EQ(Text(StatusOf({0xA1000123}).GetStatusText(texts, 1)), "Error 291");
    EXPECT_EQ(Text(StatusOf({0xB2001234}).GetStatusText(texts, 1)), "Warning 1234");
    EXPECT_EQ(Text(StatusOf({0xB100ABCD}).GetStatusText(texts, 1)), "Error ABCD");
    EXPECT_EQ(Text(StatusOf({0xB1FF000F}).GetStatusText(texts, 1)), "Error 000F");

    PrinterStatus event = StatusOf({0xC1000000});
    event.customText = MakeOStringFromUTF8("Tür offen");
    const OString eventText = event.GetStatusText(texts, 1);
    EXPECT_EQ(eventText.GetCodePage(), CodePage::Utf8);
    EXPECT_EQ(std::wstring(eventText.GetWideText()), L"Error T\u00FCr offen");

    event.customMessageId = 14250;
    EXPECT_EQ(Text(event.GetStatusText(texts, 1)), "Mapped %1");

    // A later parameter fills a "%1" that an earlier message left open.
    texts.Set(14000, "Ready %1");
    EXPECT_EQ(Text(StatusOf({1, 0xA2000007}).GetStatusText(texts, 1)), "Ready 7, Warning 7");
}

} // namespace
