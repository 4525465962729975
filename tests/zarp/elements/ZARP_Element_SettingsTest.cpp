// "/settings" against a port serving a printer of the test's own: the request list, the keys
// answered as registry text and the CRC-32 values that decide which, the import of an update
// that writes only inside the printer's settings keys, and the opened key security.
#include "zarp/elements/ZARP_Element_Settings.h"
#include "core/registry/PrinterRegistry.h"
#include "core/spooler/TestPrinters.h"
#include "core/strings/OStringArray.h"
#include "portmon/PortContext.h"

#include <gmock/gmock.h>

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::TestDrivers;

namespace
{

TEST(SettingsPathList, EntriesLoseTheirDelimitersAndKeepEightDigitCrcs)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> paths;
        std::vector<uint32_t> crcs;
    };
    const Case cases[] = {
        {"", {}, {}},
        {";;;", {}, {}},
        {"[DATA:K1],0A1B2C3D;[LOCAL:K2]", {"DATA:K1", "LOCAL:K2"}, {0x0A1B2C3D, 0}},
        {";;[DATA:K1],0a1b2c3d,more;", {"DATA:K1"}, {0x0A1B2C3D}},
        {"[DATA:K1],0A1B2C3;[DATA:K2],0A1B2C3D0;[DATA:K3],",
         {"DATA:K1", "DATA:K2", "DATA:K3"},
         {0, 0, 0}},
        // An empty entry names no path; one without its delimiters loses real characters.
        {"[DATA:K1];;[DATA:K2]", {"DATA:K1", "DATA:K2"}, {0, 0}},
        {"DATA:K1;[];x; [DATA:K1]", {"ATA:K", "", "", "[DATA:K1"}, {0, 0, 0, 0}},
        {",12345678", {""}, {0x12345678}},
    };
    for (const Case& c : cases)
    {
        OStringArray paths;
        std::vector<uint32_t> crcs;
        ZARP_Element_Settings::ParsePathList(OString(c.text), paths, crcs);
        std::vector<std::string> texts;
        for (const OString& path : paths)
            texts.emplace_back(path.GetNarrowText());
        EXPECT_THAT(texts, ElementsAreArray(c.paths)) << c.text;
        EXPECT_THAT(crcs, ElementsAreArray(c.crcs)) << c.text;
    }
}

class SettingsElement : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    SettingsElement()
    {
        m_port->ChangePrinterName(m_printer);
        SetText("DATA:K1/a", "1");
        SetNumber("DATA:K1/K3/b", 2);
        EXPECT_TRUE(m_registry.SetString(OString("DATA:K2/c"), OString("three")));
        SetNumber(m_localKey + "/d", 4);
    }
    ~SettingsElement() override { m_registry.Delete(m_localKey + "/", true); }

    void SetText(const OString& path, const char* text)
    {
        EXPECT_TRUE(m_registry.SetString(path, OString(text))) << path.GetNarrowText();
    }
    void SetNumber(const OString& path, DWORD value)
    {
        EXPECT_EQ(m_registry.SetValue(path, &value, sizeof value, REG_DWORD), 4)
            << path.GetNarrowText();
    }
    bool Exists(const char* path) { return m_registry.GetKeyInfo(OString(path)); }
    std::string Text(const char* path)
    {
        return m_registry.GetString(OString(path), OString("(none)")).GetNarrowText();
    }

    std::string Settings(const char* action, const std::string& content)
    {
        ByteBuffer answer;
        const std::string request =
            std::string("<settings action='") + action + "'>" + content + "</settings>";
        m_port->HandleZARPRequest(request.c_str(), answer);
        return std::string(answer.begin(), answer.end());
    }

    // The list of a client that holds every settings key (but one) as the printer has it now.
    std::string HeldList(const char* except = "")
    {
        OStringArray keys;
        m_registry.ListSettingKeys(keys);
        for (int i = 0; i < keys.GetCount(); ++i)
        {
            if (keys[i] == except)
                keys.RemoveAt(i);
        }
        std::string list;
        for (const OString& key : keys)
            list += std::string("[") + key.GetNarrowText() + "];";
        Settings("request", list); // stores each key's CRC-32 beside it
        list.clear();
        for (const OString& key : keys)
        {
            uint32_t crc = 0;
            m_registry.QueryValue(key + "/(CRC32)", &crc, sizeof crc);
            char digits[9];
            std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(crc));
            list += std::string("[") + key.GetNarrowText() + "]," + digits + ";";
        }
        return list;
    }

    std::string LocalHeader() const
    {
        return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quellory\\Drivers\\" +
               std::string(m_localName.GetNarrowText()) + "]\r\n";
    }

    static constexpr char K1Text[] =
        "[DATA:\\K1]\r\n\"a\"=\"1\"\r\n\r\n[DATA:\\K1\\K3]\r\n\"b\"=dword:00000002\r\n\r\n";
    static constexpr char K2Text[] = "[DATA:\\K2]\r\n\"c\"=\"three\"\r\n\r\n";

    testsupport::TestPrinters m_printers;
    OString m_printer = m_printers.Add(L"Settings Element", L"FILE:");
    PrinterRegistry m_registry{m_printer};
    const OString m_localName = testsupport::UniqueName(L"TarnvikTest Settings").c_str();
    const OString m_localKey = OString("LOCAL:") + m_localName;
    std::shared_ptr<PortContext> m_port = std::make_shared<PortContext>(L"ZARPSETTINGS:");
};

