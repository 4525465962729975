/*
 * Runs LocaleText and its LocaleInterfaceStorage against real spooler printers, each with a
 * package folder of its own into which a test may copy a status module. Results are judged from
 * three sides: the texts returned, the events that the fixture's log captures, and the number of
 * contexts that the loaded module itself reports as open. Interfaces live in a cache beyond the
 * LocaleText that asked for them, so the fixture destroys the storage after each test. Tests that
 * change a printer's data also release the thread's printer info cache before they look again.
 */
#include "portmon/LocaleText.h"

#include "PackagedPrinter.h"
#include "core/base/ModuleFunction.h"
#include "core/io/TempFolder.h"
#include "core/log/EventLogFixture.h"
#include "core/spooler/PrinterInfo.h"
#include "core/spooler/TestPrinters.h"
#include "core/strings/TextUtilities.h"

#include <gmock/gmock.h>

#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace
{

using ::testing::HasSubstr;
using testsupport::PackagedPrinter;
using testsupport::TestDrivers;
using testsupport::TestPrinters;

constexpr wchar_t kModule[] = L"Tarnvik_V3_Status.dll";

std::wstring Wide(const OString& text)
{
    return text.GetWideText();
}

class LocaleTextTest : public testsupport::EventLogTest
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    // Every test gets a log with a source name of its own, whose mask is set before the log is
    // made for it.
    LocaleTextTest()
    {
        const std::wstring source = NewSourceName();
        SetMask(source, 0xF0000000);
        m_log = MakeOEventLog(OString(source.c_str()));
    }

    // The storage and the thread's cache are reached through free-standing calls and outlive the
    // test body, so without this a test would begin with what the one before it had looked up.
    void TearDown() override
    {
        LocaleInterfaceStorage::Destroy();
        ReleaseThreadPrinterInfoCache();
    }

    // Contexts the module has open, read through the module itself while the cache holds it.
    LONG OpenContexts(const PackagedPrinter& printer) const
    {
        // GetModuleHandleW takes no reference, so asking does not keep the module loaded. The full
        // path picks out this printer's copy, as other folders may hold a file of the same name.
        const HMODULE module = ::GetModuleHandleW(printer.ModulePath(kModule).c_str());
        // -1 keeps "not loaded" apart from a loaded module with 0 contexts.
        if (module == nullptr)
            return -1;
        const auto count = GetModuleFunction<LONG(WINAPI*)()>(module, "StatusTextContextCount");
        return count != nullptr ? count() : -1;
    }

    // A copy of the events captured so far; reports made after the call are not in it.
    std::vector<std::wstring> Messages()
    {
        std::vector<std::wstring> texts;
        for (const auto& event : outlet.Events())
            texts.push_back(event.text);
        return texts;
    }

    std::shared_ptr<OEventLog> m_log;
};

TEST_F(LocaleTextTest, TextsComeFromThePrintersModuleInTheChosenLanguage)
{
    PackagedPrinter printer(L"Tarnvik Locale");
    printer.AddModule(kModule);

    const struct
    {
        const char* language;
        uint32_t id;
        const wchar_t* text;
    } cases[] = {
        {"enu", 14001, L"Ready"},
        {"deu", 14001, L"Bereit"},
        {"deu", 14100, L"%1 Etiketten gedruckt"}, // "%1" is left for the caller
        {"enu", 13999, L""},                      // an id the module does not know
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        LocaleText text(printer.Name(), c.language, m_log);
        EXPECT_EQ(Wide(text.GetString(c.id)), c.text);
    }
    // The path in the report is that of the copy in the package folder, which shows that the texts
    // did not come from the module built beside the test program.
    EXPECT_THAT(Messages(), ::testing::Contains(HasSubstr(
                                L"LocaleInterface::LoadFunctionPointers: Successfully loaded "
                                L"locale function pointers from: \"" +
                                printer.ModulePath(kModule) + L"\"")));
}

