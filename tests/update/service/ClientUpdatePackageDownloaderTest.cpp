/*
 * Checks the package downloader against a fake release host reached through a proxy tunnel. Each
 * test routes a scripted answer for the package path and runs `download` through the test task
 * runner into a temporary cache. It then classifies the result with `outcomeName`. A success must
 * leave one UUID-named folder holding only the package, and every failure must leave the cache
 * empty. Progress counts collect in `reports`, cleared before each download; `validateFile` is
 * checked separately on files written to another temporary folder.
 */
#include "update/service/ClientUpdatePackageDownloader.h"

#include "UpdateServiceHarness.h"
#include "update/releasehost/FakeReleaseHost.h"

#include "fakes/TaskRunner.h"
#include "platform/seal/Sha256.h"
#include "support/OperationCancelled.h"
#include "update/ClientUpdateFailure.h"
#include "update/service/ClientUpdateTransferError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tovrin {
namespace {

namespace Downloader = ClientUpdatePackageDownloader;
using Kind = ClientUpdateFailure::Kind;
using test::ScriptedAnswer;
using test::sha256Of;

// The path the fake host serves the package at, built from the platform and architecture macros
// and the newer version.
const std::string packagePath = "/desktop/releases/" TOVRIN_PLATFORM "/" TOVRIN_ARCH "/" + test::newerVersion
    + "/update-" + test::newerVersion + ".tovrinpkg";
// Compared byte for byte with each request's raw query, so the downloader must pass the offer's
// query along untouched.
const std::string query = "sign=" + std::string(32, 'a') + "&t=1742000000";

// Cycles through seven characters starting at `seed`; for example `bytes(3)` is "klm". This gives
// bodies whose content varies, so a changed byte alters the digest.
std::string bytes(std::size_t count, char seed = 'k')
{
    std::string text(count, seed);
    for (std::size_t i = 0; i < count; ++i) {
        text[i] = static_cast<char>(seed + static_cast<char>(i % 7));
    }
    return text;
}

// A 200-style answer of raw bytes; only body and content type are set, everything else keeps
// `ScriptedAnswer`'s defaults.
ScriptedAnswer package(std::string body)
{
    ScriptedAnswer answer;
    answer.body = std::move(body);
    answer.contentType = "application/octet-stream";
    return answer;
}

// Sent in chunks with no announced length, so only the received byte count can show a size
// mismatch.
ScriptedAnswer chunked(std::string body)
{
    ScriptedAnswer answer = package(std::move(body));
    answer.chunked = true;
    return answer;
}

// How a download ended.
std::string outcomeName(const test::TaskOutcome<QString>& outcome)
{
    // Turns an outcome into the strings the cases compare with: success, the failure's
    // description, cancelled, transfer error or other error.
    if (outcome.value) {
        return "success";
    }
    if (const auto* failure = outcome.errorAs<ClientUpdateFailure>()) {
        return ClientUpdateFailure::description(failure->kind());
    }
    if (outcome.errorAs<OperationCancelled>()) {
        return "cancelled";
    }
    if (outcome.errorAs<ClientUpdateTransferError>()) {
        return "transfer error";
    }
    return "other error";
}

class ClientUpdatePackageDownloaderTest : public testing::Test {
protected:
    ClientUpdateOffer offerFor(const std::string& body) const
    {
        // Size and digest come from `body` itself, so any failure in a case comes from the answer
        // and not the offer.
        return test::makeOffer(test::newerVersion, static_cast<std::int64_t>(body.size()), sha256Of(body));
    }

    Downloader::Options options(DownloadSessionSettings session) const
    {
        Downloader::Options chosen;
        chosen.cacheDirectory = cache.path();
        chosen.session = std::move(session);
        return chosen;
    }

    test::TaskOutcome<QString> download(const ClientUpdateOffer& offer, Downloader::Options chosen)
    {
        reports.clear();
        // Each progress count is appended to `reports` in the order the downloader reports it.
        auto outcome = test::runTask(Downloader::download(offer, ClientUpdateDownloadPolicy::productionHosts(),
            std::move(chosen), [this](std::int64_t count) -> QCoro::Task<void> {
                reports.push_back(count);
                co_return;
            }));
        // The download's manager goes once the event loop runs again, closing its connection.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return outcome;
    }

    test::TaskOutcome<QString> download(const ClientUpdateOffer& offer)
    {
        // The host's session routes traffic through the fake proxy to its server.
        return download(offer, options(host.session()));
    }

