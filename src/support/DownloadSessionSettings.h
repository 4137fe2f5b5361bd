#pragma once

#include <QList>
#include <QNetworkProxy>
#include <QSslCertificate>

#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;

namespace tovrin {

// How a downloader's HTTP session reaches the network beyond the defaults. Tests route it
// through a proxy of their own and trust the certificate authority of their HTTPS fake; the
// program passes none, so its downloads use the system's trust and the application's proxy.
struct DownloadSessionSettings {
    // The proxy every request goes through; none keeps the application's proxy setting.
    std::optional<QNetworkProxy> proxy;
    // Certificate authorities trusted in addition to the system's; certificates are still
    // verified in full against them.
    QList<QSslCertificate> additionalCACertificates;

    // Sets the proxy, if any, on a session's manager.
    void applyTo(QNetworkAccessManager& manager) const;
    // Sets the trusted authorities, if any were added, on a request's TLS configuration.
    void applyTo(QNetworkRequest& request) const;
};

} // namespace tovrin
