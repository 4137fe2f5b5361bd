// Journeys of a learner through launches, advances and the service's answers: each row is a
// list of steps on one stateful fake service, each step with what must hold after it.

#include "FeedTestSupport.h"

#include <QFile>

#include <algorithm>
#include <array>

namespace tovrin::test {
namespace {

// Runs scripted journeys of a learner against one stateful fake service per journey and checks
// what the feed shows and stores after each step. A JourneyRunner owns a fresh fake service,
// temporary folder, keychain service and feed harness; run goes through the steps in order and
// runStep either calls the feed and awaits its snapshot or arms the fake service for a later
// request. After every step, noteBatches records batches in the order first seen and check tests
// only the expectations the step sets, plus the rule that no identity change stays marked. The
// HTTP log is cleared at the start of each step, so every request count covers that step alone.
enum class Action {
    // The first launch, and a later one (with or without a network).
    start,
    // Before restarting, the runner drains the cursor file's queue and then restarts the harness
    // with the network available.
    restart,
    // Same path as restart, but the harness restart gets false, so the launch runs without the
    // network.
    restartOffline,
    // The rotation's advance.
    advance,
    // The page's synchronise now, and a new learning scope launched from the web.
    synchroniseNow,
    // Calls refreshKVTSelection with the same first two arguments as synchroniseNow, but true as
    // the third.
    scopeLaunch,
    // What the service does meanwhile.
    serviceRevokesCredentials,
    // Sets the service's selection revision to 2. The journey that uses it expects two batch
    // requests in the next advance, which is the single retry its name promises.
    serviceMovesTheScope,
    // Arms a 429 answer with a Retry-After of 120 on the next batch request. This pairs with the
    // retryAtLeast check of 120 seconds.
    serviceRateLimitsNextBatch,
    // Arms a default ServiceFault on the next batch request.
    serviceFailsNextBatch,
    // Account steps: a login with the next code the service issued for the learner's account,
    // a logout, and a logout that arrives while the login waits for the exchange's answer (the
    // logout's own answer is checked in the step; the login then finishes).
    login,
    // Calls logoutCurrentAccount. When there is no credential, the journey expects no request at
    // all.
    logout,
    // Runs through logoutDuringLogin, which returns the login's snapshot as the step's result.
    logoutDuringLogin,
    // What the service does with the next exchange of a code or the next logout.
    serviceRejectsNextExchange,
    // Arms three successive 401 answers with the code DESKTOP_CREDENTIAL_INVALID. A login that
    // sends only two exchanges leaves one of them armed.
    serviceRejectsTheNextThreeExchanges,
    // Arms a 504 on the next exchange with afterServing set, so the service uses the code before
    // it fails the answer.
    serviceLosesNextExchangeAnswer,
    // Makes the service echo a credential of 64 'f' characters in place of the one it issued.
    serviceEchoesAForeignCredential,
    // Arms a default ServiceFault on the next logout request.
    serviceFailsNextLogout,
};

// Requests of one step: anonymous sessions, registrations, batches.
using Requests = std::array<std::size_t, 3>;

// An optional left empty, or a flag left false, skips its check. Designated initializers in the
// tables must follow this declaration order.
struct Expect {
    // The word shown, by its place in the batch shown (1 = first); 0 for no word.
    std::optional<int> word{};
    // The batch shown, counted in the order they were fetched (1 = the first).
    std::optional<int> batch{};
    // Checks both these three counts and that the whole log holds nothing else, so an exchange or
    // logout in the same step fails it. For that reason, account journeys that send those requests
    // leave this unset.
    std::optional<Requests> requests{};
    // The status message: exactly "" for none, else its beginning.
    std::optional<std::string> error{};
    // Compares the session ID after the step with the one read before it. It needs a session
    // before the step, so it cannot be set on a first start.
    std::optional<bool> sameSession{};
    // Compares the device ID in the same way, so it also needs a session before the step.
    std::optional<bool> sameDevice{};
    // Read from the step's snapshot, so the step must have called the feed.
    std::optional<bool> loginRequired{};
    // Read from the snapshot's canRetryLearning.
    std::optional<bool> canRetry{};
    // The service's retry time is at least this far ahead.
    std::optional<std::chrono::seconds> retryAtLeast{};
    // The last batch request continued the stored batch (its revision, scope and next item).
    bool continuation = false;
    // The previous session's file and credential item are gone; the new credential is live.
    bool oldIdentityGone = false;
    // Exchanges of a login code and logout requests sent in the step.
    std::optional<std::size_t> exchanges{};
    // Counts requests to the logout path in the step. logoutDuringLogin also checks that none was
    // sent while the login was held.
    std::optional<std::size_t> logouts{};
    // The feed's credential signs in the learner's account (true), is anonymous (false).
    std::optional<bool> signedIn{};
    // Checked three ways at once: the snapshot's flag, the credential the probe reads, and whether
    // the state has a credential slot.
    std::optional<bool> hasCredential{};
    // Whether the stored state keeps a pending credential slot, such as the candidate kept after a
    // lost exchange answer.
    std::optional<bool> pendingSlot{};
    // Read from the snapshot's localExperienceAvailable.
    std::optional<bool> localExperience{};
    // Every exchange sent the same code, the last one under the credential of the step's last
    // anonymous session.
    bool exchangeUnderNewAnonymous = false;
    // No batch was fetched before the step's first exchange.
    bool noBatchBeforeExchange = false;
    // Every batch request of the step went under the learner's account credential.
    bool batchesUnderAccount = false;
};

// With the default expect, only the checks every step makes apply: a session state exists and no
// identity change is marked.
struct Step {
    Action action;
    Expect expect = {};
};

// The name becomes the journey's SCOPED_TRACE, so each failure shows which row it came from.
struct Journey {
    const char* name;
    std::vector<Step> steps;
};

// One journey: its own service, folder and keychain service.
class JourneyRunner {
public:
    // The journey is held by reference, so the table must outlive the runner. An invalid temporary
    // folder is reported with EXPECT, not ASSERT, so the harness is still built.
    explicit JourneyRunner(const Journey& journey)
        : journey_(journey)
    {
        EXPECT_TRUE(root_.isValid());
        harness_ = std::make_unique<FeedHarness>(service_.baseURL(), root_.path(), keychainService_);
    }

