// ZARP requests that reach a port outside its print stream: inline and stored printer-data
// requests, "Monitoring Enabled", and what the request ids may name in the registry.
#include "core/registry/ORegistry.h"
#include "portmon/PortContext.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr DWORD Untouched = 0xDEADBEEF;

class PortZarpRequests : public ::testing::Test
{
protected:
    void TearDown() override
    {
        ORegistry registry;
        for (const auto& path : m_stored)
            registry.Delete(path, false);
    }

    // A request as the spooler's relay leaves it: the element text, no terminator.
    OString Store(const std::string& id, const std::string& request)
    {
        OString path = OString("LOCAL:ZARP/") + id.c_str();
        m_stored.push_back(path);
        ORegistry registry;
        EXPECT_EQ(
            registry.SetValue(path, request.data(), static_cast<DWORD>(request.size()), REG_BINARY),
            static_cast<int>(request.size()));
        return path;
    }

    std::string StoredBytes(const OString& path)
    {
        ORegistry registry;
        char buffer[256] = {};
        const int read = registry.QueryValue(path, buffer, sizeof buffer);
        return read > 0 ? std::string(buffer, static_cast<size_t>(read)) : std::string();
    }

    std::string UniqueId(const char* tag)
    {
        return std::string(tag) + std::to_string(::GetCurrentProcessId()) + "-" +
               std::to_string(::GetTickCount64());
    }

    std::shared_ptr<PortContext> m_port = std::make_shared<PortContext>(L"ZARPTEST:");
    std::vector<OString> m_stored;
};

struct Reply
{
    bool ok;
    DWORD returned;
    DWORD error;
    std::string bytes;
};

Reply Ask(PortContext& port, const std::string& name, DWORD outSize)
{
    std::vector<char> out(outSize + 1, '\x7F');
    DWORD returned = Untouched;
    ::SetLastError(0);
    const bool ok = port.GetPrinterDataFromPort(name.c_str(), out.data(), outSize, &returned);
    const DWORD error = ::GetLastError();
    const size_t shown = ok ? std::min<size_t>(returned, outSize) : outSize;
    return {ok, returned, error, std::string(out.data(), shown)};
}

// Fails as the spooler expects of a buffer that is too small: the size it needs, error 122, and
// nothing copied.
void ExpectTooSmall(const Reply& reply, DWORD needed, DWORD outSize)
{
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.returned, needed);
    EXPECT_EQ(reply.error, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(reply.bytes, std::string(outSize, '\x7F'));
}

TEST_F(PortZarpRequests, InlineRequestAnswersWhenTheBufferHoldsTheAnswer)
{
    const std::string request = "<encode out='base64'>abc</encode>";
    const Reply fits = Ask(*m_port, request, 4);
    EXPECT_TRUE(fits.ok);
    EXPECT_EQ(fits.returned, 4u);
    EXPECT_EQ(fits.bytes, "YWJj");

    ExpectTooSmall(Ask(*m_port, request, 3), 4, 3);

    // The root tag of the request only sets the root again; an element left open says nothing.
    EXPECT_EQ(Ask(*m_port, "<zarp>" + request, 8).bytes, "YWJj");
    const Reply open = Ask(*m_port, "<encode out='base64'>abc", 8);
    EXPECT_TRUE(open.ok);
    EXPECT_EQ(open.returned, 0u);
}

TEST_F(PortZarpRequests, OtherNamesAndMonitoringEnabled)
{
    struct Case
    {
        const char* name;
        DWORD outSize;
        bool ok;
        DWORD returned;
        const char* bytes;
    };
    const Case cases[] = {
        {"Monitoring Enabled", 1, true, 1, "\x01"},
        {"Monitoring Enabled2", 4, true, 1, "\x01"},
        {"Monitoring", 4, false, Untouched, "\x7F\x7F\x7F\x7F"},
        {"XZARP:p,1", 4, false, Untouched, "\x7F\x7F\x7F\x7F"},
        {"ZARP:p", 4, false, 0, "\x7F\x7F\x7F\x7F"},
        {"", 4, false, Untouched, "\x7F\x7F\x7F\x7F"},
    };
    for (const auto& [name, outSize, ok, returned, bytes] : cases)
    {
        const Reply reply = Ask(*m_port, name, outSize);
        EXPECT_EQ(reply.ok, ok) << name;
        EXPECT_EQ(reply.returned, returned) << name;
        EXPECT_EQ(reply.bytes, bytes) << name;
    }
    ExpectTooSmall(Ask(*m_port, "Monitoring Enabled", 0), 1, 0);
    DWORD returned = Untouched;
    EXPECT_FALSE(m_port->GetPrinterDataFromPort(nullptr, nullptr, 0, &returned));
    EXPECT_EQ(returned, Untouched);
}

TEST_F(PortZarpRequests, StoredRequestIsReplacedByItsAnswer)
{
    const std::string id = UniqueId("00000000075BCD15-");
    const OString path = Store(id, "<encode out='base64'>abc</encode>");

    const Reply reply = Ask(*m_port, "ZARP:Office Printer," + id, 4);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.returned, 4u);
    EXPECT_EQ(reply.bytes, std::string("\x04\0\0\0", 4)); // the answer's length
    EXPECT_EQ(StoredBytes(path), "YWJj");
    EXPECT_EQ(std::string(m_port->GetPrinterName().GetNarrowText()), "Office Printer");

    // The first ',' ends the printer name; the id may hold more.
    const std::string commaId = UniqueId("b,c-");
    const OString commaPath = Store(commaId, "<encode in='base64'>YWJj</encode>");
    EXPECT_TRUE(Ask(*m_port, "ZARP:a," + commaId, 4).ok);
    EXPECT_EQ(StoredBytes(commaPath), "abc");
    EXPECT_EQ(std::string(m_port->GetPrinterName().GetNarrowText()), "a");
}

TEST_F(PortZarpRequests, StoredRequestFailures)
{
    const std::string id = UniqueId("small-");
    const OString path = Store(id, "<encode out='base64'>abc</encode>");
    // The request has run and its answer waits in the registry, as with a buffer that fits.
    ExpectTooSmall(Ask(*m_port, "ZARP:p," + id, 3), 4, 3);
    EXPECT_EQ(StoredBytes(path), "YWJj");

    // An empty answer, a missing value and an empty printer name fail without a count.
    const std::string silentId = UniqueId("silent-");
    Store(silentId, "<encode></encode>");
    const std::string names[] = {"ZARP:p," + silentId, "ZARP:p," + UniqueId("missing-"),
                                 "ZARP:," + id};
    for (const std::string& name : names)
    {
        const Reply reply = Ask(*m_port, name, 4);
        EXPECT_FALSE(reply.ok) << name;
        EXPECT_EQ(reply.returned, Untouched) << name;
    }
}

TEST_F(PortZarpRequests, RequestIdStaysOneNameUnderTheRequestKey)
{
    // A request planted one key further down must not be reached, run or overwritten.
    const std::string below = UniqueId("below-");
    const std::string planted = "<encode out='base64'>abc</encode>";
    const OString plantedPath = Store(below + "/x", planted);
    const std::string ids[] = {below + "/x", below + "\\x", "../" + below + "/x", "a:b", ""};
    for (const std::string& id : ids)
    {
        const Reply reply = Ask(*m_port, "ZARP:p," + id, 4);
        EXPECT_FALSE(reply.ok) << id;
        EXPECT_EQ(StoredBytes(plantedPath), planted) << id;
    }
    ORegistry registry;
    registry.Delete(OString("LOCAL:ZARP/") + below.c_str(), true);
}

} // namespace
