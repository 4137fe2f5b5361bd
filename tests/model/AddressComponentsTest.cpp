/*
 * Tests the helpers that split a strictly parsed address into query items and path segments, and
 * the percent-decoding they use. Each query item pairs a decoded name with an optional decoded
 * value. An item without '=' has no value, while a bare "=" gives an empty name and an empty
 * value.
 */
#include "model/AddressComponents.h"

#include "model/StrictAddress.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace tovrin;

namespace {

using Items = std::vector<AddressQueryItem>;
using Segments = std::vector<std::string>;

// The query items and path segments of each address, read from its raw text. The shapes around
// an empty query before a fragment are the ones Boost.URL 1.81's own views miscount.
TEST(AddressComponents, QueryItemsAndPathSegmentsAreReadFromTheRawText)
{
    struct Case {
        const char* text;
        Items items;
        Segments segments;
    };
    const std::optional<std::string> none;
    const Case cases[] = {
        {"zentrovia://sync?#x", {{"", none}}, {}},
        {"zentrovia://sync?#", {{"", none}}, {}},
        {"x:?#", {{"", none}}, {}},
        {"x:a?#/", {{"", none}}, {"a"}},
        {"x:?&#", {{"", none}, {"", none}}, {}},
        {"x:?=#", {{"", ""}}, {}},
        {"zentrovia://sync?", {{"", none}}, {}},
        {"zentrovia://sync", {}, {}},
        {"zentrovia://sync#?a=b", {}, {}},
        {"x://h?type=a+b%20c&flag&=v&k=%3D%26", {{"type", "a+b c"}, {"flag", none}, {"", "v"}, {"k", "=&"}}, {}},
        {"x://h?a=b=c&&", {{"a", "b=c"}, {"", none}, {"", none}}, {}},
        {"x://h/", {}, {}},
        {"x://h//", {}, {"", ""}},
        {"x://h/a/b/", {}, {"a", "b", ""}},
        {"x://h/a%2Fb/c%20d", {}, {"a/b", "c d"}},
        {"x:a/b#c", {}, {"a", "b"}},
        {"/a", {}, {"a"}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto address = parseStrictAddress(c.text);
        // Every text must parse, even the empty one, before its parts are compared.
        ASSERT_TRUE(address);
        EXPECT_EQ(addressQueryItems(*address), c.items);
        EXPECT_EQ(addressPathSegments(*address), c.segments);
    }
}

TEST(AddressComponents, PercentDecodingTakesOnlyWholeEscapes)
{
    // Only a '%' followed by two hex digits, in either case, is decoded; "%e6%be%84" becomes three
    // raw bytes. Incomplete or non-hex escapes stay as written, and %00 gives a single NUL byte.
    EXPECT_EQ(percentDecoded("%41%62%2b+%e6%be%84"), "Ab++\xe6\xbe\x84");
    EXPECT_EQ(percentDecoded("%"), "%");
    EXPECT_EQ(percentDecoded("a%4"), "a%4");
    EXPECT_EQ(percentDecoded("%zz%4g"), "%zz%4g");
    EXPECT_EQ(percentDecoded("%00"), std::string(1, '\0'));
}

} // namespace
