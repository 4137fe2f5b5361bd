#pragma once

#include "capture/KVTTextCapture.h"
#include "client/QueryEncoding.h"
#include "client/ZentroviaAPIError.h"
#include "model/DateTime.h"
#include "model/JSONValue.h"
#include "model/KVTBatchRequest.h"
#include "model/KVTBatchResponse.h"
#include "model/KVTProgress.h"
#include "model/ZentroviaAllocation.h"
#include "model/ZentroviaCredentialResponse.h"
#include "model/ZentroviaDesktopResponse.h"
#include "model/ZentroviaWebTicketResponse.h"
#include "support/CancelToken.h"
#include "update/ClientUpdateResponse.h"

#include <QObject>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QNetworkAccessManager;

namespace tovrin {

// The HTTP session a client sends through.
struct ZentroviaSessionOptions {
    // Shared with other clients when given; otherwise the client makes its own, with cookies
    // kept in memory only and no cache.
    std::shared_ptr<QNetworkAccessManager> manager;
    // Bounds every exchange, redirects included, from the first byte sent to the last byte read.
    std::chrono::milliseconds resourceTimeout{std::chrono::seconds(30)};
    // Multiplies every time-out (the request's own and the resource bound). Tests shrink time
    // with it; the program leaves it at 1.
    double timeScale = 1.0;
    // The current time; none means the system clock.
    std::function<Date()> clock;
};

// One request to the service, as an endpoint hands it to the engine.
struct ZentroviaRequest {
    std::string method = "GET";
    // Relative to the API base, without a leading "/" ("desktop/v2/bootstrap").
    std::string path;
    // Sent as "Authorization: Bearer …" when present and not empty.
    std::optional<std::string> credential;
    // Sent in order; none means the address carries no query at all.
    std::vector<QueryItem> query;
    // An encoded JSON body.
    std::optional<std::string> bodyData;
    // Sent as "X-Zentrovia-Ticket" / "X-Device-Id" when present, also when empty.
    std::optional<std::string> webTicket;
    std::optional<std::string> deviceID;
    // Cancelling it aborts the exchange with TransportError::Code::cancelled.
    CancelToken cancel;
};

// The client's only road to the service's HTTP API. Lives on the main thread; its operations
// are coroutines, and others may run while one waits for the network. Endpoint groups are
// defined in their own source files on top of the one generic engine, `sendData`.
class ZentroviaAPIClient : public QObject {
    Q_OBJECT
public:
    explicit ZentroviaAPIClient(QUrl baseURL, ZentroviaSessionOptions session = {}, QObject* parent = nullptr);
    ~ZentroviaAPIClient() override;

    const QUrl& baseURL() const noexcept { return baseURL_; }

    // --- Identity and session (ZentroviaAPIClientIdentity.cpp) ---

    // POST "desktop/anonymous-session" without a bearer; the body carries the candidate.
    QCoro::Task<ZentroviaCredentialResponse> createAnonymousSession(
        std::string deviceID, std::string credential, CancelToken cancel = {});
    // POST "desktop/register-device" under the committed credential; any JSON object answers.
    QCoro::Task<void> registerDevice(std::string deviceID, std::string credential, CancelToken cancel = {});
    // GET "desktop/v2/bootstrap?device_id=…" (a content path).
    QCoro::Task<ZentroviaDesktopResponse> bootstrap(
        std::string deviceID, std::string credential, CancelToken cancel = {});
    // POST "desktop/auth-callback": authenticated with the current credential, the body
    // carries the login's code and the candidate that is to become the account's credential.
    QCoro::Task<ZentroviaCredentialResponse> exchangeAuthCode(
        std::string code, std::string currentCredential, std::string candidateCredential, CancelToken cancel = {});
    // POST "desktop/logout"; any JSON value answers.
    QCoro::Task<void> logout(std::string deviceID, std::string credential, CancelToken cancel = {});

    // --- Learning (ZentroviaAPIClientLearning.cpp) ---

    // POST "desktop/v2/kvt/batches/next". An unusable request is refused before sending and
    // an answer that is not usable for it is refused (invalidResponse).
    QCoro::Task<KVTBatchResponse> nextKVTBatch(
        KVTBatchRequest request, std::string credential, CancelToken cancel = {});
    // POST "desktop/v2/kvt/progress" (5 s time-out). The answer must be schema 2 and
    // acknowledge exactly this report id and progress sequence.
    QCoro::Task<KVTProgressResponse> reportKVTProgress(
        KVTProgressRequest request, std::string credential, CancelToken cancel = {});
    // POST "desktop/v2/playback/snapshot" with the item's place and the time of sending.
    QCoro::Task<void> reportSnapshot(
        ZentroviaAllocation allocation, ZentroviaAllocationItem item, std::string credential, CancelToken cancel = {});
    // POST "desktop/v2/words/next" with {"allocation_id": …}, or {} without one.
    QCoro::Task<ZentroviaDesktopResponse> nextWords(
        std::optional<std::string> allocationID, std::string credential, CancelToken cancel = {});

