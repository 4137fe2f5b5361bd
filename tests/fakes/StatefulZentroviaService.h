#pragma once

#include "fakes/FakeZentroviaService.h"
#include "model/KVTBatchItem.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovrin::test {

// A failure the stateful service answers one request with.
struct ServiceFault {
    // HTTP status of the failure envelope {"ok": false, "code", "message"}.
    int status = 503;
    std::optional<std::string> code;
    std::string message = "服务暂时不可用。";
    // Sent as the Retry-After header when present.
    std::optional<std::string> retryAfter;
    // Serve the request first (what it asks for takes effect), then answer with the failure:
    // the answer is lost on its way back.
    bool afterServing = false;
};

// Where a request stands when the request hook sees it.
enum class RequestPhase {
    // It arrived; nothing of it has taken effect.
    arrived,
    // It took effect; its answer has not been sent.
    served,
};

// An answer held back until the test opens the gate (see `StatefulZentroviaService::holdNext`).
class AnswerGate {
public:
    // Lets the held answer go (or the next one pass at once when nothing is held yet).
    void open();
    // Whether a request reached the gate and waits there.
    bool isHolding() const;
    // Runs the calling thread's event loop until a request waits at the gate. False after
    // `timeout` (a failure of the test, not a timing assumption).
    bool waitUntilHolding(std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

private:
    friend class StatefulZentroviaService;
    // Waits on the server thread until opened.
    void hold();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool opened_ = false;
};

// The service as a learning client meets it, on a real HTTP server on 127.0.0.1: devices,
// anonymous credentials (live until revoked), device registration, batches made for each
// request (continuing from the requested next item; a bootstrap starts a new run of items),
// progress acknowledgements, a learning scope revision the test can move (a continuation of an
// older revision is answered 409 "KVT_SELECTION_CHANGED"), scripted faults per path, answers
// held at gates, and a hook that sees every credential-carrying request arrive and take effect.
// Every request is logged by the underlying fake (`http()`).
class StatefulZentroviaService {
public:
    static constexpr const char* anonymousSessionPath = "/api/desktop/anonymous-session";
    static constexpr const char* registerDevicePath = "/api/desktop/register-device";
    static constexpr const char* batchPath = "/api/desktop/v2/kvt/batches/next";
    static constexpr const char* progressPath = "/api/desktop/v2/kvt/progress";
    // Accounts, allocations, pages (StatefulZentroviaServiceAccount.cpp).
    static constexpr const char* authCallbackPath = "/api/desktop/auth-callback";
    static constexpr const char* logoutPath = "/api/desktop/logout";
    static constexpr const char* bootstrapPath = "/api/desktop/v2/bootstrap";
    static constexpr const char* nextWordsPath = "/api/desktop/v2/words/next";
    static constexpr const char* playbackSnapshotPath = "/api/desktop/v2/playback/snapshot";
    static constexpr const char* webTicketPath = "/api/desktop/web-ticket";
    static constexpr const char* inboxPath = "/api/zentrovia/v2/workbench/inbox/items";
    static constexpr const char* homePath = "/api/desktop/v2/home";
    static constexpr const char* settingsConsolePath = "/api/desktop/v2/settings-console";
    static constexpr const char* floatingSettingsPath = "/api/desktop/floating-settings";
    static constexpr const char* updateCheckPath = "/api/desktop/v2/updates/check";

    StatefulZentroviaService();
    ~StatefulZentroviaService();
    StatefulZentroviaService(const StatefulZentroviaService&) = delete;
    StatefulZentroviaService& operator=(const StatefulZentroviaService&) = delete;

    // The HTTP server and its request log.
    FakeZentroviaService& http() noexcept { return http_; }
    const FakeZentroviaService& http() const noexcept { return http_; }
    // "http://127.0.0.1:<port>/api"
    std::string baseURL() const { return http_.baseURL("/api"); }

    // --- What the service knows ---

    // Whether the credential is live: handed out by an anonymous session and not revoked.
    bool accepts(const std::string& credential) const;
    // The live credentials, in the order they were handed out.
    std::vector<std::string> liveCredentials() const;
    // The device a credential was handed out for; empty when unknown.
    std::string deviceOf(const std::string& credential) const;
    // Revokes one credential, or every live one.
    void revoke(const std::string& credential);
    void revokeAll();
    // Makes a credential live for a device, as an earlier session would have.
    void grant(const std::string& credential, const std::string& deviceID);

    // --- Accounts (StatefulZentroviaServiceAccount.cpp) ---

    // A login code that the browser would bring: accepted once, under any live credential, for
    // the account. The candidate of the exchange becomes a live credential of that account on
    // the bearer's device.
    void addLoginCode(const std::string& code, const std::string& account);
    // The account a credential signs in; empty for an anonymous one or an unknown one.
    std::string accountOf(const std::string& credential) const;
    // Exchanges echo this credential instead of the candidate; none echoes the candidate.
    void setEchoedLoginCredential(std::optional<std::string> credential);
    // Makes a credential live for a device and an account, as an earlier login would have.
    void grantAccount(const std::string& credential, const std::string& deviceID, const std::string& account);