    // Steps are numbered from 1 in the trace, matching the wording of the expectations.
    void run()
    {
        for (std::size_t i = 0; i < journey_.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i + 1));
            runStep(journey_.steps[i]);
        }
    }

private:
    // Read through the harness on every call, never cached, because a restart step rebuilds parts
    // of the harness.
    WordFeedService& feed() { return *harness_->feed; }

    // Captures the state, credential and stored batch before the action, because sameSession,
    // sameDevice, oldIdentityGone and continuation all compare against them.
    void runStep(const Step& step)
    {
        // Held by value in an optional, so it still shows the state from before the step after the
        // feed changes.
        const std::optional<ZentroviaSessionState> before = feed().sessionState();
        const std::optional<std::string> credentialBefore = harness_->probe().credential();
        const std::optional<KVTBatchState> batchBefore = before ? before->kvtBatchState : std::nullopt;
        stepStart_ = std::chrono::system_clock::now();
        // After this line the log holds only this step's requests, which every count check relies
        // on.
        service_.http().clearLog();

        // Stays empty for steps that only arm the service, so any expectation that needs a
        // snapshot must be set on a step that calls the feed.
        std::optional<PlaybackSnapshot> shown;
        switch (step.action) {
        case Action::start:
            shown = awaitTask(feed().initialize(false));
            break;
        case Action::restart:
        case Action::restartOffline:
            // Syncs an empty task onto the cursor file's queue, so the restart comes after the
            // work already queued there.
            harness_->store->cursorFile()->queue().sync([] {});
            // The flag is true only for restart. restartOffline shares this branch with false.
            harness_->restart(step.action == Action::restart);
            shown = awaitTask(feed().initialize(false));
            break;
        case Action::advance:
            shown = awaitTask(feed().nextWord(false));
            break;
        case Action::synchroniseNow:
            // The third argument is false here and true for a scope launch.
            shown = awaitTask(feed().refreshKVTSelection(true, false, false));
            break;
        case Action::scopeLaunch:
            shown = awaitTask(feed().refreshKVTSelection(true, false, true));
            break;
        case Action::serviceRevokesCredentials:
            service_.revokeAll();
            break;
        case Action::serviceMovesTheScope:
            service_.setSelectionRevision(2);
            break;
        case Action::serviceRateLimitsNextBatch: {
            ServiceFault limited;
            limited.status = 429;
            limited.retryAfter = "120";
            // The fault applies to the next request to the batch path only.
            service_.failNext(batchPath, limited);
            break;
        }
        case Action::serviceFailsNextBatch:
            service_.failNext(batchPath, ServiceFault{});
            break;
        case Action::login:
            shown = awaitTask(feed().authenticate(issueLoginCode(), false));
            break;
        case Action::logout:
            shown = awaitTask(feed().logoutCurrentAccount());
            break;
        case Action::logoutDuringLogin:
            shown = logoutDuringLogin();
            break;
        case Action::serviceRejectsNextExchange:
        case Action::serviceRejectsTheNextThreeExchanges: {
            ServiceFault rejected;
            rejected.status = 401;
            rejected.code = "DESKTOP_CREDENTIAL_INVALID";
            // One rejection for the single-exchange case and three otherwise. The three-rejection
            // journey expects only two exchanges, one retry after recovery.
            service_.failNext(authPath, rejected, step.action == Action::serviceRejectsNextExchange ? 1 : 3);
            break;
        }
        case Action::serviceLosesNextExchangeAnswer: {
            // Served (the code is taken), but its answer never arrives: a gateway's time-out.
            ServiceFault lost;
            lost.status = 504;
            // This message comes back as the tail of the login failure text in the lost-answer
            // journey.
            lost.message = "网关超时。";
            lost.afterServing = true;
            service_.failNext(authPath, lost);
            break;
        }
        case Action::serviceEchoesAForeignCredential:
            // Every later login exchange in this runner gets this echoed credential, because
            // nothing resets it.
            service_.setEchoedLoginCredential(std::string(64, 'f'));
            break;
        case Action::serviceFailsNextLogout:
            service_.failNext(logoutPath, ServiceFault{});
            break;
        }
        // Runs after every step, including arming steps, so batch numbers follow the order first
        // seen across the journey. A batch replaced within one step is never numbered.
        noteBatches();
        check(step.expect, shown, before, credentialBefore, batchBefore);
    }

