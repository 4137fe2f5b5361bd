/*
 * Tests the pronunciation audio loader against a local HTTPS server whose certificates come from a
 * test authority. A download is accepted only for an https address without user info or fragment,
 * answering with a success status, an audio content type and a non-empty body of at most
 * `maximumLength` bytes. These checks hold for both announced and chunked bodies. Redirects must
 * pass the same address check, no cookies or credentials are ever sent, and TLS needs a trusted
 * certificate for the right name. A hanging download ends with a TransferError, either by time-out
 * or by cancellation.
 */
#include "windows/KVTPronunciationAudioLoader.h"

#include "fakes/FakeHTTPSService.h"
#include "fakes/TaskRunner.h"
#include "fakes/TestCertificates.h"

#include <QCoreApplication>
#include <QSslCertificate>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

namespace tovrin {
namespace {

using Loader = KVTPronunciationAudioLoader;
using test::ScriptedAnswer;

// The largest accepted body, in bytes; the tests probe it exactly and one byte above.
constexpr qint64 limit = Loader::maximumLength;

// Defaults to status 200 and "audio/mpeg", so each case changes only the field it tests.
ScriptedAnswer audio(std::string body, std::string type = "audio/mpeg", int status = 200)
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.contentType = std::move(type);
    return answer;
}

class KVTPronunciationAudioLoaderTest : public testing::Test {
protected:
    // Each test trusts the test authority. ServerMustBeTrusted clears this list to see the
    // handshake fail.
    KVTPronunciationAudioLoaderTest()
    {
        options_.session.additionalCACertificates
            = QSslCertificate::fromData(QByteArray::fromStdString(authority_.certificatePEM()));
    }

    std::string address(const std::string& path) const { return server_.origin() + path; }

    test::TaskOutcome<QByteArray> load(const std::string& path, CancelToken cancel = {})
    {
        // Runs the load to completion, then lets its session go before the next request.
        return finished(test::runTask(Loader::load(boost::urls::url(address(path)), cancel, options_)));
    }

    // A download's session goes once the event loop runs again, closing its connection; the
    // server's few threads would otherwise wait for the connections of earlier downloads.
    static test::TaskOutcome<QByteArray> finished(test::TaskOutcome<QByteArray> outcome)
    {
        // Handles only pending `deleteLater` deletions, without running the rest of the event
        // loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return outcome;
    }

    static bool invalidAudio(const test::TaskOutcome<QByteArray>& outcome)
    {
        // Refusals of an address, status, type or size end as a Failure of kind invalidAudio.
        // Network-level failures are TransferErrors instead.
        const auto* failure = outcome.errorAs<Loader::Failure>();
        return failure && failure->kind() == Loader::Failure::Kind::invalidAudio;
    }

