/*
 * Checks how KVTCompact::decode answers for an optional JSON member. It can reject the member by
 * returning no value, accept it with no body, or accept it with the body text. A table of member
 * texts is parsed, decoded and compared row by row, and a second test checks that the pointer and
 * optional forms give the same answers.
 */
#include "model/KVTCompact.h"

#include <gtest/gtest.h>

using namespace tovrin;

namespace {

// The three answers of the compact reader.
struct CompactCase {
    const char* member; // JSON text; nullptr for an absent member
    // Whether decode returns a value at all; false rows are rejected members.
    bool acceptable;
    // Expected body when accepted: absent for a missing, null or empty member and for empty or
    // all-white-space bodies, otherwise the exact string with its spaces kept.
    std::optional<std::string> body;
};

TEST(KVTCompact, AnswersBodyNoCompactOrInvalid)
{
    const CompactCase cases[] = {
        {nullptr, true, std::nullopt},
        {"null", true, std::nullopt},
        {"{}", true, std::nullopt},
        {R"({"body":null})", true, std::nullopt},
        {R"({"body":""})", true, std::nullopt},
        {R"({"body":"  "})", true, std::nullopt},
        {R"({"body":"\n\t\r\u3000\u2028\u0085"})", true, std::nullopt},
        {R"({"body":" x "})", true, " x "},
        {R"({"body":"**粗体**\n- 一\n"})", true, "**粗体**\n- 一\n"},
        {R"({"body":"\u200b"})", true, "\u200b"}, // a zero-width space is no white space
        {R"({"body":1})", false, std::nullopt},
        {R"({"body":true})", false, std::nullopt},
        {R"({"body":[]})", false, std::nullopt},
        {R"({"body":{}})", false, std::nullopt},
        {R"({"body":"x","extra":1})", false, std::nullopt},
        {R"({"body":null,"extra":null})", false, std::nullopt},
        {R"({"Body":"x"})", false, std::nullopt},
        {R"("x")", false, std::nullopt},
        {R"("")", false, std::nullopt},
        {"1", false, std::nullopt},
        {"1.5", false, std::nullopt},
        {"false", false, std::nullopt},
        {"[]", false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto member = c.member != nullptr ? std::optional(JSONValue::parse(c.member)) : std::nullopt;
        const auto compact = KVTCompact::decode(member);
        const std::string label = c.member != nullptr ? c.member : "(absent)";
        // ASSERT stops the test at the first wrong accept/reject, before any body is compared for
        // that row.
        ASSERT_EQ(compact.has_value(), c.acceptable) << label;
        if (compact) {
            EXPECT_EQ(compact->body, c.body) << label;
        }
    }
}

TEST(KVTCompact, PointerAndOptionalFormsAgree)
{
    const auto member = JSONValue::parse(R"({"body":"b"})");
    EXPECT_EQ(KVTCompact::decode(&member)->body, "b");
    // A null pointer counts as an absent member, so it must be accepted and give no body; the
    // dereference depends on that.
    EXPECT_FALSE(KVTCompact::decode(nullptr)->body);
}

} // namespace
