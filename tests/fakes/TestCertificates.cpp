/*
 * Builds, in memory with OpenSSL, a certificate authority for one test and the TLS server
 * certificates it signs, handing both back as PEM text. The constructor makes a P-256 key and a
 * self-signed authority certificate, and keeps both in Keys for issue(). issue() makes a fresh key
 * for each server certificate, puts the first name in the subject and every name in the subject
 * alternative names, and signs with the authority's key. Each OpenSSL failure passes through
 * check() and becomes a std::runtime_error.
 */
#include "fakes/TestCertificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <functional>
#include <stdexcept>

namespace tovrin::test {

namespace {

// These deleters let unique_ptr free each OpenSSL object with its own free function, including
// when check() throws.
struct FreeKey {
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct FreeCertificate {
    void operator()(X509* certificate) const noexcept { X509_free(certificate); }
};
struct FreeExtension {
    void operator()(X509_EXTENSION* extension) const noexcept { X509_EXTENSION_free(extension); }
};
struct FreeBIO {
    void operator()(BIO* bio) const noexcept { BIO_free(bio); }
};

using Key = std::unique_ptr<EVP_PKEY, FreeKey>;
using Certificate = std::unique_ptr<X509, FreeCertificate>;

void check(bool ok, const char* what)
{
    if (!ok) {
        throw std::runtime_error(std::string("test certificates: ") + what);
    }
}

Key newKey()
{
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "cannot make a key");
    return key;
}

std::string pem(const std::function<int(BIO*)>& write)
{
    std::unique_ptr<BIO, FreeBIO> bio(BIO_new(BIO_s_mem()));
    check(bio && write(bio.get()) == 1, "cannot write PEM");
    char* data = nullptr;
    // data points into the BIO's buffer, so the bytes are copied into the string before the BIO is
    // freed.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The issuer is given so that an extension such as the authority key identifier "keyid:always"
    // can read the issuer's subject key identifier.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, FreeExtension> extension(
        X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
    check(extension && X509_add_ext(certificate, extension.get(), -1) == 1, "cannot add an extension");
}

// A certificate of `key` for `commonName`, valid from a day ago to a day ahead, not yet signed.
Certificate newCertificate(EVP_PKEY* key, const std::string& commonName)
{
    Certificate certificate(X509_new());
    check(certificate != nullptr, "cannot make a certificate");
    // Version value 2 is X.509 v3, which extensions require.
    check(X509_set_version(certificate.get(), 2) == 1, "cannot set the version");
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "cannot draw a serial number");
    // Clearing the top bit keeps the 16-byte serial a positive integer.
    serial[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    check(number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get())), "cannot set the serial");
    BN_free(number);
    // 86400 seconds puts one day on each side of now.
    check(X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -86400)
            && X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400),
        "cannot set the validity");
    X509_NAME* name = X509_get_subject_name(certificate.get());
    check(X509_NAME_add_entry_by_txt(
              name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0)
            == 1,
        "cannot set the name");
    check(X509_set_pubkey(certificate.get(), key) == 1, "cannot set the key");
    return certificate;
}

bool isIPAddress(const std::string& name)
{
    unsigned char address[16];
    // inet_pton accepts only textual IPv4 or IPv6 addresses. 16 bytes holds either form.
    return inet_pton(AF_INET, name.c_str(), address) == 1 || inet_pton(AF_INET6, name.c_str(), address) == 1;
}

} // namespace

struct TestCertificateAuthority::Keys {
    Key key;
    Certificate certificate;
};

TestCertificateAuthority::TestCertificateAuthority()
    : keys_(std::make_unique<Keys>())
{
    keys_->key = newKey();
    keys_->certificate = newCertificate(keys_->key.get(), "Tovrin Test Authority");
    X509* ca = keys_->certificate.get();
    // Setting the issuer to its own subject makes the authority self-signed.
    check(X509_set_issuer_name(ca, X509_get_subject_name(ca)) == 1, "cannot set the issuer");
    // pathlen:0 lets the authority sign server certificates but no further authority.
    addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    // The leaves' "keyid:always" authority key identifier refers to this hash.
    addExtension(ca, ca, NID_subject_key_identifier, "hash");
    check(X509_sign(ca, keys_->key.get(), EVP_sha256()) > 0, "cannot sign the authority");
    certificatePEM_ = pem([ca](BIO* bio) { return PEM_write_bio_X509(bio, ca); });
}

TestCertificateAuthority::~TestCertificateAuthority() = default;

TestCertificate TestCertificateAuthority::issue(const std::vector<std::string>& names) const
{
    // The first name becomes the common name, so an empty list throws.
    check(!names.empty(), "a certificate needs a name");
    const Key key = newKey();
    const Certificate certificate = newCertificate(key.get(), names.front());
    X509* leaf = certificate.get();
    X509* ca = keys_->certificate.get();
    check(X509_set_issuer_name(leaf, X509_get_subject_name(ca)) == 1, "cannot set the issuer");
    std::string alternativeNames;
    for (const auto& name : names) {
        alternativeNames
            += (alternativeNames.empty() ? "" : ",") + std::string(isIPAddress(name) ? "IP:" : "DNS:") + name;
    }
    addExtension(leaf, ca, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(leaf, ca, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(leaf, ca, NID_ext_key_usage, "serverAuth");
    addExtension(leaf, ca, NID_subject_alt_name, alternativeNames);
    addExtension(leaf, ca, NID_authority_key_identifier, "keyid:always");
    check(X509_sign(leaf, keys_->key.get(), EVP_sha256()) > 0, "cannot sign the certificate");

    TestCertificate issued;
    issued.certificatePEM = pem([leaf](BIO* bio) { return PEM_write_bio_X509(bio, leaf); });
    // The key is written without a cipher or passphrase, so it is plain PEM text.
    issued.privateKeyPEM = pem(
        [&key](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    return issued;
}

} // namespace tovrin::test
