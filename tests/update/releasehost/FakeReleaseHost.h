#pragma once

#include "fakes/FakeHTTPSService.h"
#include "fakes/TestCertificates.h"
#include "support/DownloadSessionSettings.h"

#include <QObject>
#include <QTcpServer>

#include <memory>
#include <string>
#include <vector>

namespace tovrin::test {

// The release download host as a client reaches it through a proxy: an HTTP proxy on
// 127.0.0.1 that answers CONNECT for any host and relays the tunnel to an HTTPS fake whose
// certificate (from a test authority) names the production download host. A download whose
// session uses `session()` therefore fetches the production-shaped address with full
// certificate verification. Main thread: the proxy relays while the event loop runs.
class FakeReleaseHost : public QObject {
    Q_OBJECT
public:
    FakeReleaseHost();
    ~FakeReleaseHost() override;

    // The proxy and the test authority, for the downloader's session.
    DownloadSessionSettings session() const;
    // The proxy without trusting the test authority: the handshake must fail.
    DownloadSessionSettings untrustedSession() const;

    // The HTTPS fake behind the tunnel: routes, answers, request log.
    FakeHTTPSService& server() noexcept { return *server_; }
    // The targets of every CONNECT received, as written ("host:port").
    const std::vector<std::string>& tunnels() const noexcept { return tunnels_; }

private:
    void accept();

    TestCertificateAuthority authority_;
    std::unique_ptr<FakeHTTPSService> server_;
    QTcpServer proxy_;
    std::vector<std::string> tunnels_;
};

} // namespace tovrin::test
