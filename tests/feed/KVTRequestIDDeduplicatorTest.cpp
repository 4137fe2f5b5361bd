#include "feed/KVTRequestIDDeduplicator.h"

#include <gtest/gtest.h>

#include <string>

namespace tovrin {
namespace {

TEST(KVTRequestIDDeduplicatorTest, RemembersTheLastSixtyFourNewIDs)
{
    KVTRequestIDDeduplicator ids(64);
    for (int i = 0; i < 64; ++i) {
        EXPECT_TRUE(ids.insert("id-" + std::to_string(i)));
    }
    // A repeat changes nothing: "id-0" stays the oldest.
    EXPECT_FALSE(ids.insert("id-0"));
    EXPECT_EQ(ids.ordered().front(), "id-0");
    EXPECT_EQ(ids.ordered().size(), 64u);

    // The 65th new id evicts the oldest one only.
    EXPECT_TRUE(ids.insert("id-64"));
    EXPECT_EQ(ids.ordered().size(), 64u);
    EXPECT_FALSE(ids.contains("id-0"));
    EXPECT_TRUE(ids.contains("id-1"));
    EXPECT_FALSE(ids.insert("id-1"));
    // The evicted id is new again, and now evicts "id-1".
    EXPECT_TRUE(ids.insert("id-0"));
    EXPECT_FALSE(ids.contains("id-1"));
    EXPECT_EQ(ids.ordered().back(), "id-0");
}

} // namespace
} // namespace tovrin
