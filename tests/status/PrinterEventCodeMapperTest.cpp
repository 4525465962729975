#include "status/PrinterEventCodeMapper.h"

#include <gmock/gmock.h>

namespace
{

TEST(PrinterEventCodeMapperTest, TheVjtFamilyMapsItsEventNamesCaseSensitively)
{
    const auto mapper = GetPrinterEventCodeMapper("VJT");
    ASSERT_NE(mapper, nullptr);
    const struct
    {
        const char* name;
        uint32_t id;
    } known[] = {
        {"LabelStockAbsent", 14006}, // the table's first row
        {"InkCartridgeLow", 14073},  {"HeadCrashPPPI", 14256},
        {"AirPumpStalled", 14288},   {"MixerTankOutOfRangeError", 14304}, // and its last
    };
    for (const auto& k : known)
    {
        uint32_t id = 0;
        EXPECT_TRUE(mapper->GetEventCode(k.name, &id)) << k.name;
        EXPECT_EQ(id, k.id) << k.name;
    }
    for (const char* unknown : {"inkcartridgelow", "", "InkCartridgeLow ", "NoSuchEvent"})
    {
        uint32_t id = 77;
        EXPECT_FALSE(mapper->GetEventCode(unknown, &id)) << unknown;
        EXPECT_EQ(id, 77u) << unknown;
    }
}

TEST(PrinterEventCodeMapperTest, EachSpellingOfTheFamilyIsCachedOnItsOwnOtherFamiliesHaveNone)
{
    const auto upper = GetPrinterEventCodeMapper("VJT");
    EXPECT_EQ(GetPrinterEventCodeMapper("VJT"), upper);
    const auto lower = GetPrinterEventCodeMapper("vjt");
    const auto mixed = GetPrinterEventCodeMapper("Vjt");
    ASSERT_NE(lower, nullptr);
    ASSERT_NE(mixed, nullptr);
    EXPECT_NE(lower, upper);
    EXPECT_NE(mixed, lower);
    EXPECT_EQ(GetPrinterEventCodeMapper("vjt"), lower);
    uint32_t id = 0;
    EXPECT_TRUE(lower->GetEventCode("HeadCrash", &id));
    EXPECT_EQ(id, 14256u);

    for (const char* family : {"abc", "abc", "TST", "", "VJTX"})
        EXPECT_EQ(GetPrinterEventCodeMapper(family), nullptr) << family;
}

} // namespace
