/*
 * Tests JSONValue, a JSON tree that keeps integers apart from other numbers, through parsing,
 * writing, its lenient accessors and equality. Parsed text is checked for its kind and payload.
 * Written text is compared byte for byte with the nlohmann library's writer, fed the same tree
 * after libraryTree rebuilds it in the library's types. stringValue and intValue are checked as
 * conversions that also accept other kinds, and equality is checked on key order, integer against
 * double, signed zero, NaN and canonically equivalent strings.
 */
#include "model/JSONValue.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using tovrin::JSONParseError;
using tovrin::JSONValue;
using Kind = JSONValue::Kind;

namespace {

// The int64 bounds mark where parsing stops giving Kind::integer and gives Kind::number.
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

TEST(JSONValueDecode, EachTextGivesItsCase)
{
    struct Case {
        const char* text;
        Kind kind;
    };
    // A literal whole number stays Kind::integer while it fits int64: 9223372036854775807 fits,
    // 9223372036854775808 is one past it and becomes a number, and so do a value below the minimum
    // and 18446744073709551616, one past the uint64 maximum.
    const Case cases[] = {
        {"1", Kind::integer},
        {"-1", Kind::integer},
        {"1.5", Kind::number},
        {"true", Kind::boolean},
        {"false", Kind::boolean},
        {"\"1\"", Kind::string},
        {"null", Kind::null},
        {"{}", Kind::object},
        {"[]", Kind::array},
        {"9223372036854775807", Kind::integer},
        {"-9223372036854775808", Kind::integer},
        {"9223372036854775808", Kind::number},
        {"-9223372036854775809", Kind::number},
        {"18446744073709551616", Kind::number},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JSONValue::parse(c.text).kind(), c.kind) << c.text;
    }
    EXPECT_EQ(JSONValue::parse("9223372036854775807").asInteger(), int64Max);
    EXPECT_EQ(JSONValue::parse("true"), JSONValue(true));
    // Equality compares the kind as well, so integer 1 is not boolean true.
    EXPECT_NE(JSONValue::parse("1"), JSONValue(true));
}

TEST(JSONValueDecode, NestedTreesKeepEveryMember)
{
    const auto value = JSONValue::parse(R"({"a":[1,2.5,"x",null,{"b":false}],"c":{}})");
    const auto* object = value.objectValue();
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->size(), 2u);
    // find is dereferenced without a check because the text just parsed has the key "a".
    const auto* array = value.find("a")->asArray();
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->size(), 5u);
    EXPECT_EQ((*array)[0], JSONValue(1));
    EXPECT_EQ((*array)[1], JSONValue(2.5));
    EXPECT_EQ((*array)[2], JSONValue("x"));
    EXPECT_TRUE((*array)[3].isNull());
    EXPECT_EQ(*(*array)[4].find("b"), JSONValue(false));
    EXPECT_TRUE(value.find("c")->objectValue()->empty());
}

TEST(JSONValueDecode, RefusesWhatIsNotOneJSONValue)
{
    // maxParseDepth + 1 opening brackets nest one array too deep, and the matching closing
    // brackets keep the text well formed, so only the depth limit can refuse it.
    const std::string deep
        = std::string(JSONValue::maxParseDepth + 1, '[') + std::string(JSONValue::maxParseDepth + 1, ']');
    // Each text fails for one reason: empty, unclosed, trailing comma, cut literal, two values,
    // trailing text, single quotes, invalid UTF-8 bytes in a string, a NaN literal, a number
    // beyond double range, too deep a nesting, and a NUL byte inside a string, whose length of 5
    // has to be given explicitly.
    const std::string cases[] = {
        "",
        "{",
        "[1,]",
        "tru",
        "1 2",
        "{\"a\":1} x",
        "'a'",
        "\"\xff\"",
        "\"\xc3\"",
        "NaN",
        "1e400",
        deep,
        std::string("\"a\0b\"", 5),
    };
    for (const auto& text : cases) {
        EXPECT_THROW(JSONValue::parse(text), JSONParseError) << text;
        // tryParse reports each of these failures as an empty optional instead of throwing.
        EXPECT_FALSE(JSONValue::tryParse(text).has_value()) << text;
    }
    // Exactly maxParseDepth levels is the deepest nesting that still parses.
    const std::string deepestAllowed
        = std::string(JSONValue::maxParseDepth, '[') + std::string(JSONValue::maxParseDepth, ']');
    EXPECT_NO_THROW(JSONValue::parse(deepestAllowed));
}