    // A code of the learner's account, as the browser brings it.
    std::string issueLoginCode()
    {
        // Codes are unique within one runner: code-1, then code-2, and so on. Each is registered
        // for the learner's account before the login uses it.
        const std::string code = "code-" + std::to_string(++codes_);
        service_.addLoginCode(code, learner);
        return code;
    }

    // A login whose exchange answer is held while a logout arrives: the logout answers the
    // current word, clears nothing, sends nothing, and requires a login; then the login ends.
    PlaybackSnapshot logoutDuringLogin()
    {
        // Dereferences the state without a check, so this step needs an earlier start.
        const ZentroviaSessionState before = *feed().sessionState();
        // The gate holds the next exchange unanswered until it is opened.
        const auto gate = service_.holdNext(authPath);
        auto login = feed().authenticate(issueLoginCode(), false);
        // Waits until the exchange is actually held, so the logout below surely arrives while the
        // login is pending.
        EXPECT_TRUE(gate->waitUntilHolding());
        const PlaybackSnapshot duringLogin = awaitTask(feed().logoutCurrentAccount());
        EXPECT_TRUE(duringLogin.requiresUserLogin);
        EXPECT_TRUE(duringLogin.display);
        // Session ID and credential slot are unchanged and no logout request went out: the logout
        // cleared nothing.
        EXPECT_EQ(feed().sessionState()->sessionID, before.sessionID);
        EXPECT_EQ(feed().sessionState()->credentialSlot, before.credentialSlot);
        EXPECT_EQ(service_.http().requests(logoutPath).size(), 0U);
        // Releases the held exchange. The step's snapshot is the login's result, not the logout's.
        gate->open();
        return awaitTask(std::move(login));
    }

    // Keeps the order in which batches were first seen.
    void noteBatches()
    {
        // Bound by const reference, which extends the lifetime of a returned temporary.
        const auto& state = feed().sessionState();
        // Only batches with a request ID are numbered, and a repeated ID keeps its first place.
        if (state && state->kvtBatchState && state->kvtBatchState->batchRequestID
            && std::find(batches_.begin(), batches_.end(), *state->kvtBatchState->batchRequestID) == batches_.end()) {
            batches_.push_back(*state->kvtBatchState->batchRequestID);
        }
    }

