// The relay's side of a request through the spooler: the request value it leaves, the name of
// the printer data it asks for, what becomes of the port's answer, and the value gone again on
// every path. The port behind the stand-in spooler is a fake that answers as it is told.
#include "zarp/web/SpoolerRelay.h"
#include "core/registry/ORegistry.h"
#include "core/spooler/TestPrinters.h"
#include "core/strings/OStringArray.h"

#include "SimSpooler.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

namespace
{

using testsupport::TestDrivers;
using testsupport::TestPrinters;

enum class PortAnswer
{
    Bytes,    // writes its answer over the request and reports the answer's length
    NoLength, // succeeds with a length of 0
    NoSize,   // succeeds without reporting a size
    Fails,    // fails, as the port does for an empty answer
};

// What the port saw and how it answers. The fake reads the request as the port does: the id
// is everything behind the first ','.
struct FakePort
{
    static inline PortAnswer answer = PortAnswer::Bytes;
    static inline std::string answerBytes;
    static inline std::wstring dataName;
    static inline std::string requestSeen;
    static inline int asked = 0;

    static void Reset(PortAnswer how, std::string bytes = {})
    {
        answer = how;
        answerBytes = std::move(bytes);
        dataName.clear();
        requestSeen.clear();
        asked = 0;
    }

    static OString RequestPath()
    {
        const size_t comma = dataName.find(L',');
        return OString(L"LOCAL:ZARP/") +
               OString(comma == std::wstring::npos ? L"" : dataName.c_str() + comma + 1);
    }

    static BOOL WINAPI Open(HANDLE, HANDLE, LPWSTR, LPWSTR, HANDLE* port, MONITOR2*)
    {
        *port = reinterpret_cast<HANDLE>(0x7E1A);
        return TRUE;
    }

    static BOOL WINAPI GetData(HANDLE, DWORD, LPWSTR name, void*, DWORD, void* out, DWORD outSize,
                               DWORD* returned)
    {
        ++asked;
        dataName = name;
        ORegistry registry;
        char stored[256] = {};
        const int read = registry.QueryValue(RequestPath(), stored, sizeof stored);
        requestSeen.assign(stored, read > 0 ? static_cast<size_t>(read) : 0);
        uint32_t length = 0;
        switch (answer)
        {
        case PortAnswer::Bytes:
            registry.SetValue(RequestPath(), answerBytes.data(),
                              static_cast<DWORD>(answerBytes.size()), REG_BINARY);
            length = static_cast<uint32_t>(answerBytes.size());
            break;
        case PortAnswer::NoSize:
            *returned = 0;
            return TRUE;
        case PortAnswer::Fails:
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        case PortAnswer::NoLength:
            break;
        }
        if (outSize < sizeof length)
            return FALSE;
        std::memcpy(out, &length, sizeof length);
        *returned = sizeof length;
        return TRUE;
    }

    static BOOL WINAPI Close(HANDLE) { return TRUE; }
};

class SpoolerRelayTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TestDrivers::Install(); }
    static void TearDownTestSuite() { TestDrivers::Remove(); }

    SpoolerRelayTest()
    {
        const SimSpoolerPortMonitor monitor{&FakePort::Open, &FakePort::GetData, &FakePort::Close,
                                            nullptr, nullptr};
        SimSpooler_SetPortMonitor(&monitor);
        m_printer = m_printers.Add(L"Relay Printer", L"RELAY:");
    }
    ~SpoolerRelayTest() override { SimSpooler_SetPortMonitor(nullptr); }

    // The relay's values that are still there.
    static int StoredRequests()
    {
        ORegistry registry;
        OStringArray names;
        return std::max(registry.EnumValues(OString("LOCAL:ZARP"), names), 0);
    }

    static std::string Body(const HttpResponse& response)
    {
        const ByteBuffer& body = response.GetBody();
        return std::string(reinterpret_cast<const char*>(body.data()), body.size());
    }

    TestPrinters m_printers;
    OString m_printer;
};

} // namespace

