/*
 * Checks how a printer's registry object turns short aliases such as "DATA:" or "Settings:" into
 * real keys, using printers added to the spooler and the live registry. A local printer works on
 * its own spooler key, while a remote one has its reads and writes redirected to a mirror kept per
 * server, although key names are still reported as the printer's real ones. The tests write
 * through the object and then look with plain Windows calls to see where the data landed. Since
 * the mirrors lie outside the printers' own keys, the fixture removes them after each test.
 */
#include "core/registry/PrinterRegistry.h"
#include "RegistryTestKey.h"
#include "core/base/UniqueHandle.h"
#include "core/spooler/PrinterInfo.h"
#include "core/spooler/TestPrinters.h"
#include "core/strings/OStringArray.h"

#include "RegistryTextTestLines.h"

#include <gmock/gmock.h>

#include <windows.h>

#include <string>
#include <vector>

namespace
{

using ::testing::ElementsAre;
using testsupport::TestDrivers;
using testsupport::TestPrinters;

using testsupport::Wide;

// Adds an overload for whole arrays beside the string version from testsupport, so lists and
// single strings are compared in the same way.
std::vector<std::wstring> Wide(const OStringArray& lines)
{
    return testsupport::WideLines(lines);
}

// Where the spooler keeps a printer's keys, and where the mirrors of one server live.
std::wstring PrinterKey(const OString& printerName)
{
    // The name is appended unchanged: a slash in it is no separator to Windows, which splits
    // registry paths at backslashes alone.
    return L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + Wide(printerName);
}
std::wstring MirrorKey(const std::wstring& server)
{
    return L"SOFTWARE\\Quellory\\Drivers\\@" + server;
}

// True when the key can be opened for reading, so any other failure, such as denied access, also
// counts as absent. The handle is closed on return.
bool KeyExists(HKEY root, const std::wstring& subkey)
{
    UniqueRegKey key;
    return ::RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// The null pointers ask for neither type nor data, just whether the value is there. The && keeps
// the query from running on a key that did not open.
bool ValueExists(HKEY root, const std::wstring& subkey, const wchar_t* name)
{
    UniqueRegKey key;
    return ::RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS &&
           ::RegQueryValueExW(key.get(), name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

class PrinterRegistryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    // Runs while m_printers still exists, as members are destroyed later. The results of the
    // deletions are ignored because a test with a local printer leaves no mirror to delete.
    void TearDown() override
    {
        // The mirrors of the test's own server, in both hives.
        const std::wstring mirror = MirrorKey(Server());
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, mirror.c_str());
        ::RegDeleteTreeW(HKEY_CURRENT_USER, mirror.c_str());
        ReleaseThreadPrinterInfoCache();
    }

    // The process id keeps test processes that run at the same time out of each other's mirrors.
    // Within one process the name stays the same, so leftovers would reach the next test without
    // TearDown.
    static std::wstring Server()
    {
        return L"TarnvikTest" + std::to_wstring(::GetCurrentProcessId());
    }
    // What makes the printer remote is its port: a share path of the form \\server\shr, from which
    // the registry object takes the machine name. A port such as LPT1: gives a local printer.
    OString AddRemotePrinter()
    {
        return m_printers.Add(L"Tarnvik Remote", (L"\\\\" + Server() + L"\\shr").c_str());
    }

    TestPrinters m_printers;
};

TEST_F(PrinterRegistryTest, LocalPrinterFillsPlaceholdersWithItsNames)
{
    // Slash, percent sign and colon are put in the name on purpose, because slash and colon also
    // have a meaning in alias paths.
    const OString name = m_printers.Add(L"Tarnvik A/B%:", L"LPT1:");
    PrinterRegistry registry(name);
    EXPECT_FALSE(registry.IsRemote());
    EXPECT_EQ(Wide(registry.GetPortName()), L"LPT1:");
    EXPECT_EQ(Wide(registry.GetOemCode()), L"oe");

    const std::wstring printerKey = PrinterKey(name);
    EXPECT_EQ(Wide(registry.GetFullKeyName(OString("DATA:Monitor/Ports/[PORT]"))),
              L"HKEY_LOCAL_MACHINE\\" + printerKey + L"\\PrinterDriverData\\Monitor\\Ports\\LPT1:");

    // The printer's name is one key, whatever it holds.
    const DWORD known = 1;
    ASSERT_EQ(registry.SetValue(OString("DATA:Monitor/Ports/[PORT]/Known Bidirectional"), &known,
                                sizeof(known), REG_DWORD),
              4);
    // Looks past the registry object, so a wrong path used alike for writing and reading would
    // still be noticed.
    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE,
                            printerKey + L"\\PrinterDriverData\\Monitor\\Ports\\LPT1:",
                            L"Known Bidirectional"));
    DWORD read = 0;
    EXPECT_EQ(registry.QueryValue(OString("DATA:Monitor/Ports/[PORT]/Known Bidirectional"), &read,
                                  sizeof(read)),
              4);
    EXPECT_EQ(read, known);

    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(::GetComputerNameW(computer, &size));
    // Placeholders must match exactly: [printer], [PRINTERS] and the unclosed [PRINTER stay as
    // they are, while [PORT]X becomes LPT1:X and [[PORT] becomes [LPT1:. For a local printer
    // [SERVER] is this computer's name, and "1:" leads to the current user's hive.
    EXPECT_EQ(Wide(registry.GetFullKeyName(
                  OString("1:X/[printer]/[PRINTERS]/[PORT]X/[[PORT]/[OEM]/[SERVER]/[PRINTER"))),
              std::wstring(L"HKEY_CURRENT_USER\\X\\[printer]\\[PRINTERS]\\LPT1:X\\[LPT1:\\oe\\") +
                  computer + L"\\[PRINTER");
}

