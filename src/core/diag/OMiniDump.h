// Mini dumps of the process for the hardware faults that an exception frame reports: at most one
// a minute, one thread at a time, into numbered "qlcrash_" files of the driver family's dump
// folder under the machine's common application data. Every outcome goes to the frame's log.
#pragma once

#include "core/base/UniqueHandle.h"
#include "core/strings/OString.h"

#include <windows.h>

#include <cstdint>
#include <memory>

class OEventLog;

enum class MiniDumpResult : int
{
    Written = 0,
    FolderMissing = 1,
    NotWritten = 6,
};

class OMiniDump
{
public:
    // The process's writer, made by the first exception frame; its folder is found once.
    static OMiniDump& Instance();

    // A writer of its own into another folder (with a trailing backslash), for tests.
    explicit OMiniDump(const OString& folder);
    OMiniDump(const OMiniDump&) = delete;
    OMiniDump& operator=(const OMiniDump&) = delete;

    // Writes a dump for the fault that the pointers describe, on the faulting thread while the
    // pointers are valid.
    MiniDumpResult MiniDumpGenerate(EXCEPTION_POINTERS* pointers,
                                    const std::shared_ptr<OEventLog>& log);

    const OString& GetDumpFolder() const noexcept { return m_folder; }
    const OString& GetFilePrefix() const noexcept { return m_filePrefix; }

private:
    OMiniDump();
    void UseFolder(const OString& folder);
    MiniDumpResult WriteLocked(EXCEPTION_POINTERS* pointers, const OString& context,
                               const OString& fileName, const std::shared_ptr<OEventLog>& log);

    UniqueKernelHandle m_mutex; // one writer at a time; only tried, never waited for
    OString m_folder;           // empty when the folder could not be found or made
    OString m_filePrefix;
    uint64_t m_lastDumpTick = 0; // read and written only while the mutex is held
    bool m_hasDumped = false;
};
