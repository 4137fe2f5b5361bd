/*
 * Checks the client's error types: the user-facing text each server, credential or data failure
 * produces, which failures count as transient, how Qt network errors map to transport codes, and
 * the failure object bridgeFailure builds. Each test is a table of cases in a loop, and each
 * expectation is tagged with its input so a failing row names itself. Server failures are built
 * through serverFailure, which leaves the factory's last two arguments empty.
 */
#include "client/ZentroviaAPIError.h"
#include "client/TransportError.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tovrin {
namespace {

// Builds a server error with only a status, code and message. The default message lets rows whose
// description ignores the message leave it out.
ZentroviaAPIError serverFailure(std::int64_t status, std::optional<std::string> code, std::string message = "原文")
{
    return ZentroviaAPIError::server(status, std::move(code), std::move(message), std::nullopt, std::nullopt);
}

// The table fixes the rule order. Both fixed-kind errors have their own text. Any 429 gets the
// rate-limit text even when its code is KVT_SELECTION_REQUIRED, so status is checked before code.
// The code must match exactly: lowercase kvt_selection_required falls back to the server's
// message. With no known rule, the message is used as sent, even when it is empty.
TEST(ZentroviaAPIErrorTest, DescriptionsFollowTheFirstRuleThatApplies)
{
    struct Case {
        ZentroviaAPIError error;
        std::string description;
    };
    const std::vector<Case> cases = {
        {ZentroviaAPIError::credentialRejected(), "Zentrovia 桌面凭证已被服务器拒绝。"},
        {ZentroviaAPIError::invalidResponse(), "Zentrovia 服务器返回了无法识别的数据。"},
        {serverFailure(429, "ZENTROVIA_CONTENT_RATE_LIMITED", "请稍后重试"),
            "读取过于频繁，请稍后继续；已收到的内容仍可使用。"},
        {serverFailure(429, "KVT_SELECTION_REQUIRED"), "读取过于频繁，请稍后继续；已收到的内容仍可使用。"},
        {serverFailure(409, "KVT_SELECTION_REQUIRED"), "请从工作台选择学习范围，再启动澄屿。"},
        {serverFailure(409, "kvt_selection_required", "自己的话"), "自己的话"},
        {serverFailure(410, "KVT_LIBRARY_MISSING"), "原学习库已不可用，请重新选择学习范围。"},
        {serverFailure(500, std::nullopt, "服务器忙"), "服务器忙"},
        {serverFailure(500, std::nullopt, ""), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.description);
        // what() must return the same text as errorDescription(), so either can be shown.
        EXPECT_STREQ(c.error.what(), c.description.c_str());
    }
}

// Statuses 408, 429 and 500 to 599 are transient. Both ends of that range and nearby values (499,
// 600, 0, negative) are checked to pin the bounds.
TEST(ZentroviaAPIErrorTest, TransientServerStatuses)
{
    for (std::int64_t status : {408, 429, 500, 503, 599}) {
        EXPECT_TRUE(ZentroviaAPIError::isTransient(serverFailure(status, std::nullopt))) << status;
    }
    for (std::int64_t status : {-500, 0, 200, 400, 401, 404, 409, 499, 600}) {
        EXPECT_FALSE(ZentroviaAPIError::isTransient(serverFailure(status, std::nullopt))) << status;
    }
    EXPECT_FALSE(ZentroviaAPIError::isTransient(ZentroviaAPIError::credentialRejected()));
    EXPECT_FALSE(ZentroviaAPIError::isTransient(ZentroviaAPIError::invalidResponse()));
    // isTransient accepts a plain std::exception and an exception_ptr, not only the client's own
    // error types.
    EXPECT_FALSE(ZentroviaAPIError::isTransient(std::runtime_error("file error")));
    // An empty exception_ptr yields false; it is not rethrown.
    EXPECT_FALSE(ZentroviaAPIError::isTransient(std::exception_ptr()));
}

// fromNetworkError's second argument tells it the engine aborted the reply for time. That is the
// only way OperationCanceledError becomes timedOut rather than cancelled. Transience is checked on
// the error value and through an exception_ptr, so both overloads must agree.
TEST(ZentroviaAPIErrorTest, TransportErrorsMappedFromQtAndTheirTransience)
{
    struct Case {
        QNetworkReply::NetworkError qtError;
        bool engineTimedOut;
        TransportError::Code code;
        bool transient;
    };
    const std::vector<Case> cases = {
        {QNetworkReply::TimeoutError, false, TransportError::Code::timedOut, true},
        // Qt reports an aborted reply as cancelled; the engine knows when it aborted for time.
        {QNetworkReply::OperationCanceledError, true, TransportError::Code::timedOut, true},
        {QNetworkReply::OperationCanceledError, false, TransportError::Code::cancelled, false},
        {QNetworkReply::HostNotFoundError, false, TransportError::Code::cannotFindHost, true},
        {QNetworkReply::ConnectionRefusedError, false, TransportError::Code::cannotConnectToHost, true},
        {QNetworkReply::RemoteHostClosedError, false, TransportError::Code::networkConnectionLost, true},
        {QNetworkReply::TemporaryNetworkFailureError, false, TransportError::Code::networkConnectionLost, true},
        {QNetworkReply::NetworkSessionFailedError, false, TransportError::Code::notConnectedToInternet, true},
        {QNetworkReply::SslHandshakeFailedError, false, TransportError::Code::secureConnectionFailed, false},
        {QNetworkReply::ProtocolUnknownError, false, TransportError::Code::unsupportedURL, false},
        // Qt's name for every other failure of the socket before an answer (no route to the
        // host or its network, among them).
        {QNetworkReply::UnknownNetworkError, false, TransportError::Code::cannotConnectToHost, true},
        {QNetworkReply::UnknownContentError, false, TransportError::Code::unknown, false},
    };
    for (const auto& c : cases) {
        const auto error = TransportError::fromNetworkError(c.qtError, c.engineTimedOut);
        EXPECT_EQ(error.code(), c.code) << c.qtError;
        EXPECT_EQ(ZentroviaAPIError::isTransient(error), c.transient) << c.qtError;
        EXPECT_EQ(ZentroviaAPIError::isTransient(std::make_exception_ptr(error)), c.transient) << c.qtError;
    }
    // These two codes have no Qt row in the table, so they are built directly. Both must count as
    // transient.
    for (auto code : {TransportError::Code::dnsLookupFailed, TransportError::Code::resourceUnavailable}) {
        EXPECT_TRUE(ZentroviaAPIError::isTransient(TransportError(code)));
    }
}

// bridgeFailure turns any thrown value, including a non-std int, into {ok:false, message,
// retryable}. retryable follows isTransient. reason_code is added only when the error carries a
// code, and an empty code is still sent. credentialRejected carries DESKTOP_CREDENTIAL_INVALID.
TEST(ZentroviaAPIErrorTest, BridgeFailures)
{
    struct Case {
        std::exception_ptr error;
        bool retryable;
        std::optional<std::string> reasonCode;
    };
    const std::vector<Case> cases = {
        {std::make_exception_ptr(serverFailure(429, "ZENTROVIA_CONTENT_RATE_LIMITED")), true,
            "ZENTROVIA_CONTENT_RATE_LIMITED"},
        {std::make_exception_ptr(serverFailure(409, "")), false, ""},
        {std::make_exception_ptr(serverFailure(503, std::nullopt)), true, std::nullopt},
        {std::make_exception_ptr(ZentroviaAPIError::credentialRejected()), false, "DESKTOP_CREDENTIAL_INVALID"},
        {std::make_exception_ptr(ZentroviaAPIError::invalidResponse()), false, std::nullopt},
        {std::make_exception_ptr(TransportError(TransportError::Code::timedOut)), true, std::nullopt},
        {std::make_exception_ptr(TransportError(TransportError::Code::cancelled)), false, std::nullopt},
        {std::make_exception_ptr(std::runtime_error("other")), false, std::nullopt},
        {std::make_exception_ptr(42), false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto failure = ZentroviaAPIError::bridgeFailure(c.error, "操作失败");
        JSONValue::Object expected{{"ok", false}, {"message", "操作失败"}, {"retryable", c.retryable}};
        // reason_code is added only for rows that have one, so a missing reason is checked as an
        // absent key, not as null.
        if (c.reasonCode) {
            expected.emplace("reason_code", *c.reasonCode);
        }
        EXPECT_EQ(failure, JSONValue(expected)) << failure.dump();
    }
}

} // namespace
} // namespace tovrin