TEST_F(PrinterRegistryTest, RemotePrinterKeepsItsSettingsInTheServersMirror)
{
    const OString name = AddRemotePrinter();
    PrinterRegistry registry(name);
    ASSERT_TRUE(registry.IsRemote());
    EXPECT_EQ(Wide(registry.GetMachineName()), Server());

    const DWORD mode = 2;
    ASSERT_EQ(registry.SetValue(OString("Settings:Status/Status Monitoring Mode"), &mode,
                                sizeof(mode), REG_DWORD),
              4);
    ASSERT_EQ(registry.SetValue(OString("Global:RetryOnSendFailure_TCPIP"), "\1", 1, REG_BINARY),
              1);
    ASSERT_TRUE(registry.SetString(OString("USER:Stock/Name"), OString("x")));

    // Three aliases end in three places: "Settings:" below PRINT: and "Global:" below LOCAL:, both
    // in the machine hive, and "USER:" below USER: in the user's hive.
    const std::wstring mirror = MirrorKey(Server()) + L"\\";
    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE,
                            mirror + L"PRINT:\\Printers\\" + Wide(name) +
                                L"\\PrinterDriverData\\Settings\\Status",
                            L"Status Monitoring Mode"));
    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, mirror + L"LOCAL:\\GlobalSettings",
                            L"RetryOnSendFailure_TCPIP"));
    EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, mirror + L"USER:\\Stock", L"Name"));
    // The printer's real key must stay without the settings; otherwise the write went to both
    // places or to the wrong one.
    EXPECT_FALSE(
        KeyExists(HKEY_LOCAL_MACHINE, PrinterKey(name) + L"\\PrinterDriverData\\Settings"));

    DWORD read = 0;
    EXPECT_EQ(
        registry.QueryValue(OString("Settings:Status/Status Monitoring Mode"), &read, sizeof(read)),
        4);
    EXPECT_EQ(read, mode);

    // Names keep the printer's real keys; keys outside the mirrored ones are not moved.
    EXPECT_EQ(Wide(registry.GetFullKeyName(OString("DATA:"))),
              L"HKEY_LOCAL_MACHINE\\" + PrinterKey(name) + L"\\PrinterDriverData");
    // A path that starts at the test's own key is written there directly, with the part after the
    // last slash as the value name.
    const RegistryTestKey own(L"PrinterRegistry");
    ASSERT_TRUE(registry.SetString(own.Path() + "/Name", OString("x")));
    EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, own.Subkey(), L"Name"));
}

TEST_F(PrinterRegistryTest, SettingKeysListDataThenMachineKeysWithoutTheServiceKeys)
{
    PrinterRegistry registry(AddRemotePrinter());
    // Registry keys ignore case, so each service key's other spelling needs a key of its own.
    for (const char* key : {"DATA:Settings/v", "DATA:a::b/v", "LOCAL:X16/v", "LOCAL:ZARP/v",
                            "LOCAL:network/v", "LOCAL:Other/v"})
        ASSERT_TRUE(registry.SetString(OString(key), OString("x"))) << key;

    // The old entry must vanish: the list is replaced, not extended. X16 and ZARP are left out,
    // while network in lower case stays and sorts after Other. The key written as a::b has a
    // single colon in its name and is listed as a%3Ab.
    OStringArray keys{OString("stale")};
    registry.ListSettingKeys(keys);
    EXPECT_THAT(Wide(keys),
                ElementsAre(L"DATA:Settings", L"DATA:a%3Ab", L"LOCAL:Other", L"LOCAL:network"));
}

