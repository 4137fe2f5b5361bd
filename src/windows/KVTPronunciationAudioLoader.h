#pragma once

#include "support/CancelToken.h"
#include "support/DownloadSessionSettings.h"

#include <QByteArray>
#include <QNetworkReply>
#include <boost/url/url.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <stdexcept>

namespace tovrin {

// How a pronunciation download runs beyond its fixed rules.
struct KVTPronunciationAudioLoadOptions {
    // Multiplies both time bounds. Tests shrink time with it; the program leaves it at 1.
    double timeScale = 1.0;
    // Proxy and extra trusted authorities; the program passes none.
    DownloadSessionSettings session;
};

// Downloads one pronunciation recording over https, bounded in time and size, in a session of
// its own that keeps and sends no cookies, credentials or cache. Follows a redirect only to an
// address the pronunciation policy accepts, and keeps no byte of an answer the policy refuses.
class KVTPronunciationAudioLoader {
public:
    KVTPronunciationAudioLoader() = delete;

    // The loader refused the address, the answer or its body.
    class Failure : public std::runtime_error {
    public:
        enum class Kind { invalidAudio };
        explicit Failure(Kind kind);
        Kind kind() const noexcept { return kind_; }

    private:
        Kind kind_;
    };

    // The exchange itself failed: no connection, TLS, an unanswered challenge, a time-out or
    // cancellation.
    class TransferError : public std::runtime_error {
    public:
        TransferError(QNetworkReply::NetworkError code, bool timedOut, bool cancelled, const std::string& message);
        QNetworkReply::NetworkError code() const noexcept { return code_; }
        bool timedOut() const noexcept { return timedOut_; }
        bool cancelled() const noexcept { return cancelled_; }

    private:
        QNetworkReply::NetworkError code_;
        bool timedOut_;
        bool cancelled_;
    };

    using Options = KVTPronunciationAudioLoadOptions;

    // Ends an exchange that receives nothing for this long.
    static constexpr std::chrono::seconds requestTimeout{8};
    // Ends an exchange, redirects included, that takes longer than this.
    static constexpr std::chrono::seconds resourceTimeout{8};
    // The most bytes a recording may have.
    static constexpr qint64 maximumLength = 2'097'152;

    // The bytes of the recording at `address`: a GET with "Accept: audio/*", status 2xx from an
    // accepted address, an audio type, at most `maximumLength` bytes announced and received, at
    // least one byte. Throws Failure (invalidAudio) for a refused address, answer or body,
    // TransferError otherwise; cancelling `cancel` ends it with TransferError (cancelled).
    static QCoro::Task<QByteArray> load(boost::urls::url address, CancelToken cancel = {}, Options options = {});
};

} // namespace tovrin