    // The download folders left in the cache.
    QStringList folders() const { return QDir(cache.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }

    test::FakeReleaseHost host;
    QTemporaryDir cache;
    std::vector<std::int64_t> reports;
};

TEST_F(ClientUpdatePackageDownloaderTest, DownloadsTheOfferedPackageThroughItsHost)
{
    const std::string body = bytes(200000);
    host.server().route("GET", packagePath, package(body));
    const auto outcome = download(offerFor(body));
    ASSERT_TRUE(outcome.value) << outcomeName(outcome);

    // One new folder named by an upper-case UUID, holding only the package.
    const QStringList made = folders();
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(
        QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$").match(made[0]).hasMatch())
        << made[0].toStdString();
    EXPECT_EQ(QDir(cache.filePath(made[0])).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList{"Zentrovia.tovrinpkg"});
    // The returned path must be the package file inside the new folder.
    EXPECT_EQ(*outcome.value, cache.filePath(made[0] + "/Zentrovia.tovrinpkg"));
    QFile file(*outcome.value);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), body);

    // Through the proxy, to the production-shaped address, with the offer's query untouched.
    ASSERT_EQ(host.tunnels().size(), 1U);
    EXPECT_EQ(host.tunnels()[0], test::releaseHost() + ":443");
    const auto requests = host.server().requests(packagePath);
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].rawQuery, query);
    // Identity encoding keeps the body byte for byte the package, and no cookie or credential may
    // be sent.
    EXPECT_EQ(requests[0].header("Accept"), "application/octet-stream");
    EXPECT_EQ(requests[0].header("Accept-Encoding"), "identity");
    EXPECT_FALSE(requests[0].header("Cookie"));
    EXPECT_FALSE(requests[0].header("Authorization"));
    // The last report is the whole size.
    ASSERT_FALSE(reports.empty());
    // With 200000 bytes the final count must be 200000.
    EXPECT_EQ(reports.back(), 200000);
}

TEST_F(ClientUpdatePackageDownloaderTest, Answers)
{
    const std::string body = bytes(70000);
    const ClientUpdateOffer offer = offerFor(body);
    // The announced length is set independently of the body, so the body can be shorter than
    // announced.
    const auto withLength = [](ScriptedAnswer answer, std::size_t length) {
        answer.announcedLength = length;
        answer.hangAfterHeaders = false;
        return answer;
    };
    // Hanging after the headers withholds the body, so a refusal can only come from the headers.
    const auto headersOnly = [](ScriptedAnswer answer) {
        answer.hangAfterHeaders = true;
        return answer;
    };
    std::string otherBytes = body;
    // One byte changed at offset 40000 keeps the size and changes the digest.
    otherBytes[40000] = static_cast<char>(otherBytes[40000] + 1);
    const std::string redirectTarget = test::packageAddress(test::newerVersion);
    ScriptedAnswer challenge = package("who are you");
    challenge.status = 401;
    challenge.headers = {{"WWW-Authenticate", "Basic realm=\"releases\""}};
    ScriptedAnswer dropped = package(body);
    dropped.dropConnection = true;

    struct Case {
        const char* name;
        ScriptedAnswer answer;
        std::string outcome;
    };
    const std::string size = ClientUpdateFailure::description(Kind::sizeMismatch);
    const std::string checksum = ClientUpdateFailure::description(Kind::checksumMismatch);
    const std::string unexpected = ClientUpdateFailure::description(Kind::unexpectedResponse);
    // Expected outcomes are the described failure kinds or the names from `outcomeName`. For
    // example, a body of 70001 bytes against an offer of 70000 is a size mismatch, while 30000
    // bytes against an announced 70000 is a transfer error.
    const Case cases[] = {
        {"length announced", package(body), "success"},
        {"no length, exact size", chunked(body), "success"},
        {"no length, one byte more", chunked(body + "x"), size},
        {"no length, one byte fewer", chunked(body.substr(1)), size},
        {"length one more, refused before the body", headersOnly(package(body + "x")), size},
        {"length one fewer", package(body.substr(1)), size},
        {"length announced, body cut short", withLength(package(body.substr(0, 30000)), body.size()), "transfer error"},
        {"other bytes of the same size", package(otherBytes), checksum},
        {"redirect 301", ScriptedAnswer::redirect(301, redirectTarget), unexpected},
        {"redirect 302", ScriptedAnswer::redirect(302, redirectTarget), unexpected},
        {"redirect 307", ScriptedAnswer::redirect(307, redirectTarget), unexpected},
        {"not found",
            [&] {
                ScriptedAnswer answer = package(body);
                answer.status = 404;
                return answer;
            }(),
            unexpected},
        {"partial content",
            [&] {
                ScriptedAnswer answer = package(body);
                answer.status = 206;
                return answer;
            }(),
            unexpected},
        // No credential is given: the challenge is the answer, and not a 200.
        {"credential challenge", challenge, unexpected},
        // The fake announces more than it sends before it drops the connection.
        {"connection dropped", dropped, size},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.server().route("GET", packagePath, c.answer);
        const auto outcome = download(offer);
        EXPECT_EQ(outcomeName(outcome), c.outcome);
        // Frees any hung answer so the next case's request is not held behind it.
        host.server().releaseHangs();
        // A success leaves exactly one folder, which is removed so the next case counts from zero;
        // a failure must leave none.
        if (outcome.value) {
            EXPECT_EQ(folders().size(), 1);
            QDir(cache.filePath(folders()[0])).removeRecursively();
        } else {
            EXPECT_TRUE(folders().isEmpty()) << folders().join(' ').toStdString();
        }
    }
    // No redirect was followed, no answer given to the challenge.
    for (const auto& request : host.server().requests()) {
        EXPECT_EQ(request.path, packagePath);
        EXPECT_FALSE(request.header("Authorization"));
    }
}