TEST_F(SettingsElement, AnEmptyListAnswersEveryKeyInListOrder)
{
    const std::string answer = Settings("request", "");
    // The printer's keys come first, in alias form; the machine-wide ones keep their full name.
    EXPECT_EQ(answer.substr(0, std::strlen(K1Text) + std::strlen(K2Text)),
              std::string(K1Text) + K2Text);
    EXPECT_THAT(answer, HasSubstr(LocalHeader() + "\"d\"=dword:00000004\r\n\r\n"));
    for (const char* kept : {"\\ZARP]", "\\X16]", "\\Network]", "(CRC32)"})
        EXPECT_THAT(answer, Not(HasSubstr(kept))) << kept;
    EXPECT_EQ(Settings("REQUEST", ""), answer);
}

TEST_F(SettingsElement, KeysTheClientHoldsAsTheyAreAreNotAnsweredAgain)
{
    const std::string held = HeldList();
    EXPECT_EQ(Settings("request", held), "");
    // A change in a subkey changes its key's text.
    SetNumber("DATA:K1/K3/b", 5);
    EXPECT_EQ(Settings("request", held),
              "[DATA:\\K1]\r\n\"a\"=\"1\"\r\n\r\n[DATA:\\K1\\K3]\r\n\"b\"=dword:00000005\r\n\r\n");
    // A listed key without its eight digits is always answered.
    for (const char* entry : {";[DATA:K2]", ";[DATA:K2],", ";[DATA:k2],1234567"})
        EXPECT_EQ(Settings("request", HeldList("DATA:K2") + entry), K2Text) << entry;
}

TEST_F(SettingsElement, ListedKeysThePrinterLacksAreAnsweredWithDeletionHeaders)
{
    const std::pair<const char*, std::string> cases[] = {
        {"[DATA:K1/K3]", "[-DATA:\\K1\\K3]\r\n\r\n"}, // not a first-level key
        {"[DATA:Gone],00000000", "[-DATA:\\Gone]\r\n\r\n"},
        {"[DATA:K1]", "[-DATA:\\K1]\r\n\r\n"},   // a repeat of the held entry
        {"[DATA:K1] ", "[-DATA:\\K1]]\r\n\r\n"}, // the blank took the closing delimiter's place
        {"[LOCAL:ZARP]", "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Quellory\\Drivers\\ZARP]\r\n\r\n"},
    };
    for (const auto& [entry, answer] : cases)
        EXPECT_EQ(Settings("request", HeldList() + entry), answer) << entry;
}

TEST_F(SettingsElement, OnePathOutsideTheRootsAndTheRequestAnswersAndStoresNothing)
{
    m_registry.Delete(OString("DATA:K1/(CRC32)"), false);
    for (const char* entry :
         {"[PRINT:Other]", "[2:SOFTWARE]", "[USER:K1]", "DATA:K1", " [DATA:K1]", "[]", "x"})
    {
        EXPECT_EQ(Settings("request", std::string("[DATA:K1];") + entry), "") << entry;
        EXPECT_FALSE(m_registry.GetValueInfo(OString("DATA:K1/(CRC32)"), nullptr, nullptr))
            << entry;
    }
}

