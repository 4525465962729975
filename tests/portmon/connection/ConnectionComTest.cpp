#include "ConnectionPrinterFixture.h"
#include "portmon/connection/ConnectionSettings.h"
#include "portmon/connection/Connection_COM.h"

#include <gmock/gmock.h>

#include <thread>

namespace
{

using connectiontest::Host;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ConnectionComTest : public connectiontest::ConnectionPrinterTest
{
protected:
    void SetUp() override
    {
        ConnectionPrinterTest::SetUp();
        m_connection.SetOwner(&m_owner);
    }

    // A document whose end the port decided to put off.
    void EndDocDelayed(DWORD period)
    {
        SetBool(ConnectionSetting::BluetoothDelayedClose, true);
        SetDword(ConnectionSetting::BluetoothDelayedClosePeriod, period);
        ASSERT_TRUE(m_connection.ReadDelayedCloseSetting());
        m_connection.SetDelayedClose(true);
        ASSERT_TRUE(m_connection.EndDoc());
    }

    Connection_COM m_connection;
};

constexpr DWORD kWaitMs = 10000;

// A host whose end of document is under way until the test lets it finish (or gives up, so that
// a failed test still ends).
struct HeldEndDoc
{
    static BOOL WINAPI EndDocPort(HANDLE /*port*/)
    {
        ::SetEvent(Entered().get());
        ::WaitForSingleObject(Finish().get(), kWaitMs);
        Host().Note("EndDoc");
        return TRUE;
    }
    static UniqueKernelHandle& Entered()
    {
        static UniqueKernelHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        return event;
    }
    static UniqueKernelHandle& Finish()
    {
        static UniqueKernelHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        return event;
    }
};

TEST_F(ConnectionComTest, EndsTheHostDocumentAtOnceWithoutDelayOrWithPeriodZero)
{
    EXPECT_FALSE(m_connection.ReadDelayedCloseSetting());
    ASSERT_TRUE(m_connection.EndDoc());
    EXPECT_THAT(Host().Calls(), ElementsAre("EndDoc"));

    connectiontest::ResetHost();
    EndDocDelayed(0);
    EXPECT_THAT(Host().Calls(), ElementsAre("EndDoc"));
}

TEST_F(ConnectionComTest, NextDocumentStartsOnlyAfterThePutOffEndHasRun)
{
    EndDocDelayed(400);
    EXPECT_THAT(Host().Calls(), IsEmpty());
    ASSERT_TRUE(m_connection.StartDoc(2, 1, nullptr));
    EXPECT_THAT(Host().Calls(), ElementsAre("EndDoc", "StartDoc"));
}

TEST_F(ConnectionComTest, AbortEndsThePutOffDocumentAtOnce)
{
    EndDocDelayed(600000);
    m_connection.Abort();
    EXPECT_THAT(Host().Calls(), ElementsAre("EndDoc"));
}

TEST_F(ConnectionComTest, SwitchingTheDelayOffLeavesTheHostDocumentOpen)
{
    EndDocDelayed(600000);
    m_connection.SetDelayedClose(false);
    // The next start waits for the close thread, which was cancelled and ended nothing.
    ASSERT_TRUE(m_connection.StartDoc(3, 1, nullptr));
    EXPECT_THAT(Host().Calls(), ElementsAre("StartDoc"));
}

TEST_F(ConnectionComTest, SwitchingTheDelayOffWaitsForAnEndAlreadyUnderWay)
{
    ::ResetEvent(HeldEndDoc::Entered().get());
    ::ResetEvent(HeldEndDoc::Finish().get());
    m_owner.host.endDocPort = &HeldEndDoc::EndDocPort;
    EndDocDelayed(1);
    ASSERT_EQ(::WaitForSingleObject(HeldEndDoc::Entered().get(), kWaitMs), WAIT_OBJECT_0);

    // The end finishes a little later, so that a port close that did not wait for it would
    // close the host's port first.
    std::thread finish([] {
        ::Sleep(100);
        ::SetEvent(HeldEndDoc::Finish().get());
    });
    m_connection.SetDelayedClose(false);
    Host().Note("ClosePort");
    finish.join();
    EXPECT_THAT(Host().Calls(), ElementsAre("EndDoc", "ClosePort"));
}

TEST_F(ConnectionComTest, PeriodIsKeptForFiveSecondsAfterItWasRead)
{
    connectiontest::ManualTicks ticks;
    const Clock::Override useTicks(ticks);
    EndDocDelayed(600000);
    m_connection.Abort();
    EXPECT_THAT(Host().Calls(), ElementsAre("EndDoc"));

    // Within five seconds the kept period holds: the next end is put off again.
    SetDword(ConnectionSetting::BluetoothDelayedClosePeriod, 0);
    ticks.now += 4999;
    connectiontest::ResetHost();
    ASSERT_TRUE(m_connection.EndDoc());
    EXPECT_THAT(Host().Calls(), IsEmpty());
    m_connection.Abort();
    EXPECT_THAT(Host().Calls(), ElementsAre("EndDoc"));

    // After them the new period of 0 ends the document at once.
    ticks.now += 1;
    connectiontest::ResetHost();
    ASSERT_TRUE(m_connection.EndDoc());
    EXPECT_THAT(Host().Calls(), ElementsAre("EndDoc"));
}

} // namespace
