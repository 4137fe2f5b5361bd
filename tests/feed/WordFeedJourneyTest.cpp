// Journeys of a learner through launches, advances and the service's answers: each row is a
// list of steps on one stateful fake service, each step with what must hold after it.

#include "FeedTestSupport.h"

#include <QFile>

#include <algorithm>
#include <array>

namespace tovrin::test {
namespace {

constexpr const char* anonymousPath = StatefulZentroviaService::anonymousSessionPath;
constexpr const char* registerPath = StatefulZentroviaService::registerDevicePath;
constexpr const char* batchPath = StatefulZentroviaService::batchPath;

enum class Action {
    // The first launch, and a later one (with or without a network).
    start,
    restart,
    restartOffline,
    // The rotation's advance.
    advance,
    // The page's synchronise now, and a new learning scope launched from the web.
    synchroniseNow,
    scopeLaunch,
    // What the service does meanwhile.
    serviceRevokesCredentials,
    serviceMovesTheScope,
    serviceRateLimitsNextBatch,
    serviceFailsNextBatch,
};

// Requests of one step: anonymous sessions, registrations, batches.
using Requests = std::array<std::size_t, 3>;

struct Expect {
    // The word shown, by its place in the batch shown (1 = first); 0 for no word.
    std::optional<int> word{};
    // The batch shown, counted in the order they were fetched (1 = the first).
    std::optional<int> batch{};
    std::optional<Requests> requests{};
    // The status message: exactly "" for none, else its beginning.
    std::optional<std::string> error{};
    std::optional<bool> sameSession{};
    std::optional<bool> sameDevice{};
    std::optional<bool> loginRequired{};
    std::optional<bool> canRetry{};
    // The service's retry time is at least this far ahead.
    std::optional<std::chrono::seconds> retryAtLeast{};
    // The last batch request continued the stored batch (its revision, scope and next item).
    bool continuation = false;
    // The previous session's file and credential item are gone; the new credential is live.
    bool oldIdentityGone = false;
};

struct Step {
    Action action;
    Expect expect = {};
};

struct Journey {
    const char* name;
    std::vector<Step> steps;
};

// One journey: its own service, folder and keychain service.
class JourneyRunner {
public:
    explicit JourneyRunner(const Journey& journey)
        : journey_(journey)
    {
        EXPECT_TRUE(root_.isValid());
        harness_ = std::make_unique<FeedHarness>(service_.baseURL(), root_.path(), keychainService_);
    }

    void run()
    {
        for (std::size_t i = 0; i < journey_.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i + 1));
            runStep(journey_.steps[i]);
        }
    }

private:
    WordFeedService& feed() { return *harness_->feed; }

    void runStep(const Step& step)
    {
        const std::optional<ZentroviaSessionState> before = feed().sessionState();
        const std::optional<std::string> credentialBefore = harness_->probe().credential();
        const std::optional<KVTBatchState> batchBefore = before ? before->kvtBatchState : std::nullopt;
        stepStart_ = std::chrono::system_clock::now();
        service_.http().clearLog();

        std::optional<PlaybackSnapshot> shown;
        switch (step.action) {
        case Action::start:
            shown = awaitTask(feed().initialize(false));
            break;
        case Action::restart:
        case Action::restartOffline:
            harness_->store->cursorFile()->queue().sync([] {});
            harness_->restart(step.action == Action::restart);
            shown = awaitTask(feed().initialize(false));
            break;
        case Action::advance:
            shown = awaitTask(feed().nextWord(false));
            break;
        case Action::synchroniseNow:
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
            service_.failNext(batchPath, limited);
            break;
        }
        case Action::serviceFailsNextBatch:
            service_.failNext(batchPath, ServiceFault{});
            break;
        }
        noteBatches();
        check(step.expect, shown, before, credentialBefore, batchBefore);
    }

    // Keeps the order in which batches were first seen.
    void noteBatches()
    {
        const auto& state = feed().sessionState();
        if (state && state->kvtBatchState && state->kvtBatchState->batchRequestID
            && std::find(batches_.begin(), batches_.end(), *state->kvtBatchState->batchRequestID) == batches_.end()) {
            batches_.push_back(*state->kvtBatchState->batchRequestID);
        }
    }

    void check(const Expect& expect, const std::optional<PlaybackSnapshot>& shown,
        const std::optional<ZentroviaSessionState>& before, const std::optional<std::string>& credentialBefore,
        const std::optional<KVTBatchState>& batchBefore)
    {
        const auto& state = feed().sessionState();
        ASSERT_TRUE(state);
        if (expect.word) {
            ASSERT_TRUE(shown);
            if (*expect.word == 0) {
                EXPECT_FALSE(shown->display);
            } else {
                ASSERT_TRUE(shown->display);
                const auto& batch = *state->kvtBatchState;
                EXPECT_EQ(batch.currentIndex, *expect.word - 1);
                EXPECT_EQ(shown->currentItemID, batch.batchItems.at(static_cast<std::size_t>(*expect.word - 1)).itemID);
            }
        }
        if (expect.batch) {
            ASSERT_TRUE(state->kvtBatchState && state->kvtBatchState->batchRequestID);
            const auto at = std::find(batches_.begin(), batches_.end(), *state->kvtBatchState->batchRequestID);
            EXPECT_EQ(at - batches_.begin() + 1, *expect.batch);
        }
        if (expect.requests) {
            const Requests made{service_.http().requests(anonymousPath).size(),
                service_.http().requests(registerPath).size(), service_.http().requests(batchPath).size()};
            EXPECT_EQ(made, *expect.requests);
            EXPECT_EQ(service_.http().requestCount(), made[0] + made[1] + made[2]);
        }
        if (expect.error) {
            ASSERT_TRUE(shown);
            if (expect.error->empty()) {
                EXPECT_EQ(shown->lastError, "");
            } else {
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
            const JSONValue body = requests.front().json();
            EXPECT_EQ(body.find("selection_revision")->asInteger(), batchBefore->selectionRevision);
            EXPECT_EQ(*body.find("scope_root_item_id")->asString(), batchBefore->context.scopeRootItemID);
            EXPECT_EQ(*body.find("next_item_id")->asString(), *batchBefore->context.nextItemID);
        }
        if (expect.oldIdentityGone) {
            ASSERT_TRUE(before && before->credentialSlot && credentialBefore);
            EXPECT_FALSE(QFile::exists(
                harness_->store->sessionsURL() + "/" + QString::fromStdString(before->sessionID) + ".json"));
            EXPECT_EQ(harness_->item(*before->credentialSlot), std::nullopt);
            const auto credential = harness_->probe().credential();
            ASSERT_TRUE(credential);
            EXPECT_NE(*credential, *credentialBefore);
            EXPECT_TRUE(service_.accepts(*credential));
        }
    }

    const Journey& journey_;
    StatefulZentroviaService service_;
    QTemporaryDir root_;
    QString keychainService_ = uniqueKeychainService();
    std::unique_ptr<FeedHarness> harness_;
    std::vector<std::string> batches_;
    Date stepStart_;
};

TEST(WordFeedJourneyTest, LearnersJourneys)
{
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
    for (const Journey& journey : journeys) {
        SCOPED_TRACE(journey.name);
        JourneyRunner(journey).run();
    }
}

} // namespace
} // namespace tovrin::test