TEST_F(LocaleTextTest, TextsLongerThanTheFirstBufferTakeASecondCall)
{
    PackagedPrinter printer(L"Tarnvik Locale Long");
    printer.AddModule(kModule);
    LocaleText text(printer.Name(), "enu", m_log);

    // Both sides of the limit: 4095 characters and the NUL make exactly 4096, while the next text
    // needs 5000 and must arrive whole, not cut off at the first size.
    EXPECT_EQ(Wide(text.GetString(14300)), std::wstring(4095, L'f')); // 4096 with its NUL
    EXPECT_EQ(Wide(text.GetString(14301)), std::wstring(4999, L'l')); // needs 5000
}

TEST_F(LocaleTextTest, OnePrinterAndLanguageShareOneModuleAndContextUntilTheCacheGoes)
{
    PackagedPrinter printer(L"Tarnvik Locale Shared");
    printer.AddModule(kModule);

    const LocaleText first(printer.Name(), "enu", m_log);
    // The same printer and language as before, so the count stays at 1; "deu" below then adds a
    // second context in the same module.
    const LocaleText second(printer.Name(), "enu", m_log);
    EXPECT_EQ(OpenContexts(printer), 1);
    const LocaleText german(printer.Name(), "deu", m_log);
    EXPECT_EQ(OpenContexts(printer), 2);

    // All three texts are still in scope, so the module goes because the storage is destroyed and
    // not because its users are gone. Nothing may be read from them after this.
    LocaleInterfaceStorage::Destroy();
    EXPECT_EQ(::GetModuleHandleW(printer.ModulePath(kModule).c_str()), nullptr);
}

TEST_F(LocaleTextTest, AnEmptyLanguageIsTheSystemDefault)
{
    PackagedPrinter printer(L"Tarnvik Locale Default");
    printer.AddModule(kModule);
    // Room for a three-letter abbreviation such as "ENU" and its NUL.
    char abbreviation[4] = {};
    ::GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SABBREVLANGNAME, abbreviation,
                     sizeof(abbreviation));

    const LocaleText byDefault(printer.Name(), "", m_log);
    EXPECT_EQ(Wide(byDefault.GetLanguage()), Wide(LanguageCodeToAbbreviation(abbreviation)));
    // Asks again with the language that the empty one was resolved to. Had the first request been
    // cached under the empty string, this one would open a second context and the count would be
    // 2.
    const LocaleText named(printer.Name(), byDefault.GetLanguage(), m_log);
    EXPECT_EQ(OpenContexts(printer), 1); // the empty language is no key of its own
}

TEST_F(LocaleTextTest, MissingModulesAndEntriesGiveEmptyTextsAndOneReport)
{
    TestPrinters printers;
    // Added through TestPrinters alone, so no DriverPackage is registered for it; that is what
    // makes it a legacy printer here. The next one has a package folder, but an empty one.
    const OString legacy = printers.Add(L"Tarnvik Locale Legacy", L"LPT1:");
    PackagedPrinter missing(L"Tarnvik Locale Missing");
    PackagedPrinter wrong(L"Tarnvik Locale Wrong");
    wrong.AddModule(L"DriverModuleFixture.dll", kModule); // a DLL without the three entries

    // The second round must give the same empty texts without reporting again, so a failed lookup
    // has to be remembered just as a successful one is.
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_TRUE(LocaleText(legacy, "enu", m_log).GetString(14001).IsEmpty());
        EXPECT_TRUE(LocaleText(missing.Name(), "enu", m_log).GetString(14001).IsEmpty());
        EXPECT_TRUE(LocaleText(wrong.Name(), "enu", m_log).GetString(14001).IsEmpty());
    }

    const std::vector<std::wstring> messages = Messages();
    const auto count = [&](const std::wstring& part) {
        return std::count_if(messages.begin(), messages.end(),
                             [&](const std::wstring& m) { return m.find(part) != m.npos; });
    };
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         L"Attempt to use the refactored LocaleInterface on a Legacy driver!"),
              1);
    // 0x7E is ERROR_MOD_NOT_FOUND, and 0x7F further down is ERROR_PROC_NOT_FOUND: the file is
    // absent in one case, and loads but lacks the entry in the other.
    EXPECT_EQ(count(L"LocaleInterface::Initialize: Could not load: \"" +
                    missing.ModulePath(kModule) + L"\" Last error: 0x0000007E"),
              1);
    EXPECT_EQ(count(L"LocaleInterface::LoadFunctionPointer: GetProcAddress(\"GetString\") on \"" +
                    wrong.ModulePath(kModule) + L"\" failed. GetLastError: 0x0000007F"),
              1);
    // One report for each of the three entries: the search goes on after the first is missing, and
    // the second round adds none.
    EXPECT_EQ(count(L"GetProcAddress("), 3);
}