TEST_F(PrinterRegistryTest, HeadersSwitchBetweenAliasAndFullKeyName)
{
    const OString name = m_printers.Add(L"Tarnvik Headers", L"LPT1:");
    PrinterRegistry registry(name);
    const std::wstring full = L"HKEY_LOCAL_MACHINE\\" + PrinterKey(name) + L"\\PrinterDriverData";
    // A lower-case copy of the key name shows that headers are matched without regard to case.
    std::wstring lower = full;
    for (wchar_t& c : lower)
        c = static_cast<wchar_t>(::towlower(c));

    // Just the bracketed headers may change. The minus sign that marks a key for deletion is kept,
    // a foreign key is left alone, and so is a value line that happens to contain the full key
    // name.
    OStringArray lines{OString((L"[-" + full + L"\\Settings]").c_str()),
                       OString((L"[" + lower + L"]").c_str()), OString("[HKEY_CURRENT_USER\\X]"),
                       OString((L"\"" + full + L"\"=\"value\"").c_str())};
    registry.HeadersFullToAlias(OString("DATA:"), lines);
    EXPECT_THAT(Wide(lines),
                ElementsAre(L"[-DATA:\\Settings]", L"[DATA:]", L"[HKEY_CURRENT_USER\\X]",
                            L"\"" + full + L"\"=\"value\""));

    // The way back also ignores the case of the alias, and the last entry stays as it is because
    // it has no brackets.
    OStringArray aliases{OString("[data:\\Settings]"), OString("[-DATA:]"), OString("DATA:")};
    registry.HeadersAliasToFull(OString("DATA:"), aliases);
    EXPECT_THAT(Wide(aliases),
                ElementsAre(L"[" + full + L"\\Settings]", L"[-" + full + L"]", L"DATA:"));
}

// The settings exchange: exported under the printer's real key names, switched to aliases and
// back, and imported; every read and write of a remote printer goes to its server's mirror.
TEST_F(PrinterRegistryTest, RemotePrintersRegistryTextRoundTripsThroughTheMirror)
{
    const OString name = AddRemotePrinter();
    PrinterRegistry registry(name);
    const DWORD mode = 2;
    ASSERT_EQ(registry.SetValue(OString("DATA:Settings/Mode"), &mode, sizeof(mode), REG_DWORD), 4);

    OStringArray lines;
    ASSERT_TRUE(registry.ExportText(OString("DATA:Settings"), lines, RegTextExport::StoreCrc));
    const std::wstring full =
        L"HKEY_LOCAL_MACHINE\\" + PrinterKey(name) + L"\\PrinterDriverData\\Settings";
    // The header names the printer's real key although the data lies in the mirror. The checksum
    // value stored by StoreCrc is found in the mirror but does not appear among the exported
    // lines.
    EXPECT_THAT(Wide(lines), ElementsAre(L"[" + full + L"]", L"\"Mode\"=dword:00000002", L""));
    const std::wstring mirrored = MirrorKey(Server()) + L"\\PRINT:\\Printers\\" + Wide(name) +
                                  L"\\PrinterDriverData\\Settings";
    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, mirrored, L"(CRC32)"));

    registry.HeadersFullToAlias(OString("DATA:"), lines);
    EXPECT_EQ(Wide(lines[0]), L"[DATA:\\Settings]");
    // Changing 2 to 3 lets the later read tell a real import from the value that was already
    // there.
    lines[1] = OString("\"Mode\"=dword:00000003");
    registry.HeadersAliasToFull(OString("DATA:"), lines);
    EXPECT_EQ(Wide(lines[0]), L"[" + full + L"]");
    ASSERT_TRUE(registry.ImportText(nullptr, lines, RegTextImport::EmptyKeys,
                                    OStringArray{OString("DATA:"), OString("LOCAL:")}));

    DWORD read = 0;
    EXPECT_EQ(registry.QueryValue(OString("DATA:Settings/Mode"), &read, sizeof(read)), 4);
    EXPECT_EQ(read, 3U);
    // The import also removes the stored checksum, which belonged to the text with the old value.
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, mirrored, L"(CRC32)"));
    EXPECT_FALSE(
        KeyExists(HKEY_LOCAL_MACHINE, PrinterKey(name) + L"\\PrinterDriverData\\Settings"));

    // A header outside the printer's keys is refused as a whole.
    lines[0] = OString("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]");
    EXPECT_FALSE(registry.ImportText(nullptr, lines, 0, OStringArray{OString("DATA:")}));
}

TEST_F(PrinterRegistryTest, CopySharesTheNamesAndTheMachineWideMutex)
{
    const PrinterRegistry original(AddRemotePrinter());
    PrinterRegistry copy(original);
    EXPECT_EQ(Wide(copy.GetPrinterName()), Wide(original.GetPrinterName()));
    EXPECT_EQ(Wide(copy.GetShortPrinterName()), Wide(original.GetShortPrinterName()));
    EXPECT_TRUE(copy.IsRemote());
    EXPECT_EQ(Wide(copy.GetMutex().GetName()), L"Global\\Tarnvik:PrinterRegistry");
    EXPECT_EQ(copy.GetMutex().GetTimeout(), 30000U);
    const DWORD value = 7;
    ASSERT_EQ(copy.SetValue(OString("DATA:Copied"), &value, sizeof(value), REG_DWORD), 4);
    // The copy writes to the same mirror as the original would, below the short printer name.
    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE,
                            MirrorKey(Server()) + L"\\PRINT:\\Printers\\" +
                                Wide(original.GetShortPrinterName()) + L"\\PrinterDriverData",
                            L"Copied"));
}

} // namespace
