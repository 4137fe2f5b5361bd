/*
 * Drives `ConnectRequestLedger` through an injected clock. A recorded id can be taken once, up to
 * and including thirty minutes after it was recorded, and not when the clock has gone back. Only
 * the eight newest ids are kept. Recording an id again restarts its time and makes it the newest.
 */
#include "app/ConnectRequestLedger.h"

#include <gtest/gtest.h>

#include <string>

namespace tovrin::test {
namespace {

using Clock = ConnectRequestLedger::Clock;

// Builds an id shaped like a UUID with `n` padded to twelve digits; 7 gives
// "00000000-0000-4000-8000-000000000007".
std::string requestID(int n)
{
    return "00000000-0000-4000-8000-" + std::string(12 - std::to_string(n).size(), '0') + std::to_string(n);
}

class ConnectRequestLedgerTest : public ::testing::Test {
protected:
    Clock::time_point now = Clock::time_point(std::chrono::hours(1000));
    // The ledger reads `now` through this lambda, so a test moves time just by changing `now`.
    ConnectRequestLedger ledger{[this] { return now; }};
};

TEST_F(ConnectRequestLedgerTest, AnIdIsTakenOnceWithinThirtyMinutes)
{
    struct Case {
        const char* name;
        Clock::duration age;
        bool taken;
    };
    const Case cases[] = {
        {"at once", Clock::duration::zero(), true},
        {"after 29 minutes", std::chrono::minutes(29), true},
        {"at exactly 30 minutes", std::chrono::minutes(30), true},
        {"after 30 minutes and a second", std::chrono::minutes(30) + std::chrono::seconds(1), false},
        {"a clock that went back", -std::chrono::seconds(1), false},
    };
    // Each case records a new id, while `now` keeps advancing across cases. Each age is measured
    // from the record just made.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = requestID(++n);
        ledger.record(id);
        now += c.age;
        EXPECT_EQ(ledger.take(id), c.taken);
        EXPECT_FALSE(ledger.take(id)) << "never twice";
    }
    EXPECT_FALSE(ledger.take(requestID(99))) << "never recorded";
    EXPECT_FALSE(ledger.take(""));
}

TEST_F(ConnectRequestLedgerTest, OnlyTheLastEightAreKept)
{
    for (int n = 1; n <= 10; ++n) {
        ledger.record(requestID(n));
    }
    EXPECT_EQ(ledger.size(), 8u);
    EXPECT_FALSE(ledger.take(requestID(1)));
    EXPECT_FALSE(ledger.take(requestID(2)));
    for (int n = 3; n <= 10; ++n) {
        EXPECT_TRUE(ledger.take(requestID(n))) << n;
    }
    EXPECT_EQ(ledger.size(), 0u);
}

TEST_F(ConnectRequestLedgerTest, RecordingAnIdAgainMakesItTheNewest)
{
    ledger.record(requestID(1));
    for (int n = 2; n <= 8; ++n) {
        ledger.record(requestID(n));
    }
    // Ids 1 to 8 were recorded at the start. Twenty minutes on, id 1 is renewed, and id 9 then
    // pushes out id 2, now the oldest. Twenty minutes later, id 1 is 20 minutes old and id 3 is
    // 40.
    now += std::chrono::minutes(20);
    ledger.record(requestID(1));
    ledger.record(requestID(9));
    EXPECT_EQ(ledger.size(), 8u);
    EXPECT_FALSE(ledger.take(requestID(2))) << "the oldest went, not the renewed one";
    now += std::chrono::minutes(20);
    EXPECT_TRUE(ledger.take(requestID(1))) << "its time starts again";
    EXPECT_FALSE(ledger.take(requestID(3))) << "recorded 40 minutes ago";
}

} // namespace
} // namespace tovrin::test
