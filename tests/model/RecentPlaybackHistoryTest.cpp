#include "model/RecentPlaybackHistory.h"

#include <gtest/gtest.h>

using namespace tovrin;

namespace {

std::vector<std::string> ids(const RecentPlaybackHistory& history)
{
    std::vector<std::string> out;
    for (const auto& entry : history.items) {
        out.push_back(entry.itemID);
    }
    return out;
}

RecentPlaybackHistory recording(std::initializer_list<const char*> itemIDs)
{
    RecentPlaybackHistory history;
    for (const char* id : itemIDs) {
        history.record(id, std::string("title ") + id, "ph", std::string("meaning ") + id);
    }
    return history;
}

using Ids = std::vector<std::string>;

TEST(RecentPlaybackHistory, OrderAndDistinctIds)
{
    struct Case {
        std::initializer_list<const char*> recorded;
        Ids expected;
    };
    const Case cases[] = {
        {{}, {}},
        {{"A", "B", "C"}, {"C", "B", "A"}},
        {{"A", "B", "A"}, {"A", "B"}},
        {{"A", "A"}, {"A"}},
        {{"1", "2", "3", "4", "5", "6", "7", "8", "9"}, {"9", "8", "7", "6", "5", "4", "3", "2"}},
        {{"1", "2", "3", "4", "5", "6", "7", "8", "1"}, {"1", "8", "7", "6", "5", "4", "3", "2"}},
        {{"1", "2", "3", "4", "5", "6", "7", "8", "4"}, {"4", "8", "7", "6", "5", "3", "2", "1"}},
        {{"a", "A", "", " a"}, {" a", "", "A", "a"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ids(recording(c.recorded)), c.expected);
    }
}

TEST(RecentPlaybackHistory, RepeatingTheNewestKeepsItsOldTexts)
{
    RecentPlaybackHistory history;
    history.record("A", "apple", "ˈæpl", "苹果");
    history.record("A", "apple!", "x", "苹果树");
    ASSERT_EQ(history.items.size(), 1u);
    EXPECT_EQ(history.items[0], (RecentPlaybackHistory::Entry{"A", "apple", "ˈæpl", "苹果"}));

    // An older entry of the id is replaced by the new texts.
    history.record("B", "banana", "", "");
    history.record("A", "apple!", "x", "苹果树");
    EXPECT_EQ(history.items[0], (RecentPlaybackHistory::Entry{"A", "apple!", "x", "苹果树"}));
}

TEST(RecentPlaybackHistory, Payload)
{
    EXPECT_EQ(RecentPlaybackHistory().payload(), JSONValue::parse(R"({"schema_version":2,"items":[]})"));

    RecentPlaybackHistory history;
    history.record("a0000000000000000000", "apple", "ˈæpl", "n. 苹果");
    history.record("b0000000000000000000", "", "", "");
    EXPECT_EQ(history.payload(), JSONValue::parse(R"({"schema_version":2,"items":[
        {"item_id":"b0000000000000000000","title":"","phonetic":"","meaning":""},
        {"item_id":"a0000000000000000000","title":"apple","phonetic":"ˈæpl","meaning":"n. 苹果"}]})"));
}

} // namespace