    test::TestCertificateAuthority authority_;
    test::FakeHTTPSService server_{authority_.issue({"127.0.0.1"})};
    Loader::Options options_;
};

TEST_F(KVTPronunciationAudioLoaderTest, DownloadsTheRecording)
{
    server_.route("GET", "/serendipity.mp3", audio("ID3 recording"));
    const auto outcome = load("/serendipity.mp3");
    ASSERT_TRUE(outcome.value) << (outcome.error ? "failed" : "");
    EXPECT_EQ(*outcome.value, "ID3 recording");
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Only audio is asked for, and the request carries neither cookies nor credentials.
    EXPECT_EQ(requests[0].header("Accept"), "audio/*");
    EXPECT_FALSE(requests[0].header("Cookie"));
    EXPECT_FALSE(requests[0].header("Authorization"));
}

TEST_F(KVTPronunciationAudioLoaderTest, Answers)
{
    // The limit is inclusive: `limit` bytes pass and `limit + 1` fail. Both appear in announced
    // and chunked forms, so the size is also checked while a body streams in.
    const std::string atLimit(limit, 'a');
    const std::string overLimit(limit + 1, 'a');
    const auto chunked = [](ScriptedAnswer answer) {
        answer.chunked = true;
        return answer;
    };
    const auto headersOnly = [](ScriptedAnswer answer) {
        answer.hangAfterHeaders = true;
        return answer;
    };
    // Type matching ignores case and parameters, so "Audio/MPEG; charset=binary" is accepted. An
    // empty body is refused like any other bad answer.
    const struct {
        const char* name;
        ScriptedAnswer answer;
        bool accepted;
    } cases[] = {
        {"audio type with parameters", audio("ID3", "Audio/MPEG; charset=binary"), true},
        {"exactly the limit, length announced", audio(atLimit), true},
        {"exactly the limit, chunked", chunked(audio(atLimit)), true},
        {"a web page", audio("<html></html>", "text/html"), false},
        {"no type", audio("ID3", ""), false},
        {"not found", audio("ID3", "audio/mpeg", 404), false},
        {"server error", audio("ID3", "audio/mpeg", 500), false},
        {"empty body", audio(""), false},
        {"empty body, chunked", chunked(audio("")), false},
        {"one byte over the limit, length announced", audio(overLimit), false},
        {"one byte over the limit, chunked", chunked(audio(overLimit)), false},
        // Refused on its headers: the body never comes, and a loader waiting for it would end
        // with a time-out instead.
        {"3 MiB announced", headersOnly(audio(std::string(3 * 1024 * 1024, 'a'))), false},
        {"a web page announced", headersOnly(audio("<html></html>", "text/html")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case re-routes the same path to its own answer before loading it.
        server_.route("GET", "/word.mp3", c.answer);
        const auto outcome = load("/word.mp3");
        if (c.accepted) {
            ASSERT_TRUE(outcome.value);
            EXPECT_EQ(outcome.value->toStdString(), c.answer.body);
        } else {
            EXPECT_TRUE(invalidAudio(outcome));
        }
    }
}

TEST_F(KVTPronunciationAudioLoaderTest, RedirectsOnlyToAcceptedAddresses)
{
    server_.route("GET", "/recording.mp3", audio("ID3 recording"));
    // The same server and path over plain http; it must be refused before any request.
    const std::string http = "http://127.0.0.1:" + std::to_string(server_.port()) + "/recording.mp3";
    const struct {
        const char* name;
        std::string location;
        bool followed;
    } cases[] = {
        {"https on the same server", address("/recording.mp3"), true},
        {"relative", "/recording.mp3", true},
        {"to http", http, false},
        {"with a fragment", address("/recording.mp3#t=1"), false},
        {"with a user", "https://user@127.0.0.1:" + std::to_string(server_.port()) + "/recording.mp3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is cleared per case, so the request count for /recording.mp3 belongs to this
        // case alone.
        server_.clearLog();
        // Followed only to https on the same server or a relative path. A refused target ends as
        // invalidAudio and is never requested.
        server_.route("GET", "/moved.mp3", ScriptedAnswer::redirect(302, c.location));
        const auto outcome = load("/moved.mp3");
        if (c.followed) {
            ASSERT_TRUE(outcome.value);
            EXPECT_EQ(*outcome.value, "ID3 recording");
            EXPECT_EQ(server_.requests("/recording.mp3").size(), 1u);
        } else {
            EXPECT_TRUE(invalidAudio(outcome));
            EXPECT_TRUE(server_.requests("/recording.mp3").empty());
        }
    }
}

TEST_F(KVTPronunciationAudioLoaderTest, KeepsNoCookies)
{
    // Cookies are set both on the redirect and on the final answer, to see that neither is sent
    // back.
    ScriptedAnswer moved = ScriptedAnswer::redirect(302, "/recording.mp3");
    moved.headers.emplace_back("Set-Cookie", "session=moved; Path=/");
    ScriptedAnswer recording = audio("ID3 recording");
    recording.headers.emplace_back("Set-Cookie", "session=first; Path=/");
    server_.route("GET", "/moved.mp3", moved);
    server_.route("GET", "/recording.mp3", recording);
    ASSERT_TRUE(load("/moved.mp3").value);
    ASSERT_TRUE(load("/recording.mp3").value);
    const auto requests = server_.requests();
    // At least three requests: the redirect, the recording it leads to, and the second direct
    // load. None may carry a Cookie header.
    ASSERT_GE(requests.size(), 3u);
    EXPECT_GE(server_.requests("/recording.mp3").size(), 2u);
    for (const auto& request : requests) {
        EXPECT_FALSE(request.header("Cookie")) << request.path;
    }
}

TEST_F(KVTPronunciationAudioLoaderTest, ChallengeStaysUnanswered)
{
    // A 401 with a Basic challenge and an empty text body: the loader must fail without sending a
    // second request with credentials.
    ScriptedAnswer challenge = audio("", "text/plain", 401);
    challenge.headers.emplace_back("WWW-Authenticate", "Basic realm=\"recordings\"");
    server_.route("GET", "/word.mp3", challenge);
    const auto outcome = load("/word.mp3");
    EXPECT_FALSE(outcome.value);
    EXPECT_TRUE(outcome.error);
    EXPECT_EQ(server_.requestCount(), 1u);
}

TEST_F(KVTPronunciationAudioLoaderTest, ServerMustBeTrusted)
{
    server_.route("GET", "/word.mp3", audio("ID3"));
    // Without the test authority the certificate is not trusted.
    options_.session.additionalCACertificates.clear();
    const auto untrusted = load("/word.mp3");
    ASSERT_TRUE(untrusted.errorAs<Loader::TransferError>());
    EXPECT_EQ(untrusted.errorAs<Loader::TransferError>()->code(), QNetworkReply::SslHandshakeFailedError);

    // A trusted authority, but a certificate for another name.
    test::FakeHTTPSService elsewhere(authority_.issue({"recordings.example"}));
    elsewhere.route("GET", "/word.mp3", audio("ID3"));
    // The authority is trusted again, so the only fault left is the name on the certificate; the
    // server then sees zero requests.
    options_.session.additionalCACertificates
        = QSslCertificate::fromData(QByteArray::fromStdString(authority_.certificatePEM()));
    const auto misnamed
        = finished(test::runTask(Loader::load(boost::urls::url(elsewhere.origin() + "/word.mp3"), {}, options_)));
    ASSERT_TRUE(misnamed.errorAs<Loader::TransferError>());
    EXPECT_EQ(misnamed.errorAs<Loader::TransferError>()->code(), QNetworkReply::SslHandshakeFailedError);
    EXPECT_EQ(elsewhere.requestCount(), 0u);
}

TEST_F(KVTPronunciationAudioLoaderTest, HangEndsAtTheScaledBound)
{
    ScriptedAnswer hang = audio("ID3");
    hang.hang = true;
    server_.route("GET", "/word.mp3", hang);
    // Shrinks the loader's time bound to a twentieth, so the hang ends quickly with a time-out
    // rather than a success.
    options_.timeScale = 0.05;
    const auto outcome = load("/word.mp3");
    // Frees the hanging server thread only after the loader has given up.
    server_.releaseHangs();
    ASSERT_TRUE(outcome.errorAs<Loader::TransferError>());
    EXPECT_TRUE(outcome.errorAs<Loader::TransferError>()->timedOut());
}

TEST_F(KVTPronunciationAudioLoaderTest, CancelEndsTheDownload)
{
    ScriptedAnswer hang = audio("ID3");
    hang.hang = true;
    server_.route("GET", "/word.mp3", hang);
    CancelToken cancel;
    // Cancelled once the request has reached the server.
    QTimer poll;
    // Polls every millisecond and cancels only once the request has reached the server, so an
    // in-flight download is cancelled, not one not yet sent.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (server_.requestCount() > 0) {
            cancel.cancel();
        }
    });
    poll.start(1);
    const auto outcome = load("/word.mp3", cancel);
    server_.releaseHangs();
    ASSERT_TRUE(outcome.errorAs<Loader::TransferError>());
    EXPECT_TRUE(outcome.errorAs<Loader::TransferError>()->cancelled());
}

TEST_F(KVTPronunciationAudioLoaderTest, RefusedAddressSendsNothing)
{
    // Plain http, a fragment and user info are each refused as invalidAudio; the request count
    // staying at zero shows none reached the server.
    for (const std::string& bad : {"http://127.0.0.1:" + std::to_string(server_.port()) + "/word.mp3",
             address("/word.mp3#x"), "https://u:p@127.0.0.1:" + std::to_string(server_.port()) + "/word.mp3"}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(invalidAudio(test::runTask(Loader::load(boost::urls::url(bad), {}, options_))));
    }
    EXPECT_EQ(server_.requestCount(), 0u);
}

} // namespace
} // namespace tovrin