    // An ASSERT failure returns from check only, skipping the checks after it in the same step,
    // including checkAccount.
    void check(const Expect& expect, const std::optional<PlaybackSnapshot>& shown,
        const std::optional<ZentroviaSessionState>& before, const std::optional<std::string>& credentialBefore,
        const std::optional<KVTBatchState>& batchBefore)
    {
        const auto& state = feed().sessionState();
        ASSERT_TRUE(state);
        if (expect.word) {
            ASSERT_TRUE(shown);
            // 0 means no word is displayed, so the batch is not inspected.
            if (*expect.word == 0) {
                EXPECT_FALSE(shown->display);
            } else {
                ASSERT_TRUE(shown->display);
                const auto& batch = *state->kvtBatchState;
                // The expectation is 1-based and currentIndex is 0-based: word 3 must be index 2,
                // and the shown item must be the item at place 2.
                EXPECT_EQ(batch.currentIndex, *expect.word - 1);
                EXPECT_EQ(shown->currentItemID, batch.batchItems.at(static_cast<std::size_t>(*expect.word - 1)).itemID);
            }
        }
        if (expect.batch) {
            ASSERT_TRUE(state->kvtBatchState && state->kvtBatchState->batchRequestID);
            const auto at = std::find(batches_.begin(), batches_.end(), *state->kvtBatchState->batchRequestID);
            // A batch missing from the list would give its size plus one. Because noteBatches ran
            // first, a batch with an ID is always found.
            EXPECT_EQ(at - batches_.begin() + 1, *expect.batch);
        }
        if (expect.requests) {
            const Requests made{service_.http().requests(anonymousPath).size(),
                service_.http().requests(registerPath).size(), service_.http().requests(batchPath).size()};
            EXPECT_EQ(made, *expect.requests);
            // Rejects any request to another path, such as an exchange or a logout, in the same
            // step.
            EXPECT_EQ(service_.http().requestCount(), made[0] + made[1] + made[2]);
        }
        if (expect.error) {
            ASSERT_TRUE(shown);
            if (expect.error->empty()) {
                EXPECT_EQ(shown->lastError, "");
            } else {
                // rfind from position 0 tests for a prefix, and the full message is printed on
                // failure.
                EXPECT_EQ(shown->lastError.rfind(*expect.error, 0), 0u) << shown->lastError;
            }
        }
        if (expect.sameSession) {
            ASSERT_TRUE(before);
            EXPECT_EQ(state->sessionID == before->sessionID, *expect.sameSession);
        }
        if (expect.sameDevice) {
            ASSERT_TRUE(before);
            EXPECT_EQ(state->deviceID == before->deviceID, *expect.sameDevice);
        }
        if (expect.loginRequired) {
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->requiresUserLogin, *expect.loginRequired);
        }
        if (expect.canRetry) {
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->canRetryLearning, *expect.canRetry);
        }
        if (expect.retryAtLeast) {
            ASSERT_TRUE(shown && shown->learningRetryAt);
            // Whole seconds: the service's time may lose the fraction of the second it was made in.
            EXPECT_GE(*shown->learningRetryAt, stepStart_ + *expect.retryAtLeast - std::chrono::seconds(1));
        }
        if (expect.continuation) {
            ASSERT_TRUE(batchBefore);
            const auto requests = service_.http().requests(batchPath);
            ASSERT_FALSE(requests.empty());
            // Uses the step's first batch request and compares its body with the batch stored
            // before the step.
            const JSONValue body = requests.front().json();
            EXPECT_EQ(body.find("selection_revision")->asInteger(), batchBefore->selectionRevision);
            EXPECT_EQ(*body.find("scope_root_item_id")->asString(), batchBefore->context.scopeRootItemID);
            EXPECT_EQ(*body.find("next_item_id")->asString(), *batchBefore->context.nextItemID);
        }
        if (expect.oldIdentityGone) {
            // Needs a session with a credential slot and a credential from before the step.
            ASSERT_TRUE(before && before->credentialSlot && credentialBefore);
            // The old session's file is at the sessions folder, then the session ID with .json.
            EXPECT_FALSE(QFile::exists(
                harness_->store->sessionsURL() + "/" + QString::fromStdString(before->sessionID) + ".json"));
            // The old keychain item must be gone, and the new credential must differ from the old
            // one and be accepted by the service.
            EXPECT_EQ(harness_->item(*before->credentialSlot), std::nullopt);
            const auto credential = harness_->probe().credential();
            ASSERT_TRUE(credential);
            EXPECT_NE(*credential, *credentialBefore);
            EXPECT_TRUE(service_.accepts(*credential));
        }
        checkAccount(expect, shown);
    }

    // Reads the state, credential and exchange log once, and every account check uses those
    // values.
    void checkAccount(const Expect& expect, const std::optional<PlaybackSnapshot>& shown)
    {
        const auto& state = feed().sessionState();
        const auto credential = harness_->probe().credential();
        const auto exchanges = service_.http().requests(authPath);
        if (expect.exchanges) {
            EXPECT_EQ(exchanges.size(), *expect.exchanges);
        }
        if (expect.logouts) {
            EXPECT_EQ(service_.http().requests(logoutPath).size(), *expect.logouts);
        }
        if (expect.signedIn) {
            ASSERT_TRUE(credential);
            // Signed in means the service maps the credential to the learner. In either case the
            // credential must still be accepted by the service.
            EXPECT_EQ(service_.accountOf(*credential) == learner, *expect.signedIn);
            EXPECT_TRUE(service_.accepts(*credential));
        }
        if (expect.hasCredential) {
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->hasCredential, *expect.hasCredential);
            EXPECT_EQ(credential.has_value(), *expect.hasCredential);
            EXPECT_EQ(state->credentialSlot.has_value(), *expect.hasCredential);
        }
        if (expect.pendingSlot) {
            EXPECT_EQ(state->pendingCredentialSlot.has_value(), *expect.pendingSlot);
        }
        if (expect.localExperience) {
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->localExperienceAvailable, *expect.localExperience);
        }
        // All exchanges in the step must carry the same code. The last one must use as its bearer
        // the credential from the body of the step's last anonymous session request.
        if (expect.exchangeUnderNewAnonymous) {
            const auto anonymous = service_.http().requests(anonymousPath);
            ASSERT_FALSE(anonymous.empty());
            ASSERT_FALSE(exchanges.empty());
            const std::string code = *exchanges.front().json().find("code")->asString();
            for (const auto& exchange : exchanges) {
                EXPECT_EQ(*exchange.json().find("code")->asString(), code);
            }
            EXPECT_EQ(bearerOf(exchanges.back()), *anonymous.back().json().find("credential")->asString());
        }
        // Walks the step's log in order and stops at the first exchange, so any batch request sent
        // before it fails the check.
        if (expect.noBatchBeforeExchange) {
            ASSERT_FALSE(exchanges.empty());
            for (const auto& request : service_.http().requests()) {
                if (request.path == authPath) {
                    break;
                }
                EXPECT_NE(request.path, batchPath);
            }
        }
        // Every batch request must be signed by the learner's account credential, never by an
        // anonymous one.
        if (expect.batchesUnderAccount) {
            const auto batches = service_.http().requests(batchPath);
            ASSERT_FALSE(batches.empty());
            for (const auto& batch : batches) {
                EXPECT_EQ(service_.accountOf(bearerOf(batch)), learner);
            }
        }
        // No step leaves an identity change marked.
        EXPECT_FALSE(harness_->probe().identityTransitionSessionID());
    }

    // Returns an empty string when the header is missing or is not a Bearer token. 7 is the length
    // of "Bearer ".
    static std::string bearerOf(const RecordedRequest& request)
    {
        const auto header = request.header("Authorization");
        return header && header->rfind("Bearer ", 0) == 0 ? header->substr(7) : std::string();
    }

    // The account that issueLoginCode registers codes for, and that signedIn and
    // batchesUnderAccount compare against.
    static constexpr const char* learner = "learner";
    static constexpr const char* authPath = StatefulZentroviaService::authCallbackPath;
    static constexpr const char* logoutPath = StatefulZentroviaService::logoutPath;
    // Counter behind the unique login codes, one per login in this runner.
    int codes_ = 0;

    const Journey& journey_;
    StatefulZentroviaService service_;
    QTemporaryDir root_;
    // A keychain service unique to this runner, so journeys never see each other's credential
    // items.
    QString keychainService_ = uniqueKeychainService();
    std::unique_ptr<FeedHarness> harness_;
    std::vector<std::string> batches_;
    // Set at the start of each step and used only by the retryAtLeast check.
    Date stepStart_;
};

