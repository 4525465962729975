// The inside of the simulated printer, whatever line it hangs on: it tells print data from the
// commands of its status language (SimStatusLanguage.h), keeps the print data in a small input
// buffer that empties as it prints, and answers status requests and queries with its current
// state. Tests set that state: paper out, head open, a device event, a small buffer, a printer
// that stays silent or answers in pieces.
//
// Not locked: its owner (SimPrinter, SimHostPort) calls it under the owner's lock.
#pragma once

#include "SimStatusLanguage.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim
{

class SimPrinterEngine
{
public:
    static constexpr uint32_t kDefaultBufferBytes = 1 << 20;
    // Printing after each status request: everything the buffer holds.
    static constexpr uint32_t kPrintAll = 0xFFFFFFFF;

    // Bytes from the host. Print data are appended to printData as they come; a command's bytes
    // are taken out of it again once the command is complete, so that printData holds the print
    // data alone. Answers wait for TakeAnswers.
    void Receive(const BYTE* bytes, size_t count, std::vector<BYTE>& printData);
    // A new connection: a command cut off by the old one is forgotten.
    void StartConnection() noexcept { m_command.clear(); }

    // The answers that may go out now.
    std::vector<BYTE> TakeAnswers();

    // --- The printer's state, set by tests ------------------------------------------------------

    void SetState(uint32_t stateBits) noexcept { m_state = stateBits; }
    uint32_t State() const noexcept { return m_state; }
    void SetDeviceEvent(const std::string& name) { m_event = name; }
    // The input buffer's size, and how much it prints after each status request.
    void SetInputBuffer(uint32_t bytes, uint32_t printedPerRequest);
    // Prints up to count bytes of the buffer now (not while paper, ribbon or head stop it).
    void Print(uint32_t count);
    void SetQueryAnswer(const std::string& name, const std::string& answer);
    // A silent printer takes commands and answers nothing.
    void SetSilent(bool silent) noexcept { m_silent = silent; }
    // Held answers wait until ReleaseAnswers; with a first part, that many bytes of the next
    // answers go out at once and the rest waits.
    void HoldAnswers(size_t firstPart = 0) noexcept;
    void ReleaseAnswers() noexcept { m_held = false; }

    // --- What it saw ---------------------------------------------------------------------------

    size_t StatusRequests() const noexcept { return m_statusRequests; }
    std::vector<std::string> Queries() const { return m_queries; }
    uint32_t BufferedBytes() const noexcept { return m_buffered; }
    // The most that the buffer ever held beyond its size: 0 unless the host overran it.
    uint32_t Overrun() const noexcept { return m_overrun; }
    uint32_t LabelsPrinted() const noexcept { return m_labelsPrinted; }

private:
    void TakeCommandByte(BYTE byte, std::vector<BYTE>& printData);
    void AnswerStatus();
    void AnswerQuery(const std::string& name);
    void Answer(const BYTE* bytes, size_t count);
    void Buffer(size_t count);
    bool IsStopped() const noexcept;

    std::vector<BYTE> m_command; // the bytes of a command still coming in
    std::vector<BYTE> m_outbox;
    size_t m_releasable = 0; // bytes of the outbox that may go out while answers are held

    uint32_t m_state = 0;
    std::string m_event;
    uint32_t m_bufferBytes = kDefaultBufferBytes;
    uint32_t m_printedPerRequest = kPrintAll;
    uint32_t m_buffered = 0;
    uint32_t m_overrun = 0;
    uint32_t m_labelsPrinted = 0;
    std::map<std::string, std::string> m_answers;
    bool m_silent = false;
    bool m_held = false;
    size_t m_firstPart = 0;

    size_t m_statusRequests = 0;
    std::vector<std::string> m_queries;
};

} // namespace sim
