#include "support/DownloadSessionSettings.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslConfiguration>

namespace tovrin {

void DownloadSessionSettings::applyTo(QNetworkAccessManager& manager) const
{
    if (proxy) {
        manager.setProxy(*proxy);
    }
}

void DownloadSessionSettings::applyTo(QNetworkRequest& request) const
{
    if (additionalCACertificates.isEmpty()) {
        return;
    }
    // The system's authorities are read once: reading them is slow, and naming any authority
    // replaces the system's list instead of adding to it.
    static const QList<QSslCertificate> systemAuthorities = QSslConfiguration::systemCaCertificates();
    QSslConfiguration configuration = request.sslConfiguration();
    configuration.setCaCertificates(systemAuthorities + additionalCACertificates);
    request.setSslConfiguration(configuration);
}

} // namespace tovrin