    // --- The engine ---

    // Reads a JSON value as the expected record; none when it does not decode. The value is
    // the engine's own parse of the answer: a decoder may take parts of it (texts, members)
    // instead of copying them.
    template <typename T>
    using Decoder = std::function<std::optional<T>(JSONValue&)>;

    // Sends the request and reads the answer as T: the data of a success envelope that
    // decodes as T, else the whole body as T. Throws ZentroviaAPIError or TransportError.
    // A ticket, device id or credential that `isSendableHeaderValue` refuses, or an answer
    // body beyond `maximumAnswerBytes`, fails with `invalidResponse`; the former sends nothing.
    template <typename T>
    QCoro::Task<T> sendData(ZentroviaRequest request, Decoder<T> decode)
    {
        std::optional<T> result;
        co_await exchange(std::move(request), [&result, &decode](JSONValue& value) {
            result = decode(value);
            return result.has_value();
        });
        co_return std::move(*result);
    }
    // The same with any JSON value as the expected record.
    QCoro::Task<JSONValue> sendJSON(ZentroviaRequest request);

    // The largest answer body the engine reads, in bytes (4 MiB). The largest answer the
    // service sends, a batch of 500 items, is about 0.7 MB; the bound leaves five times that
    // room and keeps what a broken or hostile answer can make the client hold (the body and
    // its JSON tree) small. A body announced or received beyond it ends the exchange at once
    // with `invalidResponse`.
    static constexpr qint64 maximumAnswerBytes = 4 * 1024 * 1024;

    // The four content paths, compared as whole texts.
    static bool isContentPath(std::string_view path) noexcept;
    // The request's own time-out: 5 s on exactly "desktop/v2/kvt/progress", else 60 s.
    static std::chrono::milliseconds requestTimeout(std::string_view path) noexcept;
    // The time before which the caller should not ask again, from a Retry-After value.
    static Date retryDate(const std::optional<std::string>& retryAfter, Date now);
    // The address of a request: the path resolved against the base (taken as a folder), with
    // exactly the given query items. None when no address can be formed.
    std::optional<QUrl> requestURL(std::string_view path, const std::vector<QueryItem>& query) const;

    // The time before which content requests with this credential are refused locally.
    std::optional<Date> contentRetryDate(const std::string& credential) const;

    // --- Pages, capture and settings ---

    // POST "desktop/web-ticket": a one-time ticket for opening the service page `target`. A
    // ticket that could not be sent as a header value fails with `invalidResponse`.
    QCoro::Task<ZentroviaWebTicketResponse> createWebTicket(
        std::string deviceID, std::string target, std::optional<std::string> credential);
    // GET "desktop/v2/settings-console" with the pairs as query items, ascending by key.
    QCoro::Task<JSONValue> getSettingsConsole(
        std::map<std::string, std::string> query, std::optional<std::string> credential);
    // POST "desktop/floating-settings" with the value as body, member names unchanged.
    QCoro::Task<JSONValue> saveFloatingSettings(JSONValue settings, std::optional<std::string> credential);
    // POST "zentrovia/v2/workbench/inbox/items" with the capture's body, authorised by the
    // ticket and device headers and never by a credential.
    QCoro::Task<JSONValue> createInboxCapture(KVTTextCapture capture, std::string deviceID, std::string ticket);
    // GET "desktop/v2/home" (a content request).
    QCoro::Task<JSONValue> getHomeData(std::optional<std::string> credential);

    // --- Update check ---

    // POST "desktop/v2/updates/check". The offer, when there is one, has passed its validation
    // against the release download host; a refused offer throws ClientUpdateFailure.
    QCoro::Task<ClientUpdateResponse> checkClientUpdate(std::optional<std::string> credential);

private:
    struct Answer {
        int status = 0;
        std::string body;
        std::optional<std::string> retryAfter;
    };
    // Reads the value handed to it, which it may take parts of; false when it does not decode.
    using AnswerReader = std::function<bool(JSONValue&)>;

    QCoro::Task<void> exchange(ZentroviaRequest request, AnswerReader read);
    QCoro::Task<Answer> transfer(const ZentroviaRequest& request, QUrl url);
    void readAnswer(const ZentroviaRequest& request, const Answer& answer, const AnswerReader& read);
    ZentroviaAPIError serverError(const ZentroviaRequest& request, const Answer& answer, std::int64_t status,
        std::optional<std::string> code, std::string message, std::optional<JSONValue> details);
    Date now() const;
    static ZentroviaRequest post(
        std::string path, std::optional<std::string> credential, const JSONValue& body, CancelToken cancel);

    QUrl baseURL_;
    ZentroviaSessionOptions session_;
    std::map<std::string, Date> contentRetryDates_;
};

} // namespace tovrin