// Each journey builds a fresh runner, so no service state, folder or keychain item carries over
// between rows.
TEST(WordFeedJourneyTest, LearnersJourneys)
{
    // In these rows, a batch holds three words: after two advances, a third advance fetches batch
    // 2 and shows its first word. A restart registers once more but fetches no batch, giving the
    // counts {0, 1, 0}.
    const Journey journeys[] = {
        {"first start: anonymous session, registration, bootstrap batch, first word",
            {{Action::start,
                {.word = 1, .batch = 1, .requests = Requests{1, 1, 1}, .error = "", .loginRequired = false}}}},
        {"two advances and a restart: one registration, no batch, the third word",
            {{Action::start}, {Action::advance, {.word = 2, .requests = Requests{0, 0, 0}}},
                {Action::advance, {.word = 3, .requests = Requests{0, 0, 0}}},
                {Action::restart,
                    {.word = 3, .batch = 1, .requests = Requests{0, 1, 0}, .error = "", .sameSession = true}}}},
        {"past the end of the batch: a continuation of the stored scope",
            {{Action::start}, {Action::advance}, {Action::advance},
                {Action::advance,
                    {.word = 1, .batch = 2, .requests = Requests{0, 0, 1}, .error = "", .continuation = true}}}},
        {"the service revokes the credential: a new anonymous session on the same device",
            {{Action::start}, {Action::advance}, {Action::advance}, {Action::serviceRevokesCredentials},
                {Action::advance,
                    {.word = 1,
                        .batch = 2,
                        .requests = Requests{1, 1, 2},
                        .sameSession = false,
                        .sameDevice = true,
                        .loginRequired = true,
                        .oldIdentityGone = true}}}},
        {"the scope moved on the service: one retry brings the new batch",
            {{Action::start}, {Action::advance}, {Action::advance}, {Action::serviceMovesTheScope},
                {Action::advance, {.word = 1, .batch = 2, .requests = Requests{0, 0, 2}, .error = ""}}}},
        {"a rate limit: retry marks, and before its time nothing is sent",
            {{Action::start}, {Action::serviceRateLimitsNextBatch},
                {Action::synchroniseNow,
                    {.word = 1,
                        .batch = 1,
                        .requests = Requests{0, 0, 1},
                        .error = "澄屿同步失败，继续使用当前批次：",
                        .canRetry = false,
                        .retryAtLeast = std::chrono::seconds(120)}},
                {Action::synchroniseNow,
                    {.word = 1, .requests = Requests{0, 0, 0}, .error = "澄屿同步失败，继续使用当前批次："}}}},
        {"no network at the next launch: the stored word, then the used-up batch stays",
            {{Action::start}, {Action::advance}, {Action::restartOffline, {.word = 2, .batch = 1, .error = ""}},
                {Action::advance, {.word = 3, .error = ""}},
                {Action::advance, {.word = 3, .batch = 1, .error = "下一批澄屿内容获取失败，继续保留当前内容："}}}},
        {"a scope launch whose fetch fails: no word, and a retry is possible",
            {{Action::start}, {Action::serviceFailsNextBatch},
                {Action::scopeLaunch,
                    {.word = 0,
                        .requests = Requests{0, 0, 1},
                        .error = "澄屿同步失败，当前没有可用批次：",
                        .canRetry = true}}}},
    };
    // The runner is a temporary, destroyed after its journey before the next row begins.
    for (const Journey& journey : journeys) {
        SCOPED_TRACE(journey.name);
        JourneyRunner(journey).run();
    }
}

