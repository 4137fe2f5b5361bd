#pragma once

#include <QNetworkReply>

#include <exception>
#include <string>

namespace tovrin {

// A failure of the HTTP transport itself: no answer arrived (no connection, time-out,
// cancellation, TLS failure and the like). The request engine passes it on unchanged.
class TransportError : public std::exception {
public:
    enum class Code {
        timedOut,
        cannotFindHost,
        cannotConnectToHost,
        networkConnectionLost,
        dnsLookupFailed,
        notConnectedToInternet,
        resourceUnavailable,
        cancelled,
        secureConnectionFailed,
        unsupportedURL,
        badServerResponse,
        unknown,
    };

    explicit TransportError(
        Code code, QNetworkReply::NetworkError networkError = QNetworkReply::NoError, std::string detail = {});

    // The error of a reply that ended without an answer. `timedOut` tells that the engine
    // itself aborted the reply because a time-out passed: Qt then reports the abort as an
    // ordinary cancellation, which is still a time-out.
    static TransportError fromNetworkError(QNetworkReply::NetworkError error, bool timedOut, std::string detail = {});

    Code code() const noexcept { return code_; }
    QNetworkReply::NetworkError networkError() const noexcept { return networkError_; }
    const char* what() const noexcept override { return text_.c_str(); }

    static const char* name(Code code) noexcept;

private:
    Code code_;
    QNetworkReply::NetworkError networkError_;
    std::string text_;
};

} // namespace tovrin