TEST_F(SpoolerRelayTest, PortsAnswerBecomesTheBodyAndTheRequestValueGoes)
{
    const std::string answer = std::string("TID7;\x01\x02", 7);
    FakePort::Reset(PortAnswer::Bytes, answer);

    const auto response = StartNetworkThroughSpooler(m_printer);

    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->GetStatus(), 200);
    EXPECT_EQ(Body(*response), answer);
    const OStringArray& headers = response->GetHeaderLines();
    EXPECT_NE(std::find(headers.begin(), headers.end(), OString("Content-Length: 7")),
              headers.end());
    // The port found the request in the value that its printer-data name points to.
    EXPECT_EQ(FakePort::requestSeen, "<network action='start'/>");
    const std::wstring prefix = std::wstring(L"ZARP:") + m_printer.GetWideText() + L",";
    ASSERT_EQ(FakePort::dataName.size(), prefix.size() + 16);
    EXPECT_EQ(FakePort::dataName.substr(0, prefix.size()), prefix);
    EXPECT_EQ(FakePort::dataName.find_first_not_of(L"0123456789ABCDEF", prefix.size()),
              std::wstring::npos);
    ORegistry registry;
    DWORD size = 0;
    DWORD type = 0;
    EXPECT_FALSE(registry.GetValueInfo(FakePort::RequestPath(), &size, &type));
}

TEST_F(SpoolerRelayTest, AnswersWithoutBytesAndFailuresOfThePort)
{
    struct Case
    {
        PortAnswer answer;
        bool response; // else none
    };
    const Case cases[] = {
        {PortAnswer::NoLength, true},
        {PortAnswer::NoSize, false},
        {PortAnswer::Fails, false},
    };
    for (const auto& [answer, expectResponse] : cases)
    {
        FakePort::Reset(answer);
        const auto response = StartNetworkThroughSpooler(m_printer);
        EXPECT_EQ(FakePort::asked, 1);
        EXPECT_EQ(response != nullptr, expectResponse) << static_cast<int>(answer);
        if (response)
        {
            EXPECT_EQ(response->GetStatus(), 200);
            EXPECT_TRUE(response->GetBody().empty());
        }
        EXPECT_EQ(StoredRequests(), 0) << static_cast<int>(answer);
    }
}

TEST_F(SpoolerRelayTest, PrinterThatCannotBeOpenedForAdministrationGivesNone)
{
    FakePort::Reset(PortAnswer::Bytes, "never");
    EXPECT_EQ(StartNetworkThroughSpooler(OString("No Such Printer")), nullptr);
    ASSERT_TRUE(SimSpooler_SetPrinterAccessDenied(m_printer.GetWideText(), TRUE));
    EXPECT_EQ(StartNetworkThroughSpooler(m_printer), nullptr);
    ASSERT_TRUE(SimSpooler_SetPrinterAccessDenied(m_printer.GetWideText(), FALSE));
    EXPECT_EQ(FakePort::asked, 0);
    EXPECT_EQ(StoredRequests(), 0);
}

TEST(SpoolerRelayIds, RequestIdsOfThreadsAtOnceDiffer)
{
    // The high half comes from the thread and the process, the low half from the counter.
    LARGE_INTEGER before{};
    LARGE_INTEGER after{};
    ::QueryPerformanceCounter(&before);
    const uint64_t first = MakeRequestId();
    const uint64_t second = MakeRequestId();
    ::QueryPerformanceCounter(&after);
    uint64_t other = 0;
    std::thread([&] { other = MakeRequestId(); }).join();

    if (before.HighPart == after.HighPart)
    {
        EXPECT_EQ(first >> 32, second >> 32);
        EXPECT_GE(static_cast<uint32_t>(first), before.LowPart);
        EXPECT_LE(static_cast<uint32_t>(first), static_cast<uint32_t>(second));
        EXPECT_LE(static_cast<uint32_t>(second), after.LowPart);
    }
    EXPECT_NE(other >> 32, first >> 32);
}