TEST_F(LocaleTextTest, APackageThatComesLaterOrMovesIsLoadedFromItsNewPlace)
{
    // A V3 printer learns its package folder a little after its port opens.
    PackagedPrinter printer(L"Tarnvik Locale Late");
    printer.AddModule(kModule);
    const Printer admin = TestPrinters::OpenForAdministration(printer.Name());
    // PackagedPrinter registered the folder in its constructor; removing the value puts the
    // printer back to the time before its package is known.
    ASSERT_EQ(::DeletePrinterDataW(admin.Handle(), const_cast<wchar_t*>(L"DriverPackage")),
              static_cast<DWORD>(ERROR_SUCCESS));
    // The printer data changed behind the cache, so it is released before the next lookup; the
    // same goes for each later change in this test.
    ReleaseThreadPrinterInfoCache();
    EXPECT_TRUE(LocaleText(printer.Name(), "enu", m_log).GetString(14001).IsEmpty());
    EXPECT_TRUE(LocaleText(printer.Name(), "enu", m_log).GetString(14001).IsEmpty());

    // An empty name gives the folder with a trailing separator, which is cut off to match the form
    // that PackagedPrinter registers.
    std::wstring folder = printer.ModulePath(L"");
    folder.pop_back();
    ASSERT_TRUE(admin.SetText(L"DriverPackage", OString(folder.c_str())));
    ReleaseThreadPrinterInfoCache();
    // The earlier empty answers must not stick: once the folder is known, the same printer and
    // language have to load the module.
    LocaleText held(printer.Name(), "enu", m_log);
    EXPECT_EQ(Wide(held.GetString(14001)), L"Ready");

    // The printer set up again under its name, with a package elsewhere that has no module: its
    // texts go with the old one, which a text still held keeps reading.
    testsupport::TempFolder other(L"TarnvikPackage");
    folder = other.Path(L"");
    folder.pop_back();
    ASSERT_TRUE(admin.SetText(L"DriverPackage", OString(folder.c_str())));
    ReleaseThreadPrinterInfoCache();
    EXPECT_TRUE(LocaleText(printer.Name(), "enu", m_log).GetString(14001).IsEmpty());
    EXPECT_EQ(Wide(held.GetString(14001)), L"Ready");

    // Looked up twice without a package, the printer was reported once.
    const std::vector<std::wstring> messages = Messages();
    // The last lookup came back empty too, but with a package registered, so it does not count as
    // legacy and the number stays at 1.
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::wstring& m) {
                                return m.find(L"on a Legacy driver!") != std::wstring::npos;
                            }),
              1);
}

TEST_F(LocaleTextTest, ThreadsAskingForOnePairAtOnceMakeOneInterface)
{
    PackagedPrinter printer(L"Tarnvik Locale Threads");
    printer.AddModule(kModule);
    // One slot for each thread, sized beforehand, so the threads write to separate elements
    // without a lock; the slots are read only after all have been joined.
    std::vector<LocaleInterface*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            seen[i] = LocaleInterfaceStorage::GetLocaleInterface(printer.Name(), "enu", m_log);
            // The cache belongs to the calling thread, and TearDown releases only that of the
            // test's own thread.
            ReleaseThreadPrinterInfoCache();
        });
    for (std::thread& thread : threads)
        thread.join();
    // Equal pointers alone would also hold if all were null; the context count below shows that an
    // interface was really made, and that no thread left a second context open.
    for (LocaleInterface* interface : seen)
        EXPECT_EQ(interface, seen[0]);
    EXPECT_EQ(OpenContexts(printer), 1);
}

} // namespace
