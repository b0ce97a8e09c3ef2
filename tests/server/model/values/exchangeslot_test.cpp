/*
 * Checks what is left behind when a slot is emptied by Reset, by its destructor or by a refused
 * Start: no queued request, and no call to the event for a request already sent. The tests share
 * one connection, one string buffer standing for the line and one counting event, and they move
 * the connection by hand with Pump and OnTick.
 */
#include "server/model/values/exchangeslot.h"

#include <gtest/gtest.h>

#include <sstream>

#include "server/link/core/netexception.h"
#include "server/link/net/connection.h"

namespace {

struct CountingEvent : Event {
    void Invoke() override { ++calls; }
    int calls = 0;
};

// A connection with no manager: nothing goes out until the test pumps it into a string buffer.
class ExchangeSlotTest : public ::testing::Test {
protected:
    ByteStream Request(std::size_t size) const
    {
        ByteStream bytes;
        for (std::size_t i = 0; i < size; ++i)
            bytes.AppendByte(0x23);
        return bytes;
    }

    // Times out whatever is in flight until the connection stops.
    void TimeOutAll()
    {
        // The bound of eight passes ends the loop even if the connection keeps running.
        for (int i = 0; i < 8 && connection.IsRunning(); ++i)
            connection.OnTick(static_cast<std::uint16_t>(Connection::DefaultTimeOut));
    }

    Connection connection;
    std::stringbuf line;
    CountingEvent done;
};

TEST_F(ExchangeSlotTest, ResetWithdrawsAQueuedExchange)
{
    ExchangeSlot slot;
    slot.Start(&connection, Request(4), &done, false);
    ASSERT_TRUE(slot.IsBusy());
    ASSERT_EQ(connection.GetQueuedCount(), 1u);
    slot.Reset();
    EXPECT_FALSE(slot.IsBusy());
    EXPECT_EQ(connection.GetQueuedCount(), 0u);
    // Pump reports false because the request was withdrawn before its bytes were written.
    EXPECT_FALSE(connection.Pump(line));
    EXPECT_TRUE(line.str().empty());
}

TEST_F(ExchangeSlotTest, AnExchangeInFlightIsNeverCalledBackOnceTheSlotIsEmptied)
{
    {
        ExchangeSlot slot;
        slot.Start(&connection, Request(4), &done, false);
        ASSERT_TRUE(connection.Pump(line));
        ASSERT_EQ(connection.GetInFlightCount(), 1u);
    } // the destructor withdraws it
    TimeOutAll();
    EXPECT_EQ(done.calls, 0);
}

TEST_F(ExchangeSlotTest, ARefusedRequestLeavesTheSlotEmpty)
{
    ExchangeSlot slot;
    // One byte over the default maximum makes Start throw, and the slot must not keep the
    // connection it was given.
    EXPECT_THROW(slot.Start(&connection, Request(Connection::DefaultMaxMessage + 1), &done, false), NetException);
    EXPECT_FALSE(slot.IsBusy());
    EXPECT_EQ(slot.GetConnection(), nullptr);
    EXPECT_EQ(connection.GetQueuedCount(), 0u);
    EXPECT_EQ(done.calls, 0);
}

} // namespace
