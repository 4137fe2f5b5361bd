#include "model/JSONReader.h"
#include "model/WebBridgeRequest.h"
#include "model/WebBridgeResponse.h"

#include <gtest/gtest.h>

using namespace tovrin;

namespace {

TEST(WebBridgeRequest, Decoding)
{
    struct Case {
        const char* message;
        std::optional<WebBridgeRequest> expected;
    };
    const Case cases[] = {
        {R"({"command":"showNext"})", WebBridgeRequest{"showNext", std::nullopt, std::nullopt}},
        {R"({"type":"getPlaybackState","command":"showNext"})",
            WebBridgeRequest{"getPlaybackState", std::nullopt, std::nullopt}},
        {R"({"type":null,"command":"showNext"})", WebBridgeRequest{"showNext", std::nullopt, std::nullopt}},
        {R"({"type":"  padded ","requestId":"r-1","payload":{"a":[1,null]},"extra":true})",
            WebBridgeRequest{"  padded ", "r-1", JSONValue::parse(R"({"a":[1,null]})")}},
        {R"({"type":"","requestId":null,"payload":null})", WebBridgeRequest{"", std::nullopt, std::nullopt}},
        {R"({"type":"x","payload":{}})", WebBridgeRequest{"x", std::nullopt, JSONValue(JSONValue::Object{})}},
        {R"({"type":"x","payload":false})", WebBridgeRequest{"x", std::nullopt, JSONValue(false)}},
        {R"({"type":"x","payload":"text"})", WebBridgeRequest{"x", std::nullopt, JSONValue("text")}},
        // Not a request.
        {R"({})", std::nullopt},
        {R"({"requestId":"r-1"})", std::nullopt},
        {R"({"type":null})", std::nullopt},
        {R"({"type":null,"command":null})", std::nullopt},
        {R"({"type":7,"command":"showNext"})", std::nullopt},
        {R"({"type":["x"]})", std::nullopt},
        {R"({"command":true})", std::nullopt},
        {R"({"type":"x","requestId":1})", std::nullopt},
        {R"({"type":"x","requestId":{}})", std::nullopt},
        {R"(["showNext"])", std::nullopt},
        {R"("showNext")", std::nullopt},
        {R"(null)", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto decoded = WebBridgeRequest::decode(JSONValue::parse(c.message));
        ASSERT_EQ(decoded.has_value(), c.expected.has_value()) << c.message;
        if (decoded) {
            EXPECT_EQ(*decoded, *c.expected) << c.message;
            EXPECT_EQ(decoded->payload.has_value(), c.expected->payload.has_value()) << c.message;
        }
    }
    EXPECT_THROW(WebBridgeRequest::decodeOrThrow(JSONValue::parse(R"({"type":1})")), DecodingError);
}

TEST(WebBridgeResponse, Encoding)
{
    struct Case {
        WebBridgeResponse response;
        const char* expected;
    };
    const Case cases[] = {
        {{"result", "r-1", JSONValue::parse(R"({"ok":true,"data":[1]})")},
            R"({"type":"result","requestId":"r-1","payload":{"ok":true,"data":[1]}})"},
        {{"result", std::nullopt, JSONValue::parse(R"({"ok":false,"message":"不支持的网页请求。"})")},
            R"({"type":"result","payload":{"ok":false,"message":"不支持的网页请求。"}})"},
        {{"result", "", JSONValue()}, R"({"type":"result","requestId":"","payload":null})"},
    };
    for (const auto& c : cases) {
        const auto encoded = c.response.encode();
        EXPECT_EQ(encoded, JSONValue::parse(c.expected)) << c.expected;
        ASSERT_NE(encoded.find("payload"), nullptr) << c.expected;
    }
    // The key is "requestId" with a lower-case final letter, never "requestID".
    const WebBridgeResponse reply{"result", "r", nullptr};
    EXPECT_EQ(reply.encode().dump(), R"({"payload":null,"requestId":"r","type":"result"})");
}

} // namespace
