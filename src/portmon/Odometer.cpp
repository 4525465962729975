#include "portmon/Odometer.h"

#include "core/sync/OSynchronizer.h"

#include <winspool.h>

namespace
{

constexpr wchar_t kKey[] = L"Tallyport";
constexpr wchar_t kPagesValue[] = L"Odometer Pages";
constexpr wchar_t kDistanceValue[] = L"Odometer Distance";
constexpr wchar_t kLastCleaningPagesValue[] = L"Odometer Last Cleaning Page Count";
constexpr wchar_t kLastCleaningDistanceValue[] = L"Odometer Last Cleaning Distance";
constexpr wchar_t kHasBeenCleanedValue[] = L"Odometer Has Been Cleaned";

// The stored type is not checked; a value larger than its buffer is a failed read.
DWORD ReadValue(HANDLE printer, const wchar_t* name, void* buffer, DWORD size)
{
    DWORD type = REG_NONE;
    DWORD needed = 0;
    return ::GetPrinterDataExW(printer, kKey, name, &type, static_cast<BYTE*>(buffer), size,
                               &needed);
}

bool WriteValue(HANDLE printer, const wchar_t* name, DWORD type, const void* data, DWORD size)
{
    return ::SetPrinterDataExW(printer, kKey, name, type,
                               static_cast<BYTE*>(const_cast<void*>(data)), size) == ERROR_SUCCESS;
}

} // namespace

bool Odometer::Load(HANDLE printer)
{
    return ReadFigures(printer) == ReadOutcome::Read;
}

Odometer::ReadOutcome Odometer::ReadFigures(HANDLE printer)
{
    const OScopedLock lock(m_lock);
    Figures read;
    const DWORD pagesResult = ReadValue(printer, kPagesValue, &read.pages, sizeof(read.pages));
    const DWORD distanceResult =
        ReadValue(printer, kDistanceValue, &read.distance, sizeof(read.distance));

    if (ReadValue(printer, kLastCleaningPagesValue, &read.lastCleaningPages,
                  sizeof(read.lastCleaningPages)) != ERROR_SUCCESS)
        read.lastCleaningPages = 0;
    if (ReadValue(printer, kLastCleaningDistanceValue, &read.lastCleaningDistance,
                  sizeof(read.lastCleaningDistance)) != ERROR_SUCCESS)
        read.lastCleaningDistance = 0.0;
    uint32_t cleaned = 0;
    read.hasBeenCleaned =
        ReadValue(printer, kHasBeenCleanedValue, &cleaned, sizeof(cleaned)) == ERROR_SUCCESS &&
                cleaned != 0
            ? 1
            : 0;

    if (pagesResult == ERROR_SUCCESS && distanceResult == ERROR_SUCCESS)
    {
        m_figures = read;
        m_known = true;
        return ReadOutcome::Read;
    }
    if (pagesResult == ERROR_FILE_NOT_FOUND && distanceResult == ERROR_FILE_NOT_FOUND)
        return ReadOutcome::Absent;
    return ReadOutcome::Failed;
}

bool Odometer::Save(HANDLE printer)
{
    const OScopedLock lock(m_lock);
    const Figures& f = m_figures;
    // Every write is attempted, so a printer that refuses one value still gets the others.
    bool saved = WriteValue(printer, kPagesValue, REG_DWORD, &f.pages, sizeof(f.pages));
    saved &= WriteValue(printer, kDistanceValue, REG_BINARY, &f.distance, sizeof(f.distance));
    saved &= WriteValue(printer, kLastCleaningPagesValue, REG_DWORD, &f.lastCleaningPages,
                        sizeof(f.lastCleaningPages));
    saved &= WriteValue(printer, kLastCleaningDistanceValue, REG_BINARY, &f.lastCleaningDistance,
                        sizeof(f.lastCleaningDistance));
    saved &= WriteValue(printer, kHasBeenCleanedValue, REG_DWORD, &f.hasBeenCleaned,
                        sizeof(f.hasBeenCleaned));
    if (saved)
        m_known = true;
    return saved;
}

void Odometer::AddPages(uint32_t quantity, uint32_t pitch)
{
    const OScopedLock lock(m_lock);
    m_figures.pages += quantity;
    m_figures.distance += static_cast<double>(quantity) * static_cast<double>(pitch) / 10.0;
}

bool Odometer::UpdateCleaning(HANDLE printer)
{
    const OScopedLock lock(m_lock);
    if (!m_known && (printer == nullptr || ReadFigures(printer) == ReadOutcome::Failed))
        return false;
    m_figures.hasBeenCleaned = 1;
    m_figures.lastCleaningPages = m_figures.pages;
    m_figures.lastCleaningDistance = m_figures.distance;
    return printer != nullptr && Save(printer);
}

Odometer::Figures Odometer::GetFigures() const
{
    const OScopedLock lock(m_lock);
    return m_figures;
}
