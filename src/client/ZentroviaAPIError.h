#pragma once

#include "model/DateTime.h"
#include "model/JSONValue.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace tovrin {

// The one error type of the service client.
//   server              the service answered with a failure, or a content request was refused
//                       locally; carries status, machine code, message, details and retry time
//   credentialRejected  the service refused the presented credential
//   invalidResponse     an answer the client cannot read, an address that cannot be formed, or a
//                       request or answer refused by an endpoint's own check
class ZentroviaAPIError : public std::exception {
public:
    enum class Kind { server, credentialRejected, invalidResponse };

    static ZentroviaAPIError server(std::int64_t status, std::optional<std::string> code, std::string message,
        std::optional<JSONValue> details, std::optional<Date> retryAt);
    static ZentroviaAPIError credentialRejected();
    static ZentroviaAPIError invalidResponse();

    Kind kind() const noexcept { return kind_; }
    bool isServer() const noexcept { return kind_ == Kind::server; }

    // Members of a `server` failure (0 / none / empty for the other kinds).
    std::int64_t status() const noexcept { return status_; }
    const std::optional<std::string>& code() const noexcept { return code_; }
    const std::string& message() const noexcept { return message_; }
    const std::optional<JSONValue>& details() const noexcept { return details_; }
    const std::optional<Date>& retryAt() const noexcept { return retryAt_; }

    // The one-line text shown to the user.
    std::string errorDescription() const;
    const char* what() const noexcept override { return description_.c_str(); }

    // Whether asking again later may succeed: server statuses 408, 429 and 5xx, and the
    // transport's time-outs and lost or missing connections. Anything else is not transient.
    static bool isTransient(const std::exception_ptr& error) noexcept;
    static bool isTransient(const std::exception& error) noexcept;

    // The failure object of a bridge reply: "ok" false, the given message, "retryable" and,
    // for a rejected credential or a server failure with a code, "reason_code".
    static JSONValue bridgeFailure(const std::exception_ptr& error, const std::string& message);
    static JSONValue bridgeFailure(const std::exception& error, const std::string& message);

private:
    explicit ZentroviaAPIError(Kind kind);

    Kind kind_;
    std::int64_t status_ = 0;
    std::optional<std::string> code_;
    std::string message_;
    std::optional<JSONValue> details_;
    std::optional<Date> retryAt_;
    std::string description_;
};

} // namespace tovrin