TEST_F(SettingsElement, AnUpdateReplacesKeysAndKeepsEveryByteOfItsLines)
{
    EXPECT_EQ(Settings("update", "[DATA:\\K1]\r\n\"e\"=\"crlf\"\r\n\r\n"
                                 "[DATA:\\K4]\n\"f\"=\"lf\"\n\n"
                                 "[-DATA:\\K2]\r\n\r\n"
                                 "[DATA:\\K5]\r\n\"g\"=\"no line end\""),
              "");
    // K1 was emptied first: its value and its subkey are gone.
    EXPECT_EQ(Text("DATA:K1/e"), "crlf");
    EXPECT_EQ(Text("DATA:K1/a"), "(none)");
    EXPECT_FALSE(Exists("DATA:K1/K3/"));
    // Lines that end in a bare line feed keep their last character.
    EXPECT_EQ(Text("DATA:K4/f"), "lf");
    EXPECT_FALSE(Exists("DATA:K2/"));
    EXPECT_EQ(Text("DATA:K5/g"), "(none)");

    // The machine-wide keys take updates too, in full or alias form.
    EXPECT_EQ(Settings("update", "[" + std::string(m_localKey.GetNarrowText()) +
                                     "]\r\n\"h\"=dword:00000008\r\n\r\n"),
              "");
    DWORD h = 0;
    EXPECT_EQ(m_registry.QueryValue(m_localKey + "/h", &h, sizeof h), 4);
    EXPECT_EQ(h, 8u);
    EXPECT_EQ(Text("DATA:K1/e"), "crlf");
}

TEST_F(SettingsElement, AnUpdateThatNamesAnyKeyOutsideTheRootsWritesNothing)
{
    const std::string printers = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\"
                                 "Printers\\" +
                                 std::string(m_printer.GetNarrowText());
    const std::string headers[] = {
        "[DATA:K1]", // the data key's sibling "PrinterDriverDataK1"
        "[" + printers + "\\Other]",
        "[-" + printers + "]",
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quellory\\DriversX]",
        "[HKEY_CURRENT_USER\\SOFTWARE\\Quellory\\Drivers\\K1]",
        "[PRINT:Printers]",
        "[USER:K1]",
        "[2:SOFTWARE/Other]",
        "[]",
    };
    for (const std::string& header : headers)
    {
        EXPECT_EQ(Settings("update", "[DATA:\\K1]\r\n\"i\"=\"9\"\r\n\r\n" + header +
                                         "\r\n\"i\"=\"9\"\r\n\r\n"),
                  "")
            << header;
        EXPECT_EQ(Text("DATA:K1/a"), "1") << header;
        EXPECT_EQ(Text("DATA:K1/i"), "(none)") << header;
    }
    EXPECT_TRUE(Exists("DATA:K1/K3/"));
    EXPECT_FALSE(m_registry.GetKeyInfo(OString("PRINT:Printers/") + m_printer + "/Other/"));

    // A name cannot climb: ".." and escaped separators are names like any other.
    EXPECT_EQ(Settings("update", "[DATA:\\K1\\..\\..\\Climbed]\r\n\"j\"=\"10\"\r\n\r\n"
                                 "[DATA:\\K1%5C..%5C..%5CEscaped]\r\n\"j\"=\"10\"\r\n\r\n"),
              "");
    EXPECT_FALSE(m_registry.GetKeyInfo(OString("PRINT:Printers/") + m_printer + "/Climbed/"));
    EXPECT_FALSE(m_registry.GetKeyInfo(OString("PRINT:Printers/") + m_printer + "/Escaped/"));
    EXPECT_EQ(Text("DATA:K1/../../Climbed/j"), "10");
}

TEST_F(SettingsElement, OtherActionsLeaveTheContentAndAnEmptyUpdateDoesNothing)
{
    EXPECT_EQ(Settings("list", "[DATA:K1]"), "[DATA:K1]");
    EXPECT_EQ(Settings("", "kept"), "kept");
    EXPECT_EQ(Settings("update", ""), "");
    EXPECT_EQ(Text("DATA:K1/a"), "1");
}

TEST_F(SettingsElement, UnrestrictOpensThePrintersDataKeyToAuthenticatedUsers)
{
    EXPECT_EQ(Settings("Unrestrict", "ignored"), "");
    const std::wstring key = L"MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" +
                             std::wstring(m_printer.GetWideText()) + L"\\PrinterDriverData";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(::GetNamedSecurityInfoW(key.c_str(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, nullptr, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    LPWSTR sddl = nullptr;
    ASSERT_TRUE(::ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &sddl, nullptr));
    const std::wstring text = sddl;
    ::LocalFree(sddl);
    ::LocalFree(descriptor);
    EXPECT_NE(text.find(L"(A;OICI;KA;;;AU)"), std::wstring::npos);
    EXPECT_NE(text.find(L"(A;OICI;KR;;;WD)"), std::wstring::npos);
}

} // namespace
