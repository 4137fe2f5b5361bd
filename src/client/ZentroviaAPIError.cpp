/*
 * Builds the client's single error type through three factory functions, each of which stores the
 * user text once so that what() can return a pointer into a member. errorDescription picks that
 * text: fixed texts for a rejected credential and an unreadable answer, and for server failures
 * fixed texts for status 429 and two known machine codes before the service's own message.
 * isTransient sorts exceptions, given directly or through an exception_ptr, into retryable or not,
 * and bridgeFailure uses that result to turn any exception into a bridge failure object.
 */
#include "client/ZentroviaAPIError.h"

#include "client/TransportError.h"

namespace tovrin {

ZentroviaAPIError::ZentroviaAPIError(Kind kind)
    : kind_(kind)
{ }

ZentroviaAPIError ZentroviaAPIError::server(std::int64_t status, std::optional<std::string> code, std::string message,
    std::optional<JSONValue> details, std::optional<Date> retryAt)
{
    ZentroviaAPIError error(Kind::server);
    error.status_ = status;
    error.code_ = std::move(code);
    error.message_ = std::move(message);
    error.details_ = std::move(details);
    error.retryAt_ = retryAt;
    // Set last, because errorDescription reads status_, code_ and message_, which must already
    // hold their values.
    error.description_ = error.errorDescription();
    return error;
}

ZentroviaAPIError ZentroviaAPIError::credentialRejected()
{
    ZentroviaAPIError error(Kind::credentialRejected);
    error.description_ = error.errorDescription();
    return error;
}

ZentroviaAPIError ZentroviaAPIError::invalidResponse()
{
    ZentroviaAPIError error(Kind::invalidResponse);
    error.description_ = error.errorDescription();
    return error;
}

std::string ZentroviaAPIError::errorDescription() const
{
    switch (kind_) {
    case Kind::credentialRejected:
        return "Zentrovia 桌面凭证已被服务器拒绝。";
    case Kind::invalidResponse:
        return "Zentrovia 服务器返回了无法识别的数据。";
    case Kind::server:
        break;
    }
    // The status is tested before the codes, so a 429 that also carries a known code still gets
    // the rate-limit text.
    if (status_ == 429) {
        return "读取过于频繁，请稍后继续；已收到的内容仍可使用。";
    }
    if (code_ == "KVT_SELECTION_REQUIRED") {
        return "请从工作台选择学习范围，再启动澄屿。";
    }
    if (code_ == "KVT_LIBRARY_MISSING") {
        return "原学习库已不可用，请重新选择学习范围。";
    }
    // The service's message is returned as given, even when it is empty.
    return message_;
}

// Only server failures can be transient among the client's own errors, so invalidResponse and a
// rejected credential never are. For example, a status of 503 gives true and 404 gives false.
bool ZentroviaAPIError::isTransient(const std::exception& error) noexcept
{
    if (const auto* apiError = dynamic_cast<const ZentroviaAPIError*>(&error)) {
        if (apiError->kind_ != Kind::server) {
            return false;
        }
        const auto status = apiError->status_;
        return status == 408 || status == 429 || (status >= 500 && status <= 599);
    }
    if (const auto* transport = dynamic_cast<const TransportError*>(&error)) {
        switch (transport->code()) {
        case TransportError::Code::timedOut:
        case TransportError::Code::cannotFindHost:
        case TransportError::Code::cannotConnectToHost:
        case TransportError::Code::networkConnectionLost:
        case TransportError::Code::dnsLookupFailed:
        case TransportError::Code::notConnectedToInternet:
        case TransportError::Code::resourceUnavailable:
            return true;
        default:
            return false;
        }
    }
    return false;
}

// A null pointer gives false, and so does an exception that does not derive from std::exception.
bool ZentroviaAPIError::isTransient(const std::exception_ptr& error) noexcept
{
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return isTransient(exception);
    } catch (...) {
        return false;
    }
}

// The reason code is fixed for a rejected credential and taken from the service for a server
// failure. invalidResponse and non-API exceptions get none.
JSONValue ZentroviaAPIError::bridgeFailure(const std::exception& error, const std::string& message)
{
    JSONValue::Object object;
    object.emplace("ok", false);
    object.emplace("message", message);
    object.emplace("retryable", isTransient(error));
    if (const auto* apiError = dynamic_cast<const ZentroviaAPIError*>(&error)) {
        if (apiError->kind_ == Kind::credentialRejected) {
            object.emplace("reason_code", "DESKTOP_CREDENTIAL_INVALID");
        } else if (apiError->kind_ == Kind::server && apiError->code_) {
            object.emplace("reason_code", *apiError->code_);
        }
    }
    return JSONValue(std::move(object));
}

// A null pointer or a non-std exception falls through to a reply with "retryable" false and no
// reason code.
JSONValue ZentroviaAPIError::bridgeFailure(const std::exception_ptr& error, const std::string& message)
{
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const std::exception& exception) {
        return bridgeFailure(exception, message);
    } catch (...) { }
    JSONValue::Object object;
    object.emplace("ok", false);
    object.emplace("message", message);
    object.emplace("retryable", false);
    return JSONValue(std::move(object));
}

} // namespace tovrin
