/*
 * Tests decoding of two service answers. ZentroviaCredentialResponse keeps token, api_token and
 * access_token as optional raw strings and derives credential() from them.
 * ZentroviaWebTicketResponse requires a ticket string and carries optional expires_at and target,
 * with null read as absent. In both, a present value of the wrong JSON type fails the whole
 * answer, and encoding writes back only the keys that hold a value.
 */
#include "model/JSONReader.h"
#include "model/ZentroviaCredentialResponse.h"
#include "model/ZentroviaWebTicketResponse.h"

#include <gtest/gtest.h>

using namespace tovrin;

namespace {

TEST(ZentroviaCredentialResponse, CredentialIsTheFirstNonBlankKeyTrimmed)
{
    struct Case {
        const char* json;
        const char* credential;
    };
    // Keys are tried in the order token, api_token, access_token, and the first whose trimmed text
    // is non-empty wins. Trimming covers Unicode whitespace such as the ideographic space and the
    // line separator, but spaces inside the value stay, as "in side" shows; with no such key the
    // credential is empty.
    const Case cases[] = {
        {R"({})", ""},
        {R"({"token":null,"api_token":null,"access_token":null})", ""},
        {R"({"token":"","api_token":"   ","access_token":" abc "})", "abc"},
        {R"({"token":"first","access_token":"third"})", "first"},
        {R"({"token":"\n"})", ""},
        {R"({"token":"\t\u3000","api_token":"\r\nsecond\u2028"})", "second"},
        {R"({"access_token":"in side"})", "in side"},
        {R"({"api_token":"  "})", ""},
    };
    for (const auto& c : cases) {
        const auto response = ZentroviaCredentialResponse::decodeOrThrow(JSONValue::parse(c.json));
        EXPECT_EQ(response.credential(), c.credential) << c.json;
    }
}

TEST(ZentroviaCredentialResponse, KeepsTextsAsSentAndWritesOnlyPresentKeys)
{
    const auto response = ZentroviaCredentialResponse::decodeOrThrow(JSONValue::parse(R"({"api_token":" x "})"));
    // Values are stored untrimmed; trimming happens only inside credential().
    EXPECT_FALSE(response.token);
    EXPECT_EQ(response.apiToken, " x ");
    EXPECT_EQ(response.encode(), JSONValue::parse(R"({"api_token":" x "})"));

    // An empty string still counts as present and is written back.
    const auto empty = ZentroviaCredentialResponse::decodeOrThrow(JSONValue::parse(R"({"token":""})"));
    EXPECT_EQ(empty.token, "");
    EXPECT_EQ(empty.encode(), JSONValue::parse(R"({"token":""})"));
}

TEST(ZentroviaCredentialResponse, PresentNonStringFailsTheAnswer)
{
    // A non-string value rejects the answer even next to a valid token, and so does a top-level
    // array.
    const char* const broken[] = {
        R"({"token":5})",
        R"({"token":"ok","api_token":true})",
        R"({"access_token":["x"]})",
        R"([])",
    };
    for (const char* text : broken) {
        EXPECT_FALSE(ZentroviaCredentialResponse::decode(JSONValue::parse(text))) << text;
    }
}

TEST(ZentroviaWebTicketResponse, TicketIsRequiredAndTheRestCarried)
{
    const auto full = ZentroviaWebTicketResponse::decodeOrThrow(
        JSONValue::parse(R"({"ticket":"t-1","expires_at":"in 60 s","target":"collection","other":1})"));
    EXPECT_EQ(full.ticket, "t-1");
    EXPECT_EQ(full.expiresAt, "in 60 s");
    EXPECT_EQ(full.target, "collection");
    EXPECT_EQ(full.encode(), JSONValue::parse(R"({"ticket":"t-1","expires_at":"in 60 s","target":"collection"})"));

    // An empty ticket is accepted, and a null target reads as absent and is left out of the
    // encoding.
    const auto empty = ZentroviaWebTicketResponse::decodeOrThrow(JSONValue::parse(R"({"ticket":"","target":null})"));
    EXPECT_EQ(empty.ticket, "");
    EXPECT_FALSE(empty.target);
    EXPECT_EQ(empty.encode(), JSONValue::parse(R"({"ticket":""})"));

    // The ticket must be a string, and expires_at and target, when given, must be strings too.
    const char* const broken[] = {
        R"({})",
        R"({"ticket":null})",
        R"({"ticket":7})",
        R"({"ticket":"t","expires_at":1765700000})",
        R"({"ticket":"t","target":{}})",
    };
    for (const char* text : broken) {
        EXPECT_FALSE(ZentroviaWebTicketResponse::decode(JSONValue::parse(text))) << text;
    }
}

} // namespace
