// What a printer has printed over its life: pages and distance in total, and both as they stood
// at the last cleaning. The figures live in the printer's own data in the spooler ("Tallyport"),
// so that every port and every process serving the printer counts on the same numbers; each
// holder keeps a copy that it loads, advances and saves under the odometer's lock.
#pragma once

#include "core/sync/OCriticalSection.h"

#include <windows.h>

#include <cstdint>

class Odometer
{
public:
    struct Figures
    {
        uint32_t pages = 0;
        double distance = 0.0;
        uint32_t lastCleaningPages = 0;
        double lastCleaningDistance = 0.0;
        uint32_t hasBeenCleaned = 0; // 0 or 1, as stored
    };

    Odometer() = default;
    Odometer(const Odometer&) = delete;
    Odometer& operator=(const Odometer&) = delete;

    // Takes the printer's figures; true when both totals were read. Otherwise the figures stay
    // as they were. The caller opens and closes the printer.
    bool Load(HANDLE printer);
    // Writes all five figures, each even when an earlier write failed; true when all were
    // written.
    bool Save(HANDLE printer);

    // A finished page run: quantity pages of pitch (1/254 inch) each; distance is in 1/10 of
    // that unit. The caller saves.
    void AddPages(uint32_t quantity, uint32_t pitch);

    // Records a cleaning at the current totals and saves. An odometer that never held the
    // printer's figures (a cleaning reported before the port's first job) loads them first,
    // so the lifetime totals are never saved over with zeros; when the printer's figures cannot
    // be read (or no printer is given), nothing is marked. With known figures and a null
    // printer the mark stays in memory. True when the mark was saved.
    bool UpdateCleaning(HANDLE printer);

    Figures GetFigures() const;

private:
    enum class ReadOutcome
    {
        Read,
        Absent, // neither total is stored: the printer never had an odometer
        Failed,
    };
    ReadOutcome ReadFigures(HANDLE printer);

    mutable OCriticalSection m_lock;
    Figures m_figures;
    bool m_known = false; // the figures are the printer's: loaded or saved since construction
};
