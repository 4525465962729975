// Printers of the test's own in Wine's spooler: three drivers installed once from files in a
// folder of the test's own (one named as the family's V3 dispatcher, one of a family that maps
// device events), and the printers a test adds, all removed again.
#pragma once

#include "core/spooler/Printer.h"
#include "core/strings/OString.h"

#include <windows.h>

#include <string>
#include <vector>

namespace testsupport
{

// A name made unique to this test program, so that a run never meets another's leftovers.
std::wstring UniqueName(const wchar_t* name);

class TestDrivers
{
public:
    static void Install();
    static void Remove();
    static std::wstring Plain();
    static std::wstring Dispatcher();
    // A driver of the family "VJT", whose printers name device events that it maps to texts.
    static std::wstring EventNamingFamily();
};

class TestPrinters
{
public:
    TestPrinters() = default;
    ~TestPrinters();
    TestPrinters(const TestPrinters&) = delete;
    TestPrinters& operator=(const TestPrinters&) = delete;

    // A printer with the comment "first" and the bidirectional attribute set.
    OString Add(const wchar_t* name, const wchar_t* port,
                const std::wstring& driver = TestDrivers::Plain());

    // Tests change and delete their printers; the code under test only ever asks for use.
    static Printer OpenForAdministration(const OString& name);
    static bool SetComment(const OString& name, const wchar_t* comment);
    // Shares the printer under the share name.
    static bool Share(const OString& name, const wchar_t* shareName);
    // Renames one of these printers, which stays theirs to delete.
    bool Rename(const OString& name, const OString& newName);

private:
    std::vector<OString> m_names;
};

} // namespace testsupport
