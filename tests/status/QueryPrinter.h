// A printer for the query tests: it records the commands it is sent, answers each read with the
// next chunk of its script (an empty chunk, or an empty script, brings nothing), and can refuse
// writes or go offline. The clock is the test's, so thirty-second time-outs pass at once.
#pragma once

#include "core/base/Clock.h"
#include "core/log/EventLogFixture.h"
#include "portmon/PortContext.h"
#include "portmon/connection/Connection.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace querytest
{

class QueryPrinter : public Connection
{
public:
    QueryPrinter()
        : Connection(ConnectionType::Generic)
    {
    }

    std::string received;
    std::deque<std::string> answers;
    bool refuseWrites = false;
    bool offline = false;
    int reads = 0;
    // Every time-out record the port was given, over the defaults {1, 2, 3, 4, 5}.
    std::vector<COMMTIMEOUTS> timeouts;
    // Runs before each read, with the number of the read (from 1); a test acts in mid-answer.
    std::function<void(int)> beforeRead;

    // The answers to hand out in turn, each one chunk.
    void Answer(std::initializer_list<std::string> chunks) { answers.assign(chunks); }

    bool Write(const BYTE* buffer, DWORD size, DWORD* written) override
    {
        *written = 0;
        if (refuseWrites)
            return false;
        received.append(reinterpret_cast<const char*>(buffer), size);
        *written = size;
        return true;
    }

    bool Read(BYTE* buffer, DWORD size, DWORD* read) override
    {
        ++reads;
        if (beforeRead)
            beforeRead(reads);
        *read = 0;
        if (answers.empty())
            return true;
        std::string chunk = std::move(answers.front());
        answers.pop_front();
        const DWORD count = std::min<DWORD>(size, static_cast<DWORD>(chunk.size()));
        std::copy_n(chunk.begin(), count, buffer);
        *read = count;
        return true;
    }

    void GetDefaultTimeouts(COMMTIMEOUTS& defaults) override { defaults = {1, 2, 3, 4, 5}; }

    bool SetTimeouts(const COMMTIMEOUTS& given) override
    {
        timeouts.push_back(given);
        return true;
    }

    uint32_t GetStatus(uint32_t requested) override
    {
        return offline ? (requested & ConnectionStatus::Offline) : 0;
    }
};

// A port over a QueryPrinter, on the test's clock.
class QueryPortTest : public ::testing::Test
{
protected:
    QueryPortTest()
    {
        auto printer = std::make_unique<QueryPrinter>();
        m_printer = printer.get();
        m_port->UseConnection(std::move(printer));
    }

    // Runs ZARP text in a request document of the port; its answer.
    std::string Request(const std::string& text)
    {
        ByteBuffer answer;
        m_port->HandleZARPRequest(text.c_str(), answer);
        return std::string(answer.begin(), answer.end());
    }

    StatusMonitor& Monitor() { return m_port->GetStatusMonitor(); }
    QueryQueue& Queue() { return Monitor().GetQueryQueue(); }

    testsupport::ManualClock m_clock;
    Clock::Override m_clockOverride{m_clock};
    std::shared_ptr<PortContext> m_port = std::make_shared<PortContext>(L"QUERYTEST:");
    QueryPrinter* m_printer = nullptr;
};

} // namespace querytest