TEST_F(ClientUpdatePackageDownloaderTest, ProgressFallsOnFullBuffers)
{
    struct Case {
        const char* name;
        std::size_t size;
        std::vector<std::int64_t> reports;
    };
    // A report falls on each full 65536-byte buffer and once more at the end. So 1000 bytes give
    // {1000}, exactly 65536 give {65536, 65536}, and 65537 give {65536, 65537}.
    const Case cases[] = {
        {"1000 bytes: the final report only", 1000, {1000}},
        {"65536 bytes: a full buffer, then the end", 65536, {65536, 65536}},
        {"65537 bytes", 65537, {65536, 65537}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = bytes(c.size);
        host.server().route("GET", packagePath, chunked(body));
        const auto outcome = download(offerFor(body));
        ASSERT_TRUE(outcome.value) << outcomeName(outcome);
        EXPECT_EQ(reports, c.reports);
    }
}

TEST_F(ClientUpdatePackageDownloaderTest, DigestInCapitalsMatches)
{
    const std::string body = bytes(5000);
    ClientUpdateOffer offer = offerFor(body);
    // Upper-casing the hex digest must still match, so the comparison ignores letter case.
    std::transform(offer.sha256.begin(), offer.sha256.end(), offer.sha256.begin(),
        [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    host.server().route("GET", packagePath, package(body));
    const auto outcome = download(offer);
    EXPECT_TRUE(outcome.value) << outcomeName(outcome);
}

TEST_F(ClientUpdatePackageDownloaderTest, RefusedBeforeAnythingIsMade)
{
    ClientUpdateOffer overHTTP = offerFor("x");
    // `substr(5)` drops "https" from the address and "http" takes its place, leaving host and path
    // unchanged.
    overHTTP.downloadURL = boost::urls::url("http" + test::packageAddress(test::newerVersion).substr(5));
    const auto outcome = download(overHTTP);
    EXPECT_EQ(outcomeName(outcome), ClientUpdateFailure::description(Kind::untrustedURL));
    // No tunnel and no folder show the plain-HTTP address was refused before any network or disk
    // work.
    EXPECT_TRUE(host.tunnels().empty());
    EXPECT_TRUE(folders().isEmpty());
}

TEST_F(ClientUpdatePackageDownloaderTest, AnUntrustedCertificateEndsTheTransfer)
{
    const std::string body = bytes(100);
    host.server().route("GET", packagePath, package(body));
    // With a session that does not trust the host's certificate, the TLS handshake fails before
    // any request reaches the server.
    const auto outcome = download(offerFor(body), options(host.untrustedSession()));
    EXPECT_EQ(outcomeName(outcome), "transfer error");
    EXPECT_TRUE(host.server().requests().empty());
    EXPECT_TRUE(folders().isEmpty());
}

TEST_F(ClientUpdatePackageDownloaderTest, CancellationAndTimeOuts)
{
    const std::string body = bytes(100);
    ScriptedAnswer hanging = package(body);
    hanging.hangAfterHeaders = true;
    // No announced length and no body, so the transfer only ends by cancellation or a time-out.
    hanging.announcedLength.reset();
    host.server().route("GET", packagePath, hanging);

    // Cancelled once the server holds the request.
    CancelToken cancel;
    Downloader::Options chosen = options(host.session());
    chosen.cancel = cancel;
    // The task is created without running, so the cancel token can fire while the server holds the
    // request; `runUntil` pumps events until that request arrives.
    auto running = Downloader::download(offerFor(body), ClientUpdateDownloadPolicy::productionHosts(), chosen,
        [](std::int64_t) -> QCoro::Task<void> { co_return; });
    ASSERT_TRUE(test::runUntil([&] { return host.server().requestCount() == 1; }));
    cancel.cancel();
    const auto cancelled = test::runTask(std::move(running));
    EXPECT_EQ(outcomeName(cancelled), "cancelled");
    EXPECT_TRUE(folders().isEmpty());
    host.server().releaseHangs();

    // No byte for longer than the transfer time-out, and a whole transfer longer than allowed.
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "whole transfer" : "silence");
        Downloader::Options limited = options(host.session());
        (whole ? limited.totalTimeout : limited.transferTimeout) = std::chrono::milliseconds(300);
        const auto outcome = download(offerFor(body), limited);
        EXPECT_EQ(outcomeName(outcome), "transfer error");
        EXPECT_TRUE(folders().isEmpty());
        host.server().releaseHangs();
    }
}

// A large package streams through a bounded buffer: the reply never holds more than its bound.
TEST_F(ClientUpdatePackageDownloaderTest, LargePackageStreamsThroughABoundedBuffer)
{
    // 200 MiB, that is 209715200 bytes.
    constexpr std::int64_t size = 200LL * 1024 * 1024;
    ScriptedAnswer endless = package("");
    endless.endless = true; // chunks of "a" without end: one byte past the size fails
    host.server().route("GET", packagePath, endless);
    ClientUpdateOffer offer = test::makeOffer(test::newerVersion, size, std::string(64, 'a'));
    Downloader::Options chosen = options(host.session());
    std::int64_t mostBuffered = 0;
    // Records the largest amount the reply buffer ever held.
    chosen.onReplyBuffered = [&](std::int64_t buffered) { mostBuffered = std::max(mostBuffered, buffered); };
    const auto outcome = download(offer, chosen);
    EXPECT_EQ(outcomeName(outcome), ClientUpdateFailure::description(Kind::sizeMismatch));
    EXPECT_GT(mostBuffered, 0);
    // Streaming must keep the reply within `replyBufferSize` bytes throughout.
    EXPECT_LE(mostBuffered, Downloader::replyBufferSize);
    ASSERT_FALSE(reports.empty());
    // The last report lies between half and all of the size, so the body really streamed far
    // before the mismatch was found.
    EXPECT_LE(reports.back(), size);
    EXPECT_GT(reports.back(), size / 2);
    EXPECT_TRUE(folders().isEmpty());
}

TEST_F(ClientUpdatePackageDownloaderTest, ValidateFile)
{
    const std::string body = bytes(70000);
    const ClientUpdateOffer offer = offerFor(body);
    QTemporaryDir files;
    const auto write = [&](const QString& name, const std::string& content) {
        QFile file(files.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content.data(), static_cast<qint64>(content.size()));
        return file.fileName();
    };
    const QString good = write("good", body);
    std::string changed = body;
    // Index 69999 is the last byte, so the size is kept and the digest changes.
    changed[69999] = 'Z';
    // The link points at the valid file, yet it is expected to fail as a size mismatch rather than
    // validate through the link.
    QFile::link(good, files.filePath("link"));

    struct Case {
        const char* name;
        QString path;
        std::string outcome;
    };
    // A folder also counts as a size mismatch, while a missing path surfaces as a
    // `std::system_error`, named "file error".
    const Case cases[] = {
        {"the package", good, "valid"},
        {"a symbolic link to it", files.filePath("link"), ClientUpdateFailure::description(Kind::sizeMismatch)},
        {"one byte longer", write("longer", body + "x"), ClientUpdateFailure::description(Kind::sizeMismatch)},
        {"one byte shorter", write("shorter", body.substr(1)), ClientUpdateFailure::description(Kind::sizeMismatch)},
        {"same size, other bytes", write("changed", changed), ClientUpdateFailure::description(Kind::checksumMismatch)},
        {"a folder", files.path(), ClientUpdateFailure::description(Kind::sizeMismatch)},
        {"missing", files.filePath("missing"), "file error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = test::runTask(Downloader::validateFile(c.path, offer));
        // Starts as valid and is replaced by the failure kind's description, "file error" for a
        // `std::system_error`, or "other error" for anything else.
        std::string name = "valid";
        if (const auto* failure = outcome.errorAs<ClientUpdateFailure>()) {
            name = ClientUpdateFailure::description(failure->kind());
        } else if (outcome.errorAs<std::system_error>()) {
            name = "file error";
        } else if (outcome.error) {
            name = "other error";
        }
        EXPECT_EQ(name, c.outcome);
    }
}

} // namespace
} // namespace tovrin