TEST(JSONValueDecode, RepeatedKeyKeepsTheLastValue)
{
    // A repeated key does not fail the parse: the later member replaces the earlier one.
    EXPECT_EQ(*JSONValue::parse(R"({"a":1,"a":2})").find("a"), JSONValue(2));
}

TEST(JSONValueEncode, RoundTripsEveryCase)
{
    // One member of each kind, with escapes and non-ASCII text in the string and the int64
    // minimum, so both writers must produce text that parses back to an equal tree.
    const JSONValue value = JSONValue::Object{
        {"s", "文字 \"quoted\"\n"},
        {"i", int64Min},
        {"n", 0.1},
        {"big", JSONValue::number(1e300)},
        {"b", true},
        {"z", nullptr},
        {"a", JSONValue::Array{1, "two", JSONValue::Object{}}},
    };
    EXPECT_EQ(JSONValue::parse(value.dump()), value);
    EXPECT_EQ(JSONValue::parse(value.dumpPretty()), value);
    // The int64 maximum must be written as plain digits that parse back as an integer, not as a
    // double.
    EXPECT_EQ(JSONValue::parse(JSONValue(int64Max).dump()).kind(), Kind::integer);
}

// The JSON library's tree of a value, to write it with the library's own writer.
nlohmann::json libraryTree(const JSONValue& value)
{
    // Each kind maps to the library's matching type. Null leaves the switch and reaches the
    // nullptr return, which the library writes as null.
    switch (value.kind()) {
    case Kind::object: {
        // An nlohmann::json object keeps its keys sorted, so the library's text lists keys in
        // sorted order, which JSONValue's writers must also do.
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [key, member] : *value.asObject()) {
            out[key] = libraryTree(member);
        }
        return out;
    }
    case Kind::array: {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& element : *value.asArray()) {
            out.push_back(libraryTree(element));
        }
        return out;
    }
    case Kind::string:
        return *value.asString();
    case Kind::integer:
        return *value.asInteger();
    case Kind::number:
        return *value.asNumber();
    case Kind::boolean:
        return *value.asBool();
    case Kind::null:
        break;
    }
    return nullptr;
}

