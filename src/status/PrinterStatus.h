// A printer's status: the codes that the printer reported, in order, with its counters and the
// texts of a device event. Copied by value between the monitor thread and its readers; every
// operation holds the status's own lock.
#pragma once

#include "core/containers/OTypedArray.h"
#include "core/strings/OString.h"
#include "core/sync/OCriticalSection.h"
#include "status/StatusCode.h"

#include <cstdint>

class StatusTextSource;

// How GetStatusText joins and chooses the codes' messages; the flags combine.
namespace StatusTextFlag
{
inline constexpr uint32_t CommaList = 0x1;
inline constexpr uint32_t DashList = 0x2; // wins over CommaList
inline constexpr uint32_t SkipOrdinaryStates = 0x4;
inline constexpr uint32_t OnlyCleaningStates = 0x8;
} // namespace StatusTextFlag

class PrinterStatus
{
public:
    static constexpr uint32_t NotReported = 0xFFFFFFFF;

    explicit PrinterStatus(uint32_t code);
    PrinterStatus(const PrinterStatus& other);
    PrinterStatus& operator=(const PrinterStatus& other);
    ~PrinterStatus() = default;

    // Decides whether a new status is published: counters 1 and 2 take no part.
    bool operator!=(const PrinterStatus& other) const;

    // False, and the list unchanged, when the code is already there.
    bool AddCode(uint32_t code);
    // The list becomes the one code; counters and texts stay.
    void SetCode(uint32_t code);
    void Reset();

    StatusSeverity GetSeverity() const;
    bool IsReady() const;
    bool IsNoResponse() const;
    OString GetCustomText() const;
    OString GetStatusText(StatusTextSource& texts, uint32_t flags) const;

    // The status module and the cleaning reminders fill a status of their own here before they
    // hand it on; a status that other threads can see is changed only through the operations.
    OTypedArray<unsigned long> codes;
    uint32_t counter1 = NotReported;
    uint32_t counter2 = NotReported;
    uint32_t batchCount = NotReported;
    uint32_t totalCount = NotReported;
    OString customText; // UTF-8 (code page 1208)
    uint32_t customMessageId = 0;
    OString secondText;

private:
    void CopyFieldsFrom(const PrinterStatus& other);
    void AppendMessage(OString& text, StatusTextSource& texts, uint32_t code) const;

    mutable OCriticalSection m_lock;
};
