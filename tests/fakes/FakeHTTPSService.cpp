/*
 * Builds the https variant of the fake service. The test certificate and key arrive as PEM text
 * and are parsed with OpenSSL. They are handed to an SSL server, which the shared fake-service
 * base then runs under the "https" scheme.
 */
#include "fakes/FakeHTTPSService.h"

#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/pem.h>

#include <stdexcept>

namespace tovrin::test {

namespace {

std::unique_ptr<httplib::Server> secureServer(const TestCertificate& certificate)
{
    BIO* certificateBIO
        = BIO_new_mem_buf(certificate.certificatePEM.data(), static_cast<int>(certificate.certificatePEM.size()));
    BIO* keyBIO = BIO_new_mem_buf(certificate.privateKeyPEM.data(), static_cast<int>(certificate.privateKeyPEM.size()));
    X509* x509 = certificateBIO ? PEM_read_bio_X509(certificateBIO, nullptr, nullptr, nullptr) : nullptr;
    EVP_PKEY* key = keyBIO ? PEM_read_bio_PrivateKey(keyBIO, nullptr, nullptr, nullptr) : nullptr;
    // Both memory buffers are freed before the check, on success and failure alike, so no path
    // keeps them; the X509 and key frees below accept null.
    BIO_free(certificateBIO);
    BIO_free(keyBIO);
    if (!x509 || !key) {
        X509_free(x509);
        EVP_PKEY_free(key);
        throw std::runtime_error("fake https service: unreadable certificate or key");
    }
    // The server takes its own references to both.
    auto server = std::make_unique<httplib::SSLServer>(x509, key);
    X509_free(x509);
    EVP_PKEY_free(key);
    return server;
}

} // namespace

FakeHTTPSService::FakeHTTPSService(const TestCertificate& certificate)
    : FakeZentroviaService(secureServer(certificate), "https")
{ }

} // namespace tovrin::test
