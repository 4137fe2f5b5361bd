#pragma once

#include "fakes/FakeZentroviaService.h"
#include "fakes/TestCertificates.h"

namespace tovrin::test {

// The fake service speaking https on 127.0.0.1 (cpp-httplib's SSLServer) with a certificate
// of a test authority, so that clients are tested with full certificate verification: they
// trust the authority (DownloadSessionSettings::additionalCACertificates) and nothing else.
// Routes, answers and the request log as for FakeZentroviaService.
class FakeHTTPSService : public FakeZentroviaService {
public:
    // Serves with `certificate`; throws std::runtime_error when the server refuses it.
    explicit FakeHTTPSService(const TestCertificate& certificate);
};

} // namespace tovrin::test
