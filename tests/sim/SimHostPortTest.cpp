// The host's port table behaves as a host-side port: a sink that can take part, nothing or fail,
// reads of queued bytes, control-code answers, and a record of every call in order.
#include "SimHostPort.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace
{

using sim::SimHostPort;
using sim::WriteMode;
using ::testing::ElementsAre;

std::vector<BYTE> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

HANDLE Open(SimHostPort& host)
{
    HANDLE port = INVALID_HANDLE_VALUE;
    EXPECT_TRUE(
        host.Table()->pfnOpenPort(host.MonitorHandle(), const_cast<wchar_t*>(L"USB001"), &port));
    return port;
}

// Writes everything, as the DLL does, one call after another; the number of calls it took.
size_t WriteAll(SimHostPort& host, HANDLE port, std::vector<BYTE> data)
{
    size_t calls = 0;
    for (DWORD offset = 0; offset < data.size(); ++calls)
    {
        DWORD written = 0;
        EXPECT_TRUE(host.Table()->pfnWritePort(port, data.data() + offset,
                                               static_cast<DWORD>(data.size()) - offset, &written));
        offset += written;
    }
    return calls;
}

TEST(SimHostPort, CutWritesStillDeliverEveryByteOnceAndInOrder)
{
    SimHostPort host;
    host.SetWriteMode(WriteMode::Cut, 0, 7);
    const HANDLE port = Open(host);
    std::vector<BYTE> data(5000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<BYTE>(i * 31);
    EXPECT_GT(WriteAll(host, port, data), 1U);
    EXPECT_EQ(host.Written(), data);
}

TEST(SimHostPort, StalledWritesTakeNothingUntilResumedAndFailedWritesReportTheirError)
{
    SimHostPort host;
    const HANDLE port = Open(host);
    BYTE data[] = {'^', 'X', 'A'};
    DWORD written = 99;
    host.SetWriteMode(WriteMode::Stall);
    EXPECT_TRUE(host.Table()->pfnWritePort(port, data, 3, &written));
    EXPECT_EQ(written, 0U);
    host.SetWriteMode(WriteMode::Fail, ERROR_NOT_READY);
    ::SetLastError(0);
    EXPECT_FALSE(host.Table()->pfnWritePort(port, data, 3, &written));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
    host.SetWriteMode(WriteMode::TakeAll);
    EXPECT_TRUE(host.Table()->pfnWritePort(port, data, 3, &written));
    EXPECT_EQ(written, 3U);
    EXPECT_EQ(host.Written(), Bytes("^XA"));
    EXPECT_EQ(host.CountOf("WritePort"), 3U);
}

TEST(SimHostPort, CallsAreRecordedInOrderWithTheirArguments)
{
    SimHostPort host;
    host.QueueRead(Bytes("PRINTER STATUS"));
    host.AnswerControl(0x160004, {0x10});
    const HANDLE port = Open(host);
    const MONITOR2& table = *host.Table();

    EXPECT_TRUE(table.pfnStartDocPort(port, const_cast<wchar_t*>(L"Label"), 12, 1, nullptr));
    COMMTIMEOUTS timeouts{200, 0, 1000, 0, 0};
    EXPECT_TRUE(table.pfnSetPortTimeOuts(port, &timeouts, 0));
    BYTE buffer[8] = {};
    DWORD count = 0;
    EXPECT_TRUE(table.pfnReadPort(port, buffer, sizeof(buffer), &count));
    EXPECT_EQ(std::string(buffer, buffer + count), "PRINTER ");
    wchar_t status[1] = {};
    EXPECT_TRUE(
        table.pfnGetPrinterDataFromPort(port, 0x160004, nullptr, nullptr, 0, status, 1, &count));
    EXPECT_EQ(count, 1U);
    EXPECT_EQ(*reinterpret_cast<BYTE*>(status), 0x10);
    EXPECT_FALSE(
        table.pfnGetPrinterDataFromPort(port, 0x16000C, nullptr, nullptr, 0, status, 1, &count));
    EXPECT_TRUE(table.pfnEndDocPort(port));
    EXPECT_TRUE(table.pfnClosePort(port));

    EXPECT_THAT(host.CallNames(), ElementsAre("OpenPort", "StartDocPort", "SetPortTimeOuts",
                                              "ReadPort", "GetPrinterDataFromPort",
                                              "GetPrinterDataFromPort", "EndDocPort", "ClosePort"));
    const auto calls = host.Calls();
    EXPECT_EQ(calls[0].text, L"USB001");
    EXPECT_EQ(calls[1].text, L"Label");
    EXPECT_EQ(calls[1].number, 12U);
    EXPECT_EQ(calls[2].timeouts.ReadTotalTimeoutConstant, 1000U);
    EXPECT_EQ(calls[5].number, 0x16000CU);
    EXPECT_TRUE(host.WaitForCalls("ClosePort", 1, 0));
}

TEST(SimHostPort, OpenCanFailAndEntryPointsCanBeMissing)
{
    SimHostPort host;
    host.Remove(&MONITOR2::pfnReadPort);
    host.FailOpen(ERROR_ACCESS_DENIED);
    EXPECT_EQ(host.Table()->pfnReadPort, nullptr);
    HANDLE port = INVALID_HANDLE_VALUE;
    ::SetLastError(0);
    EXPECT_FALSE(
        host.Table()->pfnOpenPort(host.MonitorHandle(), const_cast<wchar_t*>(L"COM1:"), &port));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(port, INVALID_HANDLE_VALUE);
}

TEST(SimHostPort, ThePrinterBehindThePortAnswersItsStatusRequestsThroughReads)
{
    SimHostPort host;
    host.WithPrinter(
        [](sim::SimPrinterEngine& printer) { printer.SetState(simlanguage::State::PaperOut); });
    const HANDLE port = Open(host);
    std::vector<BYTE> stream = Bytes("AB");
    stream.insert(stream.end(), std::begin(simlanguage::StatusRequest),
                  std::end(simlanguage::StatusRequest));
    WriteAll(host, port, stream);
    EXPECT_EQ(host.Written(), Bytes("AB"));

    simlanguage::StatusRecord record;
    DWORD read = 0;
    EXPECT_TRUE(
        host.Table()->pfnReadPort(port, reinterpret_cast<BYTE*>(&record), sizeof(record), &read));
    ASSERT_EQ(read, sizeof(record));
    EXPECT_EQ(record.state, simlanguage::State::PaperOut);
    EXPECT_EQ(record.bufferFree, record.bufferSize - 2); // without paper the two bytes wait
}

} // namespace
