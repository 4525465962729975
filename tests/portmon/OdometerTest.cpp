/*
 * Checks Odometer against the printer data of a real test printer. The fixture writes and reads
 * the stored values directly through the spooler, so that loading and saving are each tested on
 * their own and not only against each other. The cases turn on the difference between totals that
 * are absent, which count as a fresh start, and totals that are present but unreadable, which must
 * be neither loaded nor overwritten.
 */
#include "portmon/Odometer.h"

#include "core/spooler/Printer.h"
#include "core/spooler/TestPrinters.h"

#include <gmock/gmock.h>

#include <windows.h>
#include <winspool.h>

#include <cstring>
#include <vector>

namespace
{

using testsupport::TestDrivers;
using testsupport::TestPrinters;

// The fixture goes around Odometer to the same values, so this has to be the key that Odometer
// itself uses.
constexpr wchar_t kKey[] = L"Tallyport";

class OdometerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    // A printer is added for each test, because several tests rely on finding no odometer values
    // at the start. Writing printer data needs the administration access asked for here.
    void SetUp() override
    {
        m_name = m_printers.Add(L"Tarnvik Odometer", L"LPT1:");
        m_printer = TestPrinters::OpenForAdministration(m_name);
        ASSERT_TRUE(m_printer);
    }

    HANDLE Handle() const { return m_printer.Handle(); }

    // A failed ASSERT leaves only this helper: the test is marked as failed but its body runs on.
    void Put(const wchar_t* name, DWORD type, const void* data, DWORD size) const
    {
        ASSERT_EQ(::SetPrinterDataExW(Handle(), kKey, name, type,
                                      static_cast<BYTE*>(const_cast<void*>(data)), size),
                  static_cast<DWORD>(ERROR_SUCCESS));
    }
    void PutDword(const wchar_t* name, DWORD value) const
    {
        Put(name, REG_DWORD, &value, sizeof(value));
    }
    void PutDouble(const wchar_t* name, double value) const
    {
        Put(name, REG_BINARY, &value, sizeof(value));
    }

    // Empty bytes stand for a value that is missing or could not be read.
    struct Stored
    {
        DWORD type = REG_NONE;
        std::vector<BYTE> bytes;
    };
    Stored Get(const wchar_t* name) const
    {
        Stored stored;
        // Ample for the values used here, the largest of which has 12 bytes. Anything over 64
        // would fail with ERROR_MORE_DATA and look like a missing value.
        stored.bytes.resize(64);
        DWORD needed = 0;
        if (::GetPrinterDataExW(Handle(), kKey, name, &stored.type, stored.bytes.data(),
                                static_cast<DWORD>(stored.bytes.size()), &needed) != ERROR_SUCCESS)
            return {};
        // Cut down to the size actually stored, so that callers can tell a double of 8 bytes from
        // data of another length.
        stored.bytes.resize(needed);
        return stored;
    }
    DWORD GetDword(const wchar_t* name) const
    {
        const Stored stored = Get(name);
        // Returned when the value is missing or not four bytes long. It is not 0, so a test that
        // expects a stored 0 cannot pass on an absent value; GetDouble uses -1.0 in the same way.
        DWORD value = 0xFFFFFFFF;
        if (stored.bytes.size() == sizeof(value))
            std::memcpy(&value, stored.bytes.data(), sizeof(value));
        return value;
    }
    double GetDouble(const wchar_t* name) const
    {
        const Stored stored = Get(name);
        double value = -1.0;
        if (stored.bytes.size() == sizeof(value))
            std::memcpy(&value, stored.bytes.data(), sizeof(value));
        return value;
    }

    // Writes the two totals and none of the cleaning values.
    void PutLifetime(DWORD pages, double distance) const
    {
        PutDword(L"Odometer Pages", pages);
        PutDouble(L"Odometer Distance", distance);
    }

    TestPrinters m_printers;
    OString m_name;
    // Holds no printer until SetUp opens one. Members are destroyed in reverse order, so this
    // handle goes before m_printers, which added the printer.
    Printer m_printer = Printer::Adopt(nullptr);
};

