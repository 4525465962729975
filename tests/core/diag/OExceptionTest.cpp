/*
 * Builds OException objects directly and checks the text, code and location they give back. Much
 * turns on StopCode: when the exception pointers carry the address of GetStopRecord() as their
 * first parameter, location and text come from that record, otherwise the text comes from the
 * argument or the system. A test that depends on the record's contents therefore fills it before
 * it constructs the exception.
 */
#include "core/diag/OException.h"

#include <gmock/gmock.h>

#include <string>

namespace
{

constexpr DWORD kInternal = FaultCode::UnhandledException;

std::string SystemMessage(DWORD code)
{
    char message[1024];
    // FORMAT_MESSAGE_IGNORE_INSERTS is needed because no arguments are passed: a message with a %1
    // in it could not be formatted otherwise. The line end stays on, since GetText() is compared
    // with the whole string.
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                     message, sizeof message, nullptr);
    return n == 0 ? std::string() : std::string(message, n);
}

// A structured exception record as the system raises it for a stop: 1359 with the stop
// record's address as its first parameter.
struct StopFault
{
    EXCEPTION_RECORD record{};
    // Points into this same object, so a copy would still refer to the first object's record.
    EXCEPTION_POINTERS pointers{&record, nullptr};

    explicit StopFault(ULONG_PTR firstParameter)
    {
        record.ExceptionCode = kInternal;
        record.NumberParameters = 1;
        record.ExceptionInformation[0] = firstParameter;
    }
};

void FillStopRecord(const char* text)
{
    OStopRecord& stop = GetStopRecord();
    stop.line = 77;
    lstrcpynA(stop.function, "PortContext::Write", OStopRecord::NameSize);
    lstrcpynA(stop.file, "PortWrite.cpp", OStopRecord::NameSize);
    lstrcpynA(stop.text, text, OStopRecord::TextSize);
}

TEST(OException, ANullTextTakesTheSystemMessageAndNonPositiveCodesReport1359)
{
    const struct
    {
        int code;
        DWORD messageOf;
        // What GetReportedCode() must give: a positive code such as ERROR_ACCESS_DENIED stays
        // itself, 0 and -5 become 1359.
        DWORD reported;
    } cases[] = {
        {ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {0, kInternal, kInternal},
        {-5, kInternal, kInternal},
        {StopCode, kInternal, kInternal},
    };
    for (const auto& c : cases)
    {
        const OException e(c.code, nullptr, nullptr);
        ASSERT_NE(e.GetText(), nullptr) << c.code;
        EXPECT_EQ(e.GetText(), SystemMessage(c.messageOf)) << c.code;
        EXPECT_EQ(e.GetReportedCode(), c.reported) << c.code;
        EXPECT_EQ(e.GetFunction(), nullptr);
        EXPECT_EQ(e.GetLine(), -1);
    }
}

TEST(OException, CopiesOwnTheirTexts)
{
    std::string text = "the printer went away";
    auto original = std::make_unique<OException>(ERROR_NOT_READY, text.c_str(), nullptr);
    // Overwrites the 21 characters in place, and the original is destroyed next, so a copy that
    // had kept either pointer could not pass.
    text.assign(text.size(), 'x');
    const OException copy(*original);
    original.reset();
    EXPECT_STREQ(copy.GetText(), "the printer went away");
    EXPECT_EQ(copy.GetCode(), ERROR_NOT_READY);
    EXPECT_EQ(copy.GetStackText(), nullptr);
}

TEST(OException, AStopTakesFunctionFileLineAndTextFromTheStopRecord)
{
    FillStopRecord("page buffer lost");
    StopFault fault(reinterpret_cast<ULONG_PTR>(&GetStopRecord()));
    const OException e(StopCode, "argument text", &fault.pointers);
    EXPECT_STREQ(e.GetText(), "page buffer lost");
    EXPECT_STREQ(e.GetFunction(), "PortContext::Write");
    EXPECT_STREQ(e.GetFile(), "PortWrite.cpp");
    EXPECT_EQ(e.GetLine(), 77);
    EXPECT_EQ(e.GetPointers(), &fault.pointers);
}

TEST(OException, AStopRecordWithoutTextKeepsTheTextArgumentButStillNamesTheLocation)
{
    FillStopRecord("");
    StopFault fault(reinterpret_cast<ULONG_PTR>(&GetStopRecord()));
    // The empty record text gives way to the argument; with a null argument the system's message
    // for 1359 is the last resort.
    const OException withText(StopCode, "argument text", &fault.pointers);
    EXPECT_STREQ(withText.GetText(), "argument text");
    EXPECT_STREQ(withText.GetFunction(), "PortContext::Write");
    const OException withoutText(StopCode, nullptr, &fault.pointers);
    EXPECT_EQ(withoutText.GetText(), SystemMessage(kInternal));
}

TEST(OException, OnlyTheStopRecordItselfIsReadAsOne)
{
    // Filled on purpose: if the record were read without being pointed to, its text would show up
    // below.
    FillStopRecord("page buffer lost");
    const OException noPointers(StopCode, "argument text", nullptr);
    EXPECT_STREQ(noPointers.GetText(), "argument text");
    EXPECT_EQ(noPointers.GetFunction(), nullptr);

    // A parameter that points anywhere else is not followed.
    StopFault elsewhere(0x1234);
    const OException foreign(StopCode, "argument text", &elsewhere.pointers);
    EXPECT_STREQ(foreign.GetText(), "argument text");
    EXPECT_EQ(foreign.GetFunction(), nullptr);
}

} // namespace
