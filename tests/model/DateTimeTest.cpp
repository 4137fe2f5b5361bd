#include "testsupport/BatchFixtures.h"

#include "model/DateTime.h"
#include "model/JSONReader.h"
#include "model/KVTBatchState.h"
#include "model/ZentroviaSessionState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ratio>
#include <string>
#include <type_traits>

using namespace tovrin;
using namespace tovrin::test;

namespace {

// The edges below are those of a clock that counts nanoseconds in a signed 64-bit integer.
static_assert(std::is_same_v<Date::rep, std::int64_t> && std::is_same_v<Date::period, std::nano>);

struct EdgeCase {
    const char* text;
    std::optional<std::string> reads; // the date written back, or none when the text is refused
};

TEST(DateTime, ReadsOnlyDatesTheClockHolds)
{
    const EdgeCase cases[] = {
        // The first and the last whole second the clock holds, and the seconds beyond them.
        {"1677-09-21T00:12:43Z", std::nullopt},
        {"1677-09-21T00:12:44Z", "1677-09-21T00:12:44Z"},
        {"2262-04-11T23:47:16Z", "2262-04-11T23:47:16Z"},
        {"2262-04-11T23:47:17Z", std::nullopt},
        // Years around the ends.
        {"1677-01-01T00:00:00Z", std::nullopt},
        {"1678-01-01T00:00:00Z", "1678-01-01T00:00:00Z"},
        {"2261-12-31T23:59:59Z", "2261-12-31T23:59:59Z"},
        {"2262-01-01T00:00:00Z", "2262-01-01T00:00:00Z"},
        {"2262-12-31T23:59:59Z", std::nullopt},
        {"2263-01-01T00:00:00Z", std::nullopt},
        {"2315-12-14T08:13:20Z", std::nullopt},
        {"9999-12-31T23:59:59Z", std::nullopt},
        {"0000-01-01T00:00:00Z", std::nullopt},
        // An offset moves the date across an end or back inside.
        {"2262-04-12T00:47:16+01:00", "2262-04-11T23:47:16Z"},
        {"2262-04-11T23:47:16-00:01", std::nullopt},
        {"1677-09-20T23:12:44-01:00", "1677-09-21T00:12:44Z"},
        {"1677-09-21T00:12:44+00:01", std::nullopt},
        {"0000-01-01T00:00:00-23:59", std::nullopt},
        {"9999-12-31T23:59:59+23:59", std::nullopt},
        // Leap seconds and fractions are no form the reader takes, at the ends neither.
        {"2016-12-31T23:59:60Z", std::nullopt},
        {"2262-04-11T23:59:60Z", std::nullopt},
        {"2262-04-11T23:47:16.5Z", std::nullopt},
        {"1677-09-21T00:12:43.5Z", std::nullopt},
    };
    for (const auto& [text, reads] : cases) {
        const auto date = parseInternetDateTime(text);
        ASSERT_EQ(date.has_value(), reads.has_value()) << text;
        if (date) {
            EXPECT_EQ(formatInternetDateTime(*date), *reads) << text;
            EXPECT_EQ(parseInternetDateTime(*reads), date) << text;
        }
    }
}

// What the clock's ends are written as reads back to a date within a second of them: the end
// of the range has a whole second after its fraction, its start only one after it.
TEST(DateTime, WritesTheClocksEndsAsSecondsItReadsBack)
{
    using std::chrono::seconds;
    struct End {
        Date date;
        const char* written;
    };
    const End ends[] = {
        {Date::max(), "2262-04-11T23:47:16Z"},
        {Date::min(), "1677-09-21T00:12:44Z"},
        {Date::min() + seconds(1), "1677-09-21T00:12:44Z"},
        {Date::min() + seconds(2), "1677-09-21T00:12:45Z"},
    };
    for (const auto& [date, written] : ends) {
        EXPECT_EQ(formatInternetDateTime(date), written);
        const auto read = parseInternetDateTime(written);
        ASSERT_TRUE(read) << written;
        EXPECT_EQ(wholeSeconds(date), *read) << written;
        EXPECT_LT(std::chrono::abs(*read - date), seconds(1)) << written;
    }
}

// A stored batch state or session whose date lies beyond the clock is a file that cannot be
// read, reported as the reader's own error.
TEST(DateTime, ARecordWithADateBeyondTheClockDoesNotDecode)
{
    ZentroviaSessionState session;
    session.sessionID = kSessionID;
    session.deviceID = kDeviceID;
    session.kvtBatchState = shownState();
    session.positionInBatch = 1;
    session.lastSyncedAt = syncTime();
    const JSONValue stored = session.encode();
    ASSERT_EQ(ZentroviaSessionState::decode(stored), session);

    for (const char* text : {"2315-12-14T08:13:20Z", "1600-01-01T00:00:00Z", "9999-12-31T23:59:59Z"}) {
        auto batch = *shownState().encode().asObject();
        batch["lastSyncedAt"] = text;
        EXPECT_FALSE(KVTBatchState::decode(batch)) << text;
        EXPECT_THROW(KVTBatchState::decodeOrThrow(batch), DecodingError) << text;

        auto inBatch = *stored.asObject();
        inBatch["kvtBatchState"] = batch;
        auto inSession = *stored.asObject();
        inSession["lastSyncedAt"] = text;
        for (const JSONValue& file : {JSONValue(inBatch), JSONValue(inSession)}) {
            EXPECT_FALSE(ZentroviaSessionState::decode(file)) << text;
            EXPECT_THROW(ZentroviaSessionState::decodeOrThrow(file), DecodingError) << text;
        }
    }
}

} // namespace