TEST_F(OdometerTest, PrinterWithoutOdometerLoadsNothingAndTheFirstSaveCreatesAllFiveValues)
{
    Odometer odometer;
    EXPECT_FALSE(odometer.Load(Handle()));
    EXPECT_EQ(odometer.GetFigures().pages, 0u);
    EXPECT_EQ(odometer.GetFigures().distance, 0.0);

    odometer.AddPages(3, 254);
    ASSERT_TRUE(odometer.Save(Handle()));

    const Stored stored = Get(L"Odometer Distance");
    EXPECT_EQ(stored.type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(stored.bytes.size(), sizeof(double));
    // 3 pages of 254 give 762 / 10 = 76.2. The expectation is written as the same calculation
    // because 76.2 has no exact binary form and the comparison is exact.
    EXPECT_EQ(GetDouble(L"Odometer Distance"), 3 * 254 / 10.0);
    EXPECT_EQ(Get(L"Odometer Pages").type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(GetDword(L"Odometer Pages"), 3u);
    // No cleaning has taken place, yet the first save writes these values as well.
    EXPECT_EQ(Get(L"Odometer Last Cleaning Page Count").type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(Get(L"Odometer Last Cleaning Distance").type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(GetDword(L"Odometer Has Been Cleaned"), 0u);
}

TEST_F(OdometerTest, FiguresRoundTripThroughThePrinterData)
{
    Odometer saved;
    saved.AddPages(5, 25); // 12.5: a distance with a fraction comes back unchanged
    ASSERT_TRUE(saved.UpdateCleaning(Handle()));
    // Adds 2 pages and 200 / 10 = 20, for totals of 7 and 32.5. The cleaning figures have to stay
    // at the 5 and 12.5 of the moment of cleaning.
    saved.AddPages(2, 100);
    ASSERT_TRUE(saved.Save(Handle()));

    Odometer loaded;
    ASSERT_TRUE(loaded.Load(Handle()));
    const Odometer::Figures figures = loaded.GetFigures();
    EXPECT_EQ(figures.pages, 7u);
    EXPECT_EQ(figures.distance, 32.5);
    EXPECT_EQ(figures.lastCleaningPages, 5u);
    EXPECT_EQ(figures.lastCleaningDistance, 12.5);
    EXPECT_EQ(figures.hasBeenCleaned, 1u);
}

TEST_F(OdometerTest, MissingCleaningValuesLoadAsZeroBesideTheTotals)
{
    Odometer odometer;
    PutLifetime(10, 1.0);
    PutDword(L"Odometer Last Cleaning Page Count", 4);
    PutDword(L"Odometer Has Been Cleaned", 7); // any value but 0 counts as cleaned
    ASSERT_TRUE(odometer.Load(Handle()));
    EXPECT_EQ(odometer.GetFigures().lastCleaningPages, 4u);
    EXPECT_EQ(odometer.GetFigures().hasBeenCleaned, 1u);

    // The second printer has totals only. It is loaded into the same Odometer, which still holds 4
    // pages and the cleaned flag from the first, so those must be reset to 0 and not carried over.
    const OString other = m_printers.Add(L"Tarnvik Odometer Totals Only", L"LPT1:");
    const Printer totalsOnly = TestPrinters::OpenForAdministration(other);
    DWORD pages = 20;
    double distance = 2.0;
    // Put writes to the fixture's own printer, so the values for this one are set directly.
    ASSERT_EQ(::SetPrinterDataExW(totalsOnly.Handle(), kKey, L"Odometer Pages", REG_DWORD,
                                  reinterpret_cast<BYTE*>(&pages), sizeof(pages)),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(::SetPrinterDataExW(totalsOnly.Handle(), kKey, L"Odometer Distance", REG_BINARY,
                                  reinterpret_cast<BYTE*>(&distance), sizeof(distance)),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_TRUE(odometer.Load(totalsOnly.Handle()));
    const Odometer::Figures figures = odometer.GetFigures();
    EXPECT_EQ(figures.pages, 20u);
    EXPECT_EQ(figures.lastCleaningPages, 0u);
    EXPECT_EQ(figures.lastCleaningDistance, 0.0);
    EXPECT_EQ(figures.hasBeenCleaned, 0u);
}

TEST_F(OdometerTest, TotalsThatCannotBeReadLeaveTheFiguresAsTheyWere)
{
    Odometer odometer;
    odometer.AddPages(1, 10);

    // The 50 pages can be read by themselves; a Load that stored each value as it came would leave
    // 50 here instead of 1.
    PutDword(L"Odometer Pages", 50); // the distance is missing
    EXPECT_FALSE(odometer.Load(Handle()));
    EXPECT_EQ(odometer.GetFigures().pages, 1u);

    // 12 bytes do not fit a double of 8, so this time the value exists but cannot be read.
    const BYTE tooLarge[12] = {};
    Put(L"Odometer Distance", REG_BINARY, tooLarge, sizeof(tooLarge));
    EXPECT_FALSE(odometer.Load(Handle()));
    EXPECT_EQ(odometer.GetFigures().pages, 1u);
    EXPECT_EQ(odometer.GetFigures().distance, 1.0);
}

TEST_F(OdometerTest, PageRunsAddPagesAndPitchTimesQuantityOverTen)
{
    Odometer odometer;
    odometer.AddPages(2, 300);
    // 2 + 4294967295 wraps to 1 page. The distance grows from 60 by 429496729.5, so the
    // multiplication must not be cut to 32 bits either.
    odometer.AddPages(0xFFFFFFFF, 1); // the page count wraps as 32 bits, the distance does not
    const Odometer::Figures figures = odometer.GetFigures();
    EXPECT_EQ(figures.pages, 1u);
    EXPECT_EQ(figures.distance, 60.0 + 0xFFFFFFFF / 10.0);
}

TEST_F(OdometerTest, CleaningBeforeTheFirstJobKeepsThePrintersLifetimeTotals)
{
    PutLifetime(5000, 4200.5);

    Odometer odometer; // the port has not started a job, so nothing was loaded
    // The stored totals have to be read before anything is saved; otherwise the zeros of a fresh
    // Odometer would replace 5000 and 4200.5.
    ASSERT_TRUE(odometer.UpdateCleaning(Handle()));

    EXPECT_EQ(GetDword(L"Odometer Pages"), 5000u);
    EXPECT_EQ(GetDouble(L"Odometer Distance"), 4200.5);
    EXPECT_EQ(GetDword(L"Odometer Last Cleaning Page Count"), 5000u);
    EXPECT_EQ(GetDouble(L"Odometer Last Cleaning Distance"), 4200.5);
    EXPECT_EQ(GetDword(L"Odometer Has Been Cleaned"), 1u);
}

TEST_F(OdometerTest, CleaningWhoseTotalsCannotBeReadSavesNothing)
{
    PutDword(L"Odometer Pages", 5000); // a distance larger than a double cannot be read
    const BYTE tooLarge[12] = {};
    Put(L"Odometer Distance", REG_BINARY, tooLarge, sizeof(tooLarge));

    // Saving here would overwrite 5000 pages with 0, so unreadable totals make the whole call
    // fail. A null printer handle fails as well.
    Odometer unloaded;
    EXPECT_FALSE(unloaded.UpdateCleaning(Handle()));
    EXPECT_FALSE(unloaded.UpdateCleaning(nullptr));
    EXPECT_EQ(GetDword(L"Odometer Pages"), 5000u);
    // The flag was never written, so the failed calls did not save even a part.
    EXPECT_TRUE(Get(L"Odometer Has Been Cleaned").bytes.empty());
}

// The counterpart of the case above: with no totals stored at all there is nothing to lose, and
// cleaning creates the values from 0.
TEST_F(OdometerTest, CleaningOfAPrinterThatNeverHadAnOdometerStartsItAtZero)
{
    Odometer odometer;
    ASSERT_TRUE(odometer.UpdateCleaning(Handle()));
    EXPECT_EQ(GetDword(L"Odometer Pages"), 0u);
    EXPECT_EQ(GetDword(L"Odometer Has Been Cleaned"), 1u);
}

// A failed save must not clear the count, so the pages remain for a later save that succeeds.
TEST_F(OdometerTest, SaveWithoutAPrinterFailsAndKeepsTheFigures)
{
    Odometer odometer;
    odometer.AddPages(1, 1);
    EXPECT_FALSE(odometer.Save(nullptr));
    EXPECT_EQ(odometer.GetFigures().pages, 1u);
}

} // namespace
