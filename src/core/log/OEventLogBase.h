// An event source: the back end that every tagged log of one source name shares. It keeps the
// source's level mask (a registry value, read again every few seconds so that levels can be
// switched while the spooler runs), routes each event to the debugger, the Windows event log
// and the source's text file, and owns the registered event-log handle.
#pragma once

#include "core/base/UniqueHandle.h"
#include "core/strings/OString.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

// Where events leave the process. Wine's ReportEventW accepts every event and stores none, so
// tests install an outlet of their own to see what a source reports.
class EventLogOutlet
{
public:
    virtual ~EventLogOutlet() = default;
    virtual void Debug(const wchar_t* line);
    virtual bool Report(HANDLE source, WORD type, DWORD eventId, const wchar_t* text,
                        const void* rawData, DWORD rawSize);
};

// The registry places of the masks and of the event-log registration, and the outlet.
struct EventLogEnvironment
{
    const wchar_t* maskKey;         // registry path language; the source name follows it
    HKEY registrationHive;          // hive of the event-log service's source keys
    const wchar_t* registrationKey; // holds "Application" and "System"
    EventLogOutlet* outlet;
};

// The 56-byte record that every event-log entry carries as its raw data; each number takes eight
// bytes, little-endian, the 32-bit ones with zero upper halves.
struct EventLogRawRecord
{
    uint64_t version = 3;
    uint64_t tick = 0; // low 32 bits of the tick count
    int64_t performanceCounter = 0;
    uint64_t levelMask = 0;
    uint64_t threadId = 0;
    uint64_t processId = 0;
    uint64_t reserved = 0;
};
static_assert(sizeof(EventLogRawRecord) == 56);
static_assert(offsetof(EventLogRawRecord, performanceCounter) == 16);
static_assert(offsetof(EventLogRawRecord, processId) == 40);

class OEventLogBase
{
public:
    // The one source of that name, made (and its mask read) when absent.
    static std::shared_ptr<OEventLogBase> GetInstance(const OString& sourceName);

    virtual ~OEventLogBase();
    OEventLogBase(const OEventLogBase&) = delete;
    OEventLogBase& operator=(const OEventLogBase&) = delete;

    // True when the mask has any of the bits. Refreshes the mask every 5 s and, every 5 min,
    // drops sources that no log has held for 2 min. Never changes the thread's last error.
    bool IsEnabled(uint32_t bits);

    // Routes one event whose level the caller has already tested.
    void Log(const OString& text, uint32_t levelMask);

    static OString GetLevelName(uint32_t levelMask);
    static OString GetTickPrefix();
    static OString GetTimeText();

    // Installs other registry places and another outlet for the life of the object; tests only.
    class Override
    {
    public:
        explicit Override(const EventLogEnvironment& environment) noexcept;
        // The registry places in use, with another outlet.
        explicit Override(EventLogOutlet& outlet) noexcept;
        ~Override();
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        EventLogEnvironment m_own{};
        const EventLogEnvironment* m_previous;
    };

    static constexpr int MaxReportedLength = 31766; // the event log's limit for one string

private:
    explicit OEventLogBase(const OString& sourceName);

    void InitMask();
    uint32_t ReadMask() const;
    bool RegisterSource() const;
    bool OpenEventSource();
    bool ReportEvent(WORD type, const OString& text, uint32_t levelMask);
    void WriteEventToFile(const OString& text, const EventLogRawRecord& record);
    static void PurgeIdle();

    std::atomic<uint32_t> m_mask;
    std::atomic<uint32_t> m_lastMaskRead{0};
    std::mutex m_lock; // one event at a time, in the same order to the event log and the file
    UniqueEventSource m_eventSource;
    const OString m_sourceName;
    OString m_textFilePath;
    bool m_logFolderCreated = false;
    OString m_maskPath;
};