    // --- Allocations, tickets, pages (StatefulZentroviaServiceAccount.cpp) ---

    // What the bootstrap and the next-words requests answer (both empty unless set).
    void setBootstrapAnswer(JSONValue answer);
    void setNextWordsAnswer(JSONValue answer);
    // The text of the next web tickets; none hands out a fresh ticket each time. Tickets are
    // good once, for the inbox, with the device they were made for.
    void setTicketText(std::optional<std::string> text);
    // What the inbox answers for an accepted capture; none answers {"item": {"item_id": …}}
    // with a fresh valid id.
    void setInboxAnswer(std::optional<JSONValue> answer);
    // What the home data answers; none answers {"account": {"signed_in": …}} for the bearer.
    void setHomeData(std::optional<JSONValue> answer);

    // --- How it answers ---

    // Items per batch (3 unless set); 0 answers the empty batch "no_eligible_items".
    void setBatchSize(int count);
    // The revision of the current learning scope (1 unless set). Moving it makes a
    // continuation of the old revision fail with 409 "KVT_SELECTION_CHANGED".
    void setSelectionRevision(std::int64_t revision);
    // Anonymous sessions echo this credential instead of the candidate; none echoes the
    // candidate.
    void setEchoedCredential(std::optional<std::string> credential);
    // A replay request (a next item given) gets a batch that starts one item later.
    void setReplayStartsElsewhere(bool elsewhere);

    // Changes every item of the batches served from now on, just before they are sent (none
    // serves them as made).
    void setItemDecorator(std::function<void(KVTBatchItem&)> decorate);

    // The next `count` requests to `path` get the fault.
    void failNext(const std::string& path, ServiceFault fault, int count = 1);
    // The next request to `path` is answered as usual (served, or failed by a scripted fault),
    // but its answer is held at the gate until the gate opens.
    std::shared_ptr<AnswerGate> holdNext(const std::string& path);

    // Called on a server thread for every request to the paths above, once as it arrives and
    // once when it took effect (before its answer is sent; not for faults that do not serve it).
    // Answering false as it arrives loses the request: it takes no effect and gets no useful
    // answer.
    using RequestHook = std::function<bool(const RecordedRequest&, RequestPhase)>;
    void setRequestHook(RequestHook hook);

private:
    struct CredentialRecord {
        std::string deviceID;
        bool live = true;
        // The account it signs in; empty for an anonymous credential.
        std::string account = {};
    };
    struct TicketRecord {
        std::string deviceID;
        bool used = false;
    };

    ScriptedAnswer handle(const std::string& path, const RecordedRequest& request);
    ScriptedAnswer serve(const std::string& path, const RecordedRequest& request);
    ScriptedAnswer serveAnonymousSession(const RecordedRequest& request);
    ScriptedAnswer serveRegistration(const RecordedRequest& request);
    ScriptedAnswer serveBatch(const RecordedRequest& request);
    ScriptedAnswer serveProgress(const RecordedRequest& request);
    bool isAuthorized(const RecordedRequest& request) const;
    static ScriptedAnswer failure(const ServiceFault& fault);
    // The account, allocation and page routes (StatefulZentroviaServiceAccount.cpp).
    void installAccountRoutes();
    std::optional<ScriptedAnswer> serveAccount(const std::string& path, const RecordedRequest& request);
    ScriptedAnswer serveLogin(const RecordedRequest& request);
    ScriptedAnswer serveLogout(const RecordedRequest& request);
    ScriptedAnswer serveWebTicket(const RecordedRequest& request);
    ScriptedAnswer serveInbox(const RecordedRequest& request);
    ScriptedAnswer serveUpdateCheck(const RecordedRequest& request);
    static std::string bearerOf(const RecordedRequest& request);
    static ScriptedAnswer rejectedCredential();

    mutable std::mutex mutex_;
    std::map<std::string, CredentialRecord> credentials_;
    std::vector<std::string> issued_;
    int batchSize_ = 3;
    std::int64_t selectionRevision_ = 1;
    int bootstraps_ = 0;
    std::optional<std::string> echoedCredential_;
    bool replayStartsElsewhere_ = false;
    std::function<void(KVTBatchItem&)> decorateItem_;
    std::map<std::string, std::deque<ServiceFault>> faults_;
    std::map<std::string, std::deque<std::shared_ptr<AnswerGate>>> gates_;
    // Every gate handed out: all are opened when the service stops.
    std::vector<std::shared_ptr<AnswerGate>> allGates_;
    RequestHook hook_;
    std::map<std::string, std::string> loginCodes_;
    std::optional<std::string> echoedLoginCredential_;
    JSONValue bootstrapAnswer_ = JSONValue(JSONValue::Object{});
    JSONValue nextWordsAnswer_ = JSONValue(JSONValue::Object{});
    std::optional<std::string> ticketText_;
    std::map<std::string, TicketRecord> tickets_;
    int ticketsIssued_ = 0;
    std::optional<JSONValue> inboxAnswer_;
    int inboxItems_ = 0;
    std::optional<JSONValue> homeData_;

    // Last: stopped and joined first, while the state above is intact.
    FakeZentroviaService http_;
};

} // namespace tovrin::test
