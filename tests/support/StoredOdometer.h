// A printer's odometer as the port keeps it in the printer's data, written by a test: the pages,
// the pages at the last cleaning and whether the printer has been cleaned; no distance.
#pragma once

#include "core/spooler/TestPrinters.h"
#include "core/strings/OString.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

namespace testsupport
{

inline void StoreOdometer(const OString& printerName, DWORD pages, DWORD lastCleaningPages,
                          DWORD cleaned)
{
    const Printer printer = TestPrinters::OpenForAdministration(printerName);
    ASSERT_TRUE(printer);
    const double distance = 0.0;
    const struct
    {
        const wchar_t* name;
        DWORD type;
        const void* data;
        DWORD size;
    } values[] = {
        {L"Odometer Pages", REG_DWORD, &pages, 4},
        {L"Odometer Distance", REG_BINARY, &distance, 8},
        {L"Odometer Last Cleaning Page Count", REG_DWORD, &lastCleaningPages, 4},
        {L"Odometer Has Been Cleaned", REG_DWORD, &cleaned, 4},
    };
    for (const auto& value : values)
        ASSERT_EQ(::SetPrinterDataExW(printer.Handle(), L"Tallyport", value.name, value.type,
                                      static_cast<BYTE*>(const_cast<void*>(value.data)),
                                      value.size),
                  static_cast<DWORD>(ERROR_SUCCESS));
}

} // namespace testsupport
