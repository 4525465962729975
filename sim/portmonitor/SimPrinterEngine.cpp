#include "SimPrinterEngine.h"

#include <algorithm>
#include <cstring>

namespace sim
{
namespace
{

// A query name longer than this is no query: its bytes are print data.
constexpr size_t kLongestCommand = 64;

template <size_t Size>
bool StartsLike(const std::vector<BYTE>& bytes, const uint8_t (&command)[Size])
{
    const size_t count = std::min(bytes.size(), Size);
    return std::equal(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(count), command);
}

} // namespace

void SimPrinterEngine::Receive(const BYTE* bytes, size_t count, std::vector<BYTE>& printData)
{
    size_t at = 0;
    while (at < count)
    {
        if (m_command.empty())
        {
            // Plain print data up to the next escape go in one piece.
            const void* escape = std::memchr(bytes + at, simlanguage::Escape, count - at);
            const size_t end = escape != nullptr
                                   ? static_cast<size_t>(static_cast<const BYTE*>(escape) - bytes)
                                   : count;
            printData.insert(printData.end(), bytes + at, bytes + end);
            Buffer(end - at);
            at = end;
            if (at == count)
                break;
        }
        printData.push_back(bytes[at]);
        TakeCommandByte(bytes[at], printData);
        ++at;
    }
}

void SimPrinterEngine::TakeCommandByte(BYTE byte, std::vector<BYTE>& printData)
{
    m_command.push_back(byte);
    const auto retract = [&] {
        printData.resize(printData.size() - m_command.size());
        m_command.clear();
    };
    if (StartsLike(m_command, simlanguage::StatusRequest))
    {
        if (m_command.size() == sizeof(simlanguage::StatusRequest))
        {
            retract();
            AnswerStatus();
        }
        return;
    }
    if (StartsLike(m_command, simlanguage::QueryPrefix))
    {
        if (m_command.size() <= sizeof(simlanguage::QueryPrefix))
            return;
        if (byte == simlanguage::EndOfCommand)
        {
            const std::string name(m_command.begin() + sizeof(simlanguage::QueryPrefix),
                                   m_command.end() - 1);
            retract();
            AnswerQuery(name);
            return;
        }
        if (byte != simlanguage::Escape && m_command.size() <= kLongestCommand)
            return;
    }
    // Not a command after all: its bytes stay print data, and an escape may start the next.
    const bool restart = byte == simlanguage::Escape;
    Buffer(m_command.size() - (restart ? 1 : 0));
    m_command.clear();
    if (restart)
        m_command.push_back(byte);
}

void SimPrinterEngine::Buffer(size_t count)
{
    m_buffered += static_cast<uint32_t>(count);
    if (m_buffered > m_bufferBytes)
        m_overrun = std::max(m_overrun, m_buffered - m_bufferBytes);
}

bool SimPrinterEngine::IsStopped() const noexcept
{
    using namespace simlanguage::State;
    return (m_state & (PaperOut | HeadOpen | RibbonOut)) != 0;
}

void SimPrinterEngine::SetInputBuffer(uint32_t bytes, uint32_t printedPerRequest)
{
    m_bufferBytes = bytes;
    m_printedPerRequest = printedPerRequest;
}

void SimPrinterEngine::Print(uint32_t count)
{
    if (IsStopped() || m_buffered == 0)
        return;
    m_buffered -= std::min(count, m_buffered);
    ++m_labelsPrinted;
}

void SimPrinterEngine::AnswerStatus()
{
    ++m_statusRequests;
    Print(m_printedPerRequest);
    simlanguage::StatusRecord record;
    record.state = m_state;
    record.bufferSize = m_bufferBytes;
    record.bufferFree = m_bufferBytes - std::min(m_buffered, m_bufferBytes);
    record.labelsPrinted = m_labelsPrinted;
    // Zero-padded, and without a terminator when the name fills the field.
    std::memcpy(record.eventName, m_event.data(),
                std::min(m_event.size(), simlanguage::EventNameBytes));
    Answer(reinterpret_cast<const BYTE*>(&record), sizeof(record));
}

void SimPrinterEngine::SetQueryAnswer(const std::string& name, const std::string& answer)
{
    m_answers[name] = answer;
}

void SimPrinterEngine::AnswerQuery(const std::string& name)
{
    m_queries.push_back(name);
    const auto found = m_answers.find(name);
    if (found == m_answers.end())
    {
        Answer(simlanguage::UnknownQueryAnswer, sizeof(simlanguage::UnknownQueryAnswer));
        return;
    }
    std::vector<BYTE> answer(found->second.begin(), found->second.end());
    answer.push_back(simlanguage::EndOfAnswer);
    Answer(answer.data(), answer.size());
}

void SimPrinterEngine::Answer(const BYTE* bytes, size_t count)
{
    if (m_silent)
        return;
    // Only an answer with nothing waiting before it can send its first part.
    if (m_held && m_releasable == m_outbox.size())
        m_releasable += std::min(count, m_firstPart);
    m_outbox.insert(m_outbox.end(), bytes, bytes + count);
}

void SimPrinterEngine::HoldAnswers(size_t firstPart) noexcept
{
    m_held = true;
    m_firstPart = firstPart;
    m_releasable = m_outbox.size();
}

std::vector<BYTE> SimPrinterEngine::TakeAnswers()
{
    const size_t count = m_held ? std::min(m_releasable, m_outbox.size()) : m_outbox.size();
    std::vector<BYTE> answers(m_outbox.begin(), m_outbox.begin() + static_cast<ptrdiff_t>(count));
    m_outbox.erase(m_outbox.begin(), m_outbox.begin() + static_cast<ptrdiff_t>(count));
    m_releasable -= std::min(m_releasable, count);
    return answers;
}

} // namespace sim
