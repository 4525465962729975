// Serial numbers from 1 to 999999 that start again at 1 on each new local day. The state lives
// in the printer's settings, so that numbering goes on from job to job and across restarts of
// the spooler; a job that the spooler restarts keeps its id and draws its numbers again.
//
// Numbers drawn outside a job (by a web request, say) advance only the count in memory: the next
// job start reloads the stored count, and draws them again.
#pragma once

#include "core/registry/PrinterRegistry.h"
#include "core/strings/OString.h"
#include "core/sync/OCriticalSection.h"
#include "zarp/ISerialGenerator.h"

#include <windows.h>

#include <memory>

class DailySerialGenerator final : public ISerialGenerator
{
public:
    static constexpr DWORD Modulus = 1000000; // 999999 is followed by 1; 0 is never given out

    explicit DailySerialGenerator(const OString& printerName);
    ~DailySerialGenerator() override;
    DailySerialGenerator(const DailySerialGenerator&) = delete;
    DailySerialGenerator& operator=(const DailySerialGenerator&) = delete;

    // Loads the stored state: a job with the id of the one that ended last starts from that
    // job's first number, any other from the number that followed it.
    void BeginJob(DWORD jobId) override;
    // Stores the state for the next job. The id is the one BeginJob was given.
    void EndJob(DWORD jobId) override;
    DWORD Next() override;

private:
    // Both called with the lock held.
    void CheckDailyReset();
    void StoreNumber(const char* path, DWORD value);

    // A leaf lock: BeginJob and EndJob run under the port lock, Next under none.
    OCriticalSection m_lock;
    const OString m_printerName;
    std::unique_ptr<PrinterRegistry> m_registry; // made by the first BeginJob
    DWORD m_current = 1;
    OString m_storedTime; // decimal FILETIME of the local time of the last check
    DWORD m_jobId = 0;
    DWORD m_previousJobId = 0;
    DWORD m_serialBegin = 1;
    DWORD m_serialEnd = 1;
};
