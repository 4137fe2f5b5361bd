/*
 * Builds the transport errors of network requests. Each keeps its own code, Qt's network error,
 * and a readable text made of a fixed prefix, the code's name and an optional detail. Qt's reply
 * errors are folded into a smaller set of codes, and a timeout flag from the caller takes
 * precedence.
 */
#include "client/TransportError.h"

namespace tovrin {

TransportError::TransportError(Code code, QNetworkReply::NetworkError networkError, std::string detail)
    : code_(code)
    , networkError_(networkError)
    , text_(std::string("transport error: ") + name(code))
{
    // An empty detail adds nothing, so the text reads "transport error: cancelled" rather than
    // ending in empty brackets.
    if (!detail.empty()) {
        text_ += " (" + detail + ")";
    }
}

TransportError TransportError::fromNetworkError(QNetworkReply::NetworkError error, bool timedOut, std::string detail)
{
    // The caller's timeout flag wins over Qt's error, so even OperationCanceledError becomes timed
    // out when the flag is set.
    if (timedOut) {
        return TransportError(Code::timedOut, error, std::move(detail));
    }
    Code code = Code::unknown;
    switch (error) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        code = Code::timedOut;
        break;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        code = Code::cannotFindHost;
        break;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    // Qt's name for every other failure of the socket before an answer, a network or host
    // without a route among them: what a machine without a network gets.
    case QNetworkReply::UnknownNetworkError:
        code = Code::cannotConnectToHost;
        break;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        code = Code::networkConnectionLost;
        break;
    // Session and background-request refusals count as having no Internet connection, not as a
    // failure of the socket.
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        code = Code::notConnectedToInternet;
        break;
    case QNetworkReply::OperationCanceledError:
        code = Code::cancelled;
        break;
    case QNetworkReply::SslHandshakeFailedError:
        code = Code::secureConnectionFailed;
        break;
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        code = Code::unsupportedURL;
        break;
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::TooManyRedirectsError:
        code = Code::badServerResponse;
        break;
    // Any other error, HTTP status errors included, becomes unknown, while the original Qt error
    // is still kept in the object.
    default:
        code = Code::unknown;
        break;
    }
    return TransportError(code, error, std::move(detail));
}

// Gives each code a fixed English phrase for the error text. dnsLookupFailed and
// resourceUnavailable have names here, though fromNetworkError never produces them.
const char* TransportError::name(Code code) noexcept
{
    switch (code) {
    case Code::timedOut:
        return "timed out";
    case Code::cannotFindHost:
        return "cannot find host";
    case Code::cannotConnectToHost:
        return "cannot connect to host";
    case Code::networkConnectionLost:
        return "network connection lost";
    case Code::dnsLookupFailed:
        return "DNS lookup failed";
    case Code::notConnectedToInternet:
        return "not connected to the Internet";
    case Code::resourceUnavailable:
        return "resource unavailable";
    case Code::cancelled:
        return "cancelled";
    case Code::secureConnectionFailed:
        return "secure connection failed";
    case Code::unsupportedURL:
        return "unsupported address";
    case Code::badServerResponse:
        return "bad server response";
    case Code::unknown:
        // Unknown falls out of the switch to share the final return with any value outside the
        // enumeration.
        break;
    }
    return "unknown";
}

} // namespace tovrin
