#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tovrin::test {

// A server certificate and its private key, as PEM texts.
struct TestCertificate {
    std::string certificatePEM;
    std::string privateKeyPEM;
};

// A certificate authority made for one test (a fresh P-256 key, valid from a day ago to a day
// ahead), and the server certificates it signs. Clients that trust its certificate accept the
// servers it issued for, and only for the names issued.
class TestCertificateAuthority {
public:
    // Throws std::runtime_error when OpenSSL fails.
    TestCertificateAuthority();
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    // The authority's own certificate, to be trusted by clients.
    const std::string& certificatePEM() const noexcept { return certificatePEM_; }

    // A TLS server certificate for `names`: each an IP address ("127.0.0.1", "::1") or a DNS
    // name ("download.zentrovia.example"), all in its subject alternative names.
    TestCertificate issue(const std::vector<std::string>& names) const;

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
    std::string certificatePEM_;
};

} // namespace tovrin::test
