// Switches for the driver's developers under "Global:Development": a trace line per port call
// in "C:\MonitorLog.txt", and a file per read under "C:\Monitor\Read". Read when the port opens
// and at every job start.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

class DevelopmentOptions
{
public:
    void Read();

    bool LogsApiCalls() const noexcept { return m_logApiCalls; }
    bool SavesReadData() const noexcept { return m_saveReadData; }
    // Read with the others; nothing depends on them.
    bool SavesWriteData() const noexcept { return m_saveWriteData; }
    bool SavesStatusCommand() const noexcept { return m_saveStatusCommand; }

    // "%04ld\t<trace name>\tEntry" and CR LF, appended; the counter is the port's own.
    void LogApiCall(const char* traceName);
    // "C:\Monitor\Read\Data%04ld.txt", replaced; the counter is the port's own.
    void SaveReadData(const void* data, DWORD size);

private:
    std::atomic<bool> m_logApiCalls{false};
    std::atomic<bool> m_saveWriteData{false};
    std::atomic<bool> m_saveReadData{false};
    std::atomic<bool> m_saveStatusCommand{false};
    std::atomic<uint32_t> m_apiTraceCounter{0};
    std::atomic<uint32_t> m_readDataCounter{0};
};
