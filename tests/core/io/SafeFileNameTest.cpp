/*
 * Checks that MakeSafeFileName turns any text into one name that cannot leave its folder or hit a
 * Windows device. The table pairs inputs with exact results, covering separators, wildcards,
 * control characters, dot names and reserved device names.
 */
#include "core/io/SafeFileName.h"

#include <gtest/gtest.h>

namespace
{

struct SafeNameCase
{
    const wchar_t* name;
    const wchar_t* expected;
};

// Forbidden characters become one underscore each, so the length is kept: "a?b" gives "a_b".
// Device names get an underscore in front, judged without regard to case by the part before the
// first dot, even with a blank after it. Superscript one and three count as port digits,
// superscript four does not, and COM0 and LPT10 are ordinary names. Dots are replaced only when
// the whole name is "." or "..".
TEST(SafeFileName, KeepsEveryNameInsideItsFolder)
{
    const SafeNameCase cases[] = {
        {L"report", L"report"},
        {L"report.final.pdf", L"report.final.pdf"},
        {L"Gr\u00FC\u00DFe an \u00D6lf", L"Gr\u00FC\u00DFe an \u00D6lf"},
        {L"..\\..\\x", L".._.._x"},
        {L"a/b", L"a_b"},
        {L"C:\\Windows\\win.ini", L"C__Windows_win.ini"},
        {L"<a>|\"b\"*", L"_a___b__"},
        {L"a?b", L"a_b"},
        {L"tab\there", L"tab_here"},
        {L"line\r\nend\x1F", L"line__end_"},
        {L"..", L"__"},
        {L".", L"_"},
        {L"", L""},
        {L"LPT1", L"_LPT1"},
        {L"lpt1.txt", L"_lpt1.txt"},
        {L"con", L"_con"},
        {L"Con.tar.gz", L"_Con.tar.gz"},
        {L"PRN", L"_PRN"},
        {L"aux .log", L"_aux .log"},
        {L"nul", L"_nul"},
        {L"COM9.csv", L"_COM9.csv"},
        {L"COM\u00B9", L"_COM\u00B9"},
        {L"lpt\u00B3.txt", L"_lpt\u00B3.txt"},
        {L"COM\u2074", L"COM\u2074"},
        {L"com0", L"com0"},
        {L"LPT10", L"LPT10"},
        {L"console", L"console"},
        {L"my con", L"my con"},
    };
    for (const auto& c : cases)
    {
        EXPECT_STREQ(MakeSafeFileName(OString(c.name)).GetWideText(), c.expected)
            << "name: " << OString(c.name).GetNarrowText();
    }
}

} // namespace