// Account journeys mostly leave requests unset, because exchanges and logouts would break that
// check's total.
TEST(WordFeedJourneyTest, AccountJourneys)
{
    // Prefix of every failed login message, followed by the description of the service's failure.
    const std::string loginFailed = "登录连接失败，仍保留当前身份和批次：";
    // Expectations like sameSession false with sameDevice true mark a login that moves to a new
    // session on the same device.
    const Journey journeys[] = {
        {"a login: a new session under the account credential and the account's first word",
            {{Action::start},
                {Action::login,
                    {.word = 1,
                        .batch = 2,
                        .error = "",
                        .sameSession = false,
                        .sameDevice = true,
                        .loginRequired = false,
                        .oldIdentityGone = true,
                        .exchanges = 1,
                        .signedIn = true,
                        .pendingSlot = false,
                        .localExperience = false,
                        .batchesUnderAccount = true}}}},
        {"logout, then login: an anonymous session without a batch first, then the exchange under it",
            {{Action::start},
                {Action::logout, {.word = 0, .error = "", .loginRequired = true, .logouts = 1, .hasCredential = false}},
                {Action::login,
                    {.word = 1,
                        .error = "",
                        .loginRequired = false,
                        .exchanges = 1,
                        .signedIn = true,
                        .exchangeUnderNewAnonymous = true,
                        .noBatchBeforeExchange = true,
                        .batchesUnderAccount = true}}}},
        {"an exchange answered 401: recovery, and the same code once more under the new anonymous credential",
            {{Action::start}, {Action::serviceRejectsNextExchange},
                {Action::login,
                    {.word = 1,
                        .error = "",
                        .sameSession = false,
                        .loginRequired = false,
                        .exchanges = 2,
                        .signedIn = true,
                        .exchangeUnderNewAnonymous = true}}}},
        {"every exchange answered 401: recovered, two attempts and no third, the failure recorded",
            {{Action::start}, {Action::serviceRejectsTheNextThreeExchanges},
                {Action::login,
                    {.error = loginFailed + "Zentrovia 桌面凭证已被服务器拒绝。",
                        .sameSession = false,
                        .loginRequired = true,
                        .exchanges = 2,
                        .signedIn = false,
                        .pendingSlot = false}}}},
        {"an exchange whose answer is lost keeps its candidate, and the next start promotes it",
            {{Action::start}, {Action::serviceLosesNextExchangeAnswer},
                {Action::login,
                    {.word = 1,
                        .error = loginFailed + "网关超时。",
                        .sameSession = true,
                        .exchanges = 1,
                        .signedIn = false,
                        .pendingSlot = true}},
                {Action::restart,
                    {.word = 1, .error = "", .sameSession = false, .signedIn = true, .pendingSlot = false}}}},
        {"an echoed foreign credential: the failure with the unreadable answer's description",
            {{Action::start}, {Action::serviceEchoesAForeignCredential},
                {Action::login,
                    {.word = 1,
                        .batch = 1,
                        .error = loginFailed + "Zentrovia 服务器返回了无法识别的数据。",
                        .sameSession = true,
                        .exchanges = 1,
                        .signedIn = false}}}},
        {"the fetch after a committed login fails with no word shown",
            {{Action::start}, {Action::serviceFailsNextBatch},
                {Action::login,
                    {.word = 0,
                        .error = "账号已登录。服务暂时不可用。",
                        .sameSession = false,
                        .loginRequired = false,
                        .exchanges = 1,
                        .signedIn = true}}}},
        {"a logout the service cannot confirm: logged out here all the same",
            {{Action::start}, {Action::login}, {Action::serviceFailsNextLogout},
                {Action::logout,
                    {.word = 0,
                        .error = "本机已退出；服务器会话撤销暂未确认。",
                        .sameSession = false,
                        .loginRequired = true,
                        .logouts = 1,
                        .hasCredential = false}}}},
        {"a logout of a credential the service revoked already: no text",
            {{Action::start}, {Action::login}, {Action::serviceRevokesCredentials},
                {Action::logout,
                    {.word = 0, .error = "", .loginRequired = true, .logouts = 1, .hasCredential = false}}}},
        {"a logout without a credential: nothing is sent",
            {{Action::start}, {Action::logout},
                {Action::logout,
                    {.word = 0,
                        .requests = Requests{0, 0, 0},
                        .error = "",
                        .loginRequired = true,
                        .logouts = 0,
                        .hasCredential = false}}}},
        {"a logout while the login waits between exchange and promotion clears nothing",
            {{Action::start},
                {Action::logoutDuringLogin,
                    {.word = 1,
                        .sameSession = false,
                        .loginRequired = false,
                        .exchanges = 1,
                        .logouts = 0,
                        .signedIn = true}}}},
    };
    // Same pattern as the first test: one fresh runner per row, traced by its name.
    for (const Journey& journey : journeys) {
        SCOPED_TRACE(journey.name);
        JourneyRunner(journey).run();
    }
}

} // namespace
} // namespace tovrin::test
