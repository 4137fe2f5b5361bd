#pragma once

#include <QNetworkReply>

#include <stdexcept>
#include <string>

namespace tovrin {

// A package transfer that the network ended: the reply's own error, passed on unchanged (the
// update service shows its generic download failure for it).
class ClientUpdateTransferError : public std::runtime_error {
public:
    ClientUpdateTransferError(QNetworkReply::NetworkError error, const std::string& description)
        : std::runtime_error(description)
        , error_(error)
    { }

    // The reply's error code (OperationCanceledError for a transfer that timed out).
    QNetworkReply::NetworkError error() const noexcept { return error_; }

private:
    QNetworkReply::NetworkError error_;
};

} // namespace tovrin
