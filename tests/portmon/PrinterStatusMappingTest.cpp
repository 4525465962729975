// What a status means to the spooler, and the comment that carries a status text in front of
// the user's own.
#include "portmon/PrinterStatusMapping.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace
{

PrinterStatus StatusOf(std::initializer_list<uint32_t> codes)
{
    PrinterStatus status(0);
    status.codes.RemoveAll();
    for (const uint32_t code : codes)
        status.AddCode(code);
    return status;
}

} // namespace

TEST(PrinterStatusMapping, BitsOfEveryCodeAndTheErrorOfTheFirst)
{
    struct Case
    {
        std::initializer_list<uint32_t> codes;
        DWORD printerBits;
        DWORD jobBits;
        DWORD error;
    };
    const Case cases[] = {
        {{}, 0, JOB_STATUS_PRINTING, 0},
        {{1}, 0, JOB_STATUS_PRINTING, 0},
        {{0x10001, 0x10011}, 0x400010, JOB_STATUS_PAPEROUT | JOB_STATUS_ERROR, ERROR_OUT_OF_PAPER},
        {{0x10011, 0x10001},
         0x400010,
         JOB_STATUS_PAPEROUT | JOB_STATUS_ERROR,
         ERROR_DEVICE_DOOR_OPEN},
        {{5}, PRINTER_STATUS_OFFLINE, JOB_STATUS_OFFLINE, ERROR_NOT_READY},
        {{12}, PRINTER_STATUS_BUSY, JOB_STATUS_PRINTING, 0},
        {{0x10013}, PRINTER_STATUS_WARMING_UP, JOB_STATUS_PRINTING, ERROR_NOT_READY},
        {{0x10020}, PRINTER_STATUS_USER_INTERVENTION, JOB_STATUS_ERROR, ERROR_BAD_COMMAND},
        {{0x100A1}, PRINTER_STATUS_NOT_AVAILABLE, JOB_STATUS_ERROR, ERROR_TIMEOUT},
        {{0x40001}, 0, JOB_STATUS_PRINTING, ERROR_INTERNAL_ERROR},
        // An error code that no entry names; a warning that no entry names.
        {{0x10000000}, PRINTER_STATUS_USER_INTERVENTION, JOB_STATUS_ERROR, ERROR_NOT_READY},
        {{0x20002}, PRINTER_STATUS_TONER_LOW, JOB_STATUS_PRINTING, 0},
    };
    for (const Case& c : cases)
    {
        const PrinterStatus status = StatusOf(c.codes);
        const uint32_t first = c.codes.size() != 0 ? *c.codes.begin() : 0;
        EXPECT_EQ(PrinterStatusBitsFor(status), c.printerBits) << std::hex << first;
        EXPECT_EQ(JobStatusBitsFor(status), c.jobBits) << std::hex << first;
        EXPECT_EQ(Win32ErrorFor(status), c.error) << std::hex << first;
    }
}

TEST(PrinterStatusMapping, CommentKeepsTheUsersPartBehindItsMarker)
{
    struct Case
    {
        const wchar_t* present;
        const wchar_t* statusText;
        const wchar_t* written;
    };
    const Case cases[] = {
        {L"Front desk", L"Paper out", L"Paper out;\u00A0Front desk"},
        {L"Paper out;\u00A0Front desk", L"Door open", L"Door open;\u00A0Front desk"},
        {L"Paper out;\u00A0Front desk", L"", L"Front desk"},
        {L"", L"Paper out", L"Paper out\u00A0"},
        {L"Paper out\u00A0", L"", L""},
        {L"Paper out\u00A0", L"Door open", L"Door open\u00A0"},
        // Only the first marker counts; the user's text may hold one itself.
        {L"a;\u00A0b;\u00A0c", L"", L"b;\u00A0c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComposeComment(c.statusText, UserPartOfComment(c.present)), c.written)
            << "from \"" << testing::PrintToString(std::wstring(c.present)) << "\"";
}