// The files and request bodies keep the bytes the JSON library wrote for them: compact, and
// pretty-printed with two spaces and sorted keys, invalid UTF-8 replaced.
TEST(JSONValueEncode, TextIsByteForByteTheJSONLibrarysText)
{
    // Non-finite values are included so that JSONValue must write them exactly as the library
    // does.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The number cases probe formatting edges: signed zero, neighbouring powers of ten 1e20 and
    // 1e21, the smallest subnormal, the largest double and 9007199254740993, which no double holds
    // exactly. The keys "10" and "9", "Z", "" and "é" check that the sort is by bytes, not by
    // numeric value or by letter case.
    const std::vector<std::pair<const char*, JSONValue>> cases = {
        {"null", JSONValue()},
        {"booleans", JSONValue(JSONValue::Array{true, false})},
        {"integers", JSONValue(JSONValue::Array{0, -1, 42, int64Min, int64Max})},
        {"numbers",
            JSONValue(JSONValue::Array{0.0, -0.0, 1.0, 0.1, -2.5, 1e20, 1e21, 1e-7, 123456789012345678.0, 1.5e300,
                5e-324, std::numeric_limits<double>::max(), 9007199254740993.0, nan, infinity, -infinity})},
        {"empty containers",
            JSONValue(JSONValue::Object{{"a", JSONValue::Array{}}, {"b", JSONValue::Object{}},
                {"c", JSONValue::Array{JSONValue::Array{}, JSONValue::Object{}}}})},
        {"escapes", JSONValue(std::string("quote \" backslash \\ slash / \b\f\n\r\t \x01\x1f\x7f end"))},
        {"a NUL inside", JSONValue(std::string("a\0b", 3))},
        {"unicode", JSONValue("示例释义 ˈɪɡ.zɑːm.pəl — 😀 \u2028\u2029 é")},
        {"invalid UTF-8",
            JSONValue(JSONValue::Array{std::string("a\xff"
                                                   "b"),
                std::string("\xc3"), std::string("\xe2\x82"), std::string("\xed\xa0\x80"), std::string("\xc0\xaf"),
                std::string("\xf4\x90\x80\x80"), std::string("x\xe2\x82y\xf0\x9f\x98")})},
        {"keys",
            JSONValue(JSONValue::Object{
                {"b", 1}, {"a", 2}, {"", 3}, {"Z", 4}, {"é", 5}, {"a\"b\n", 6}, {"10", 7}, {"9", 8}})},
        {"nesting",
            JSONValue(JSONValue::Object{{"list",
                JSONValue::Array{JSONValue::Object{{"deep",
                                     JSONValue::Array{JSONValue::Array{1, JSONValue::Object{{"x", nullptr}}}}}},
                    "text", 3.25, nullptr}}})},
    };
    for (const auto& [what, value] : cases) {
        SCOPED_TRACE(what);
        const nlohmann::json tree = libraryTree(value);
        // replace makes the library substitute invalid UTF-8 instead of throwing, and JSONValue's
        // output must match that substitution.
        const auto replace = nlohmann::json::error_handler_t::replace;
        // dump(-1) is the library's compact form and dump(2) its pretty form with a two-space
        // indent. ensure_ascii is false, so non-ASCII text stays as raw UTF-8 bytes.
        EXPECT_EQ(value.dump(), tree.dump(-1, ' ', false, replace));
        EXPECT_EQ(value.dumpPretty(), tree.dump(2, ' ', false, replace));
    }
    // A large tree of every case, nested.
    JSONValue::Array all;
    // Wrapping each case under its label and repeating the whole list gives deeper nesting and a
    // long text in which any formatting drift would show.
    for (const auto& [what, value] : cases) {
        all.push_back(JSONValue(JSONValue::Object{{what, value}}));
    }
    const JSONValue big(JSONValue::Object{{"all", all}, {"again", JSONValue::Array{all, all}}});
    EXPECT_EQ(big.dumpPretty(), libraryTree(big).dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

TEST(JSONValueEncode, PrettyTextHasSortedKeysOnSeparateLines)
{
    const JSONValue value = JSONValue::Object{{"b", 1}, {"a", 2}};
    // The pretty form ends at the closing brace, with no trailing newline.
    EXPECT_EQ(value.dumpPretty(), "{\n  \"a\": 2,\n  \"b\": 1\n}");
}

TEST(JSONValueAccessors, StringValue)
{
    struct Case {
        JSONValue value;
        std::optional<std::string> expected;
    };
    // stringValue returns a string unchanged and writes numbers and booleans as text. A whole
    // double in int64 range prints as plain digits, so 42.0 gives "42" and -0.0 gives "0". 1e20
    // and 9223372036854775808.0 lie outside int64 and take exponent form, while
    // -9223372036854775808.0 is exactly the int64 minimum and prints as digits. Null, objects and
    // arrays give no value.
    const Case cases[] = {
        {JSONValue(" text "), " text "},
        {JSONValue(-7), "-7"},
        {JSONValue(int64Min), "-9223372036854775808"},
        {JSONValue(42.0), "42"},
        {JSONValue(3.0), "3"},
        {JSONValue(-0.0), "0"},
        {JSONValue(1e15), "1000000000000000"},
        {JSONValue(0.1), "0.1"},
        {JSONValue(1.5), "1.5"},
        {JSONValue(-2.25), "-2.25"},
        {JSONValue(1e20), "1e+20"},
        {JSONValue(9223372036854775808.0), "9.223372036854776e+18"},
        {JSONValue(-9223372036854775808.0), "-9223372036854775808"},
        {JSONValue(1.5e-7), "1.5e-07"},
        {JSONValue(0.0001), "0.0001"},
        {JSONValue(123456.789), "123456.789"},
        {JSONValue(false), "false"},
        {JSONValue(true), "true"},
        {JSONValue(nullptr), std::nullopt},
        {JSONValue(JSONValue::Object{}), std::nullopt},
        {JSONValue(JSONValue::Array{}), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.stringValue(), c.expected) << c.value.dump();
    }
    // Parsed text one past int64 is a number, so it prints like the equal double.
    EXPECT_EQ(JSONValue::parse("9223372036854775808").stringValue(), "9.223372036854776e+18");
}

TEST(JSONValueAccessors, IntValue)
{
    struct Case {
        JSONValue value;
        std::optional<std::int64_t> expected;
    };
    // intValue accepts integers, whole doubles within int64, and strings of ASCII digits with at
    // most one leading sign, leading zeros allowed. Spaces, fractions, exponents, empty text, a
    // lone sign, non-ASCII digits and out-of-range values give no value, as do booleans, null and
    // containers.
    const Case cases[] = {
        {JSONValue(12), 12},
        {JSONValue(2.0), 2},
        {JSONValue(2.5), std::nullopt},
        {JSONValue(-9223372036854775808.0), int64Min},
        {JSONValue(9223372036854775808.0), std::nullopt},
        {JSONValue(std::nan("")), std::nullopt},
        {JSONValue(std::numeric_limits<double>::infinity()), std::nullopt},
        {JSONValue("+12"), 12},
        {JSONValue("-0"), 0},
        {JSONValue("007"), 7},
        {JSONValue(" 12"), std::nullopt},
        {JSONValue("12 "), std::nullopt},
        {JSONValue("1 2"), std::nullopt},
        {JSONValue("1.0"), std::nullopt},
        {JSONValue("1e3"), std::nullopt},
        {JSONValue(""), std::nullopt},
        {JSONValue("+"), std::nullopt},
        {JSONValue("-"), std::nullopt},
        {JSONValue("+-1"), std::nullopt},
        {JSONValue("\xd9\xa1\xd9\xa2"), std::nullopt}, // Arabic-Indic digits
        {JSONValue("9223372036854775807"), int64Max},
        {JSONValue("9223372036854775808"), std::nullopt},
        {JSONValue("-9223372036854775808"), int64Min},
        {JSONValue("-9223372036854775809"), std::nullopt},
        {JSONValue("99999999999999999999999"), std::nullopt},
        {JSONValue(true), std::nullopt},
        {JSONValue(nullptr), std::nullopt},
        {JSONValue(JSONValue::Array{1}), std::nullopt},
        {JSONValue(JSONValue::Object{}), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.intValue(), c.expected) << c.value.dump();
    }
    EXPECT_EQ(JSONValue::parse("9223372036854775808").intValue(), std::nullopt);
}

TEST(JSONValueAccessors, ObjectValue)
{
    EXPECT_EQ(JSONValue(JSONValue::Array{}).objectValue(), nullptr);
    // A string holding "{}" is never parsed, so objectValue returns an object only when the value
    // already is one.
    EXPECT_EQ(JSONValue("{}").objectValue(), nullptr);
    ASSERT_NE(JSONValue(JSONValue::Object{}).objectValue(), nullptr);
    EXPECT_TRUE(JSONValue(JSONValue::Object{}).objectValue()->empty());
}

TEST(JSONValueEquality, ComparesCaseAndPayload)
{
    // Objects compare member by member whatever the key order, while arrays compare in order.
    EXPECT_EQ(JSONValue::parse(R"({"a":1,"b":[true,null]})"), JSONValue::parse(R"({"b":[true,null],"a":1})"));
    EXPECT_NE(JSONValue::parse(R"({"a":1})"), JSONValue::parse(R"({"a":1,"b":2})"));
    EXPECT_NE(JSONValue::parse("[1,2]"), JSONValue::parse("[2,1]"));

    // Integer 1 and double 1.0 differ as values, even though stringValue and intValue give the
    // same result for both.
    EXPECT_NE(JSONValue(1), JSONValue(1.0));
    EXPECT_EQ(JSONValue(1).stringValue(), JSONValue(1.0).stringValue());
    EXPECT_EQ(JSONValue(1).intValue(), JSONValue(1.0).intValue());
    EXPECT_NE(JSONValue("1"), JSONValue(1));
    EXPECT_NE(JSONValue(false), JSONValue(nullptr));
    EXPECT_EQ(JSONValue(nullptr), JSONValue(nullptr));

    // Doubles compare by numeric value, so the two signed zeros are equal and NaN never equals
    // itself.
    EXPECT_EQ(JSONValue(0.0), JSONValue(-0.0));
    EXPECT_NE(JSONValue(std::nan("")), JSONValue(std::nan("")));

    // "é" precomposed and decomposed are canonically equivalent; case still matters.
    EXPECT_EQ(JSONValue("caf\xc3\xa9"), JSONValue("cafe\xcc\x81"));
    EXPECT_NE(JSONValue("Caf\xc3\xa9"), JSONValue("cafe\xcc\x81"));
    // The same canonical equivalence holds for strings nested inside arrays.
    EXPECT_EQ(JSONValue(JSONValue::Array{"caf\xc3\xa9"}), JSONValue(JSONValue::Array{"cafe\xcc\x81"}));
}

TEST(JSONValueCopy, CopiesAreIndependent)
{
    JSONValue original = JSONValue::Object{{"list", JSONValue::Array{1}}};
    // The copy is deep: growing the copy's array leaves the original's array at one element.
    JSONValue copy = original;
    (*copy.asObject())["list"].asArray()->push_back(2);
    EXPECT_EQ(original.find("list")->asArray()->size(), 1u);
    EXPECT_EQ(copy.find("list")->asArray()->size(), 2u);
}

} // namespace
