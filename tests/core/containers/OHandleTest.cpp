#include "core/containers/OHandle.h"
#include "core/log/EventLogFixture.h"
#include "core/log/EventLogLevel.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{

// Stand-ins for the two classes that the web interface hands out; the names are what matter.
class WebServerHandler
{
public:
    OHandle<uint64_t, WebServerHandler> handle;
};

class ResponseContainer
{
public:
    OHandle<uint64_t, ResponseContainer> handle;
};

class OHandleTest : public testsupport::EventLogTest
{
protected:
    OHandleTest()
        : log(MakeOEventLog(NewSourceName().c_str()))
    {
    }

    // The handle errors and warnings, as the event log receives them.
    std::vector<testsupport::RecordingOutlet::Event> HandleEvents()
    {
        std::vector<testsupport::RecordingOutlet::Event> events;
        for (auto& event : outlet.Events())
            if (event.text.find(L"OHandle<") != std::wstring::npos ||
                event.text.find(L"invalid handle") != std::wstring::npos)
                events.push_back(std::move(event));
        return events;
    }

    std::vector<std::wstring> HandleLines()
    {
        std::vector<std::wstring> lines;
        for (const auto& event : HandleEvents())
            lines.push_back(event.text);
        return lines;
    }

    std::shared_ptr<OEventLog> log;
};

TEST_F(OHandleTest, TypeNamesAreTheBareClassNames)
{
    EXPECT_EQ((OHandle<uint64_t, WebServerHandler>::GetTypeName()), L"WebServerHandler");
    EXPECT_EQ((OHandle<uint64_t, ResponseContainer>::GetTypeName()), L"ResponseContainer");
}

TEST_F(OHandleTest, CreateRegistersOnceAndTheObjectLeavesTheTableWithIt)
{
    uint64_t id = 0;
    {
        WebServerHandler handler;
        handler.handle.Create(log, &handler);
        id = handler.handle.GetId();
        handler.handle.Create(log, nullptr);
        EXPECT_EQ(handler.handle.GetId(), id);
        EXPECT_EQ((OHandle<uint64_t, WebServerHandler>::GetPointer(log, id)), &handler);
        EXPECT_EQ(OHandleTable::Instance()->GetTypeName(id), L"WebServerHandler");
    }
    EXPECT_EQ(OHandleTable::Instance()->GetPointer(id), nullptr);
    EXPECT_THAT(HandleLines(), IsEmpty());
}

TEST_F(OHandleTest, ANullHandleLogsTheNullError)
{
    EXPECT_EQ((OHandle<uint64_t, WebServerHandler>::GetPointer(log, 0)), nullptr);
    EXPECT_THAT(HandleLines(), ElementsAre(L"OHandle<unsigned __int64,class WebServerHandler>::"
                                           L"GetPointer: Attempt to dereference a null QLHANDLE"));
    EXPECT_EQ(HandleEvents().at(0).type, EVENTLOG_ERROR_TYPE);
}

TEST_F(OHandleTest, ALogWithoutTheErrorLevelLogsNothing)
{
    const std::wstring source = NewSourceName();
    SetMask(source, EventLogLevel::Warning);
    const auto quiet = MakeOEventLog(source.c_str());
    EXPECT_EQ((OHandle<uint64_t, WebServerHandler>::GetPointer(quiet, 0)), nullptr);
    EXPECT_THAT(HandleLines(), IsEmpty());
}

TEST_F(OHandleTest, AHandleOfAnotherTypeLogsBothTypes)
{
    ResponseContainer response;
    response.handle.Create(log, &response);
    const uint64_t id = response.handle.GetId();
    EXPECT_EQ((OHandle<uint64_t, WebServerHandler>::GetPointer(log, id)), nullptr);
    const std::wstring expected =
        L"OHandle<unsigned __int64,class WebServerHandler>::GetPointer: Attempt to dereference "
        L"a handle of the wrong type. \nExpected Type: \"WebServerHandler\" \nActual Type: "
        L"\"ResponseContainer\" handle value 0x:" +
        std::wstring(OString::HexFromUInt64(id).GetWideText());
    EXPECT_THAT(HandleLines(), ElementsAre(expected));
}

TEST_F(OHandleTest, AnUnregisteredHandleLogsTheInvalidError)
{
    uint64_t id = 0;
    {
        ResponseContainer response;
        response.handle.Create(log, &response);
        id = response.handle.GetId();
    }
    EXPECT_EQ((OHandle<uint64_t, ResponseContainer>::GetPointer(log, id)), nullptr);
    EXPECT_EQ((OHandle<uint64_t, ResponseContainer>::GetPointer(nullptr, id)), nullptr);
    const std::wstring expected =
        L"OHandle<unsigned __int64,class ResponseContainer>::GetPointer: Attempt to dereference "
        L"an invalid handle. Handle value 0x:" +
        std::wstring(OString::HexFromUInt64(id).GetWideText());
    EXPECT_THAT(HandleLines(), ElementsAre(expected));
    EXPECT_EQ(OString::HexFromUInt64(id).GetLength(), 16);
}

TEST_F(OHandleTest, AHandleUnregisteredBehindItsBackIsAWarningWhenTheObjectGoes)
{
    {
        WebServerHandler handler;
        handler.handle.Create(log, &handler);
        OHandleTable::Instance()->Unregister(handler.handle.GetId());
    }
    EXPECT_THAT(HandleLines(), ElementsAre(L"Attempted to delete an invalid handle"));
    EXPECT_EQ(HandleEvents().at(0).type, EVENTLOG_WARNING_TYPE);
}

} // namespace
