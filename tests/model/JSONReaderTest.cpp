/*
 * Tests JSONReader, which must wrap a JSON object and reads its members by key through typed
 * getters in required and optional forms. Required getters throw DecodingError when a member is
 * missing or null. Optional getters return absent for a missing or null member, but still throw
 * when a present member has the wrong kind. Integer reads accept whole doubles and refuse values
 * outside the int64 range.
 */
#include "model/JSONReader.h"

#include <gtest/gtest.h>

using namespace tovrin;

namespace {

TEST(JSONReader, RequiredOptionalAndWrongTypes)
{
    // Each member holds one JSON kind, with null under "n", so each getter can be tried on a value
    // it accepts and on values it refuses.
    const auto value = JSONValue::parse(R"({"s":"t","i":3,"w":4.0,"f":4.5,"b":true,"o":{},"a":[],"n":null})");
    const JSONReader reader(value);

    EXPECT_EQ(reader.requiredString("s"), "t");
    EXPECT_EQ(reader.requiredInt("i"), 3);
    EXPECT_EQ(reader.requiredInt("w"), 4); // a whole number reads as an integer
    EXPECT_EQ(reader.requiredDouble("i"), 3.0);
    EXPECT_EQ(reader.requiredDouble("f"), 4.5);
    EXPECT_TRUE(reader.requiredBool("b"));
    EXPECT_TRUE(reader.requiredObject("o").empty());
    EXPECT_TRUE(reader.requiredArray("a").empty());

    EXPECT_FALSE(reader.optionalString("n"));
    EXPECT_FALSE(reader.optionalString("missing"));
    EXPECT_EQ(reader.optionalObject("n"), nullptr);
    EXPECT_FALSE(reader.optionalValue("n"));
    EXPECT_TRUE(reader.contains("n"));
    EXPECT_FALSE(reader.contains("missing"));

    EXPECT_THROW(reader.requiredString("n"), DecodingError);
    EXPECT_THROW(reader.requiredString("missing"), DecodingError);
    EXPECT_THROW(reader.requiredValue("n"), DecodingError);
    EXPECT_THROW(reader.optionalString("i"), DecodingError);
    // 4.5 is not whole, so unlike 4.0 under "w" it cannot be read as an integer.
    EXPECT_THROW(reader.optionalInt("f"), DecodingError);
    EXPECT_THROW(reader.optionalInt("s"), DecodingError);
    EXPECT_THROW(reader.optionalInt("b"), DecodingError);
    EXPECT_THROW(reader.optionalBool("i"), DecodingError);
    EXPECT_THROW(reader.optionalDouble("s"), DecodingError);
    EXPECT_THROW(reader.optionalObject("a"), DecodingError);
    EXPECT_THROW(reader.optionalArray("o"), DecodingError);
}

TEST(JSONReader, RefusesNonObjects)
{
    // The last case is a string whose text looks like an object, which still counts as a string.
    for (const char* text : {"[]", "null", "1", "\"{}\""}) {
        EXPECT_THROW(JSONReader(JSONValue::parse(text)), DecodingError) << text;
    }
}

TEST(JSONReader, IntegersOutsideTheRangeFail)
{
    // 9223372036854775808 is one past the int64 maximum, while its negation is exactly the minimum
    // and so still fits.
    const auto value = JSONValue::parse(R"({"big":9223372036854775808,"min":-9223372036854775808})");
    const JSONReader reader(value);
    EXPECT_THROW(reader.requiredInt("big"), DecodingError);
    EXPECT_EQ(reader.requiredInt("min"), std::numeric_limits<std::int64_t>::min());
}

} // namespace
