/*
 * Tests how the feed builds web page addresses and forwards page requests. This covers which web
 * origin an address uses and when a one-time ticket is fetched and appended. It also covers how
 * home data sets the local-experience flag, how a rejected credential is recovered, and how an
 * identity change during a request cancels or rejects the result. makeFeed sets the production and
 * legacy web origins before building the harness. The service's own origin is used as one of them
 * when a test needs the API and the pages on the same origin. Identity changes are staged by
 * holding a request with a gate, logging out and then releasing it.
 */
#include "FeedTestSupport.h"

#include "model/ZentroviaItemIdentity.h"
#include "support/OperationCancelled.h"

#include <QDir>

#include <chrono>

namespace tovrin::test {
namespace {

using Service = StatefulZentroviaService;

// Two origins that the test service never serves. Configuring both makes the API origin differ
// from every page origin.
const QUrl elsewhere(QStringLiteral("https://zentrovia.example"));
const QUrl elsewhereLegacy(QStringLiteral("https://old.zentrovia.example"));

std::string text(const QUrl& url)
{
    // Full encoding keeps percent escapes, such as those in the ticket, visible in the compared
    // text.
    return url.toString(QUrl::FullyEncoded).toStdString();
}

class WordFeedPagesTest : public FeedTest {
protected:
    std::string origin() const { return service.http().origin(); }

    // A feed whose service pages live on the given origins.
    void makeFeed(QUrl production, QUrl legacy, bool allowsLocalExperience = false)
    {
        WordFeedOptions options;
        options.productionWebOrigin = std::move(production);
        options.legacyWebOrigin = std::move(legacy);
        options.allowsLocalExperience = allowsLocalExperience;
        makeHarness(options);
    }
    void freshRoot()
    {
        root.remove();
        ASSERT_TRUE(QDir().mkpath(root.path()));
    }
    void start()
    {
        const auto first = awaitTask(feed().initialize(false));
        ASSERT_TRUE(first.display) << first.lastError;
    }

    // Each capture gets a new lowercase UUID, a fixed text and the current time. The sessionID
    // argument decides which session it claims to belong to.
    KVTTextCapture capture(std::string sessionID) const
    {
        KVTTextCapture result;
        result.id = makeLowercaseUUID();
        result.text = "serendipity";
        result.capturedAt = std::chrono::system_clock::now();
        result.sessionID = std::move(sessionID);
        result.timeZone = "Asia/Shanghai";
        return result;
    }

    template <typename T>
    static std::optional<ZentroviaAPIError::Kind> apiKindOf(const TaskOutcome<T>& outcome)
    {
        const auto* error = outcome.template errorAs<ZentroviaAPIError>();
        return error ? std::optional(error->kind()) : std::nullopt;
    }
};

// For each placement of the API origin and each page target, the test derives the expected address
// and checks that a ticket is requested only for product pages on the same origin.
TEST_F(WordFeedPagesTest, PageAddressesFollowTheOriginTheClientReallyUses)
{
    struct Mode {
        const char* name;
        QUrl production;
        QUrl legacy;
        bool sameOrigin;
    };
    struct Target {
        std::string name;
        std::optional<ZentroviaWorkbenchDestination> destination;
    };
    const Target targets[] = {
        {"home", std::nullopt},
        {"workbench", std::nullopt},
        {"workbench", ZentroviaWorkbenchDestination::current},
        {"playback", std::nullopt},
        {"settings", std::nullopt},
        {"index", std::nullopt},
        {"collect", std::nullopt},
    };
    // The service's origin, used as the production or legacy page origin in the two same-origin
    // modes.
    const QUrl fake(QString::fromStdString(origin()));
    const Mode modes[] = {
        {"API base on the production web origin", fake, elsewhereLegacy, true},
        {"API base on the legacy web origin", elsewhere, fake, true},
        {"API base elsewhere", elsewhere, elsewhereLegacy, false},
    };
    service.setTicketText("  tk+/=1 ");
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        freshRoot();
        makeFeed(mode.production, mode.legacy);
        start();
        const std::string deviceID = feed().sessionState()->deviceID;
        // Addresses always start from the production web origin, even when the API sits on the
        // legacy origin.
        const std::string web = text(mode.production);
        for (const Target& target : targets) {
            SCOPED_TRACE(target.name);
            service.http().clearLog();
            const QUrl address = awaitTask(feed().createWebURL(target.name, target.destination));
            std::string expected;
            bool ticket = false;
            // In the same-origin modes, every target except index and collect goes to the connect
            // page. Those two then fall through to the ticket branch, and home goes to connect in
            // every mode.
            if (target.name == "home" || (mode.sameOrigin && target.name != "index" && target.name != "collect")) {
                expected = web + "/c/connect?connect=desktop";
            } else if (target.name == "workbench") {
                expected = web + (target.destination ? "/c/client/catalog" : "/c/shelf");
            } else if (target.name == "playback" || target.name == "settings") {
                expected = web + "/list/" + target.name + ".html?desktop=1";
            } else if (!mode.sameOrigin) {
                expected = web + "/list/?desktop=1";
            } else {
                // The device and a trimmed, percent-encoded one-time ticket, after `desktop`.
                expected = web + "/list/?desktop=1&device_id=" + deviceID + "&ticket=tk%2B%2F%3D1";
                ticket = true;
            }
            EXPECT_EQ(text(address), expected);
            const auto tickets = service.http().requests(Service::webTicketPath);
            ASSERT_EQ(tickets.size(), ticket ? 1U : 0U);
            if (ticket) {
                // The ticket body names the index target even when the collect page asked for it.
                EXPECT_EQ(*tickets[0].json().find("target")->asString(), "index");
                EXPECT_EQ(*tickets[0].json().find("device_id")->asString(), deviceID);
                EXPECT_EQ(bearerOf(tickets[0]), *probe().credential());
            }
            // Building an address sends no request other than the ticket request.
            EXPECT_EQ(service.http().requestCount(), tickets.size());
        }
    }
}

// A blank ticket, a failed ticket request and a logout while the ticket is held all yield the
// index address with the device but no ticket.
TEST_F(WordFeedPagesTest, AProductPageGoesWithoutATicketItCouldNotGet)
{
    makeFeed(QUrl(QString::fromStdString(origin())), elsewhereLegacy);
    start();
    const std::string withDevice = origin() + "/list/?desktop=1&device_id=" + feed().sessionState()->deviceID;

    // A blank ticket.
    service.setTicketText(" \n\t");
    EXPECT_EQ(text(awaitTask(feed().createWebURL("index", std::nullopt))), withDevice);
    // The ticket request fails.
    service.setTicketText(std::nullopt);
    service.failNext(Service::webTicketPath, {});
    EXPECT_EQ(text(awaitTask(feed().createWebURL("index", std::nullopt))), withDevice);
    // The identity changes while the ticket is made.
    const auto gate = service.holdNext(Service::webTicketPath);
    auto address = feed().createWebURL("index", std::nullopt);
    ASSERT_TRUE(gate->waitUntilHolding());
    awaitTask(feed().logoutCurrentAccount());
    gate->open();
    EXPECT_EQ(text(awaitTask(std::move(address))), withDevice);
}

// Asked for an address before initialize, the feed adopts a stored session only if its credential
// can be read. With nothing stored it makes a new session that has a device but gets no ticket and
// sends no request.
TEST_F(WordFeedPagesTest, APageAddressBeforeStartUpAdoptsTheStoredSessionOnlyWithItsCredential)
{
    enum class Stored { nothing, session, itemMissing, keychainLocked };
    struct Case {
        const char* name;
        Stored stored;
        bool adopts;
        bool device;
        bool ticket;
    };
    const Case cases[] = {
        {"nothing stored: a session is made", Stored::nothing, true, true, false},
        {"a session with its credential", Stored::session, true, true, true},
        {"its keychain item is missing", Stored::itemMissing, false, false, false},
        {"the keychain cannot be read", Stored::keychainLocked, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshRoot();
        makeFeed(QUrl(QString::fromStdString(origin())), elsewhereLegacy);
        std::optional<ZentroviaSessionState> stored;
        std::optional<std::string> shownItem;
        if (c.stored != Stored::nothing) {
            start();
            stored = feed().sessionState();
            shownItem = feed().currentKVTSnapshot().currentItemID;
            if (c.stored == Stored::itemMissing) {
                // Removing the credential's keychain item before the restart leaves a stored
                // session that names a slot with nothing in it.
                awaitTask(harness->keychain->remove(*stored->credentialSlot));
            }
            harness->restart();
            if (c.stored == Stored::keychainLocked) {
                // The load failure is set after the restart so that it hits the read made for the
                // address.
                harness->keychain->failNextLoads(1, 4);
            }
        }
        ASSERT_FALSE(feed().sessionState());
        service.http().clearLog();

        const std::string address = text(awaitTask(feed().createWebURL("index", std::nullopt)));
        ASSERT_EQ(feed().sessionState().has_value(), c.adopts);
        std::string expected = origin() + "/list/?desktop=1";
        if (c.device) {
            expected += "&device_id=" + feed().sessionState()->deviceID;
        }
        if (c.ticket) {
            EXPECT_EQ(address.rfind(expected + "&ticket=", 0), 0U) << address;
            EXPECT_EQ(probe().credential(), harness->item(*stored->credentialSlot));
            EXPECT_EQ(feed().sessionState()->sessionID, stored->sessionID);
            // The word stays where it was: the cursor was merged, the batch kept.
            EXPECT_EQ(feed().currentKVTSnapshot().currentItemID, shownItem);
        } else {
            EXPECT_EQ(address, expected);
        }
        // Adoption itself sends nothing; the ticket request is the only request.
        EXPECT_EQ(service.http().requestCount(), c.ticket ? 1U : 0U);
    }
}

// Any nonzero number or the exact text "true" counts as signed in and clears the flag. False, zero
// or "false" set it only when local experience is allowed, and clear it otherwise. "TRUE", "yes"
// and null leave it as it was.
TEST_F(WordFeedPagesTest, TheHomeDataTellsWhetherTheSampleMayBeOffered)
{
    struct Case {
        const char* name;
        JSONValue signedIn;
        bool allows;
        bool before;
        bool after;
    };
    const Case cases[] = {
        {"true", JSONValue(true), true, true, false},
        {"1", JSONValue(1), true, true, false},
        {"-2.5", JSONValue(-2.5), true, true, false},
        {"text true", JSONValue("true"), true, true, false},
        {"false", JSONValue(false), true, false, true},
        {"0", JSONValue(0), true, false, true},
        {"0.0", JSONValue(0.0), true, false, true},
        {"text false", JSONValue("false"), true, false, true},
        {"false, sample not allowed", JSONValue(false), false, true, false},
        {"text TRUE", JSONValue("TRUE"), true, true, true},
        {"text yes", JSONValue("yes"), true, false, false},
        {"null", JSONValue(), true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshRoot();
        makeFeed(elsewhere, elsewhereLegacy, c.allows);
        // A start-up that offers the sample makes no identity: one is made here.
        awaitTask(feed().initialize(false));
        // A start-up that offered the sample left no credential, so a session with a batch is made
        // here before asking for home data.
        if (!probe().credential()) {
            awaitTask(probe().createFreshAnonymousSession(true, true));
        }
        ASSERT_TRUE(feed().sessionState()->kvtBatchState);
        service.setHomeData(JSONValue(JSONValue::Object{
            {"account", JSONValue(JSONValue::Object{{"signed_in", c.signedIn}})}, {"notice", "hello"}}));
        probe().setLocalExperienceAvailable(c.before);
        const JSONValue home = awaitTask(feed().getHomeData());
        EXPECT_EQ(probe().localExperienceAvailable(), c.after);
        // The service's members stay; the current batch is written in.
        EXPECT_EQ(*home.find("notice")->asString(), "hello");
        EXPECT_TRUE(home.find("learning"));
    }

    // A home answer that is no object comes back as it is, and says nothing.
    const JSONValue list(JSONValue::Array{JSONValue(1), JSONValue("two")});
    service.setHomeData(list);
    probe().setLocalExperienceAvailable(true);
    EXPECT_EQ(awaitTask(feed().getHomeData()), list);
    EXPECT_TRUE(probe().localExperienceAvailable());
}

// Settings console, floating settings and home data are forwarded under the credential. A 401
// triggers one recovery into a new anonymous session and is still reported as credentialRejected.
// A 503 or 403 is passed through, and a missing credential is rejected without a request.
TEST_F(WordFeedPagesTest, ForwardedPageRequestsRecoverARejectedCredentialOnceAndReportItAsRejected)
{
    enum class Operation { settingsConsole, floatingSettings, homeData };
    enum class Outcome { answered, rejected, serviceDown, identityChanged, accountRequired, noCredential };
    struct Case {
        const char* name;
        Operation operation;
        Outcome outcome;
    };
    const Case cases[] = {
        {"console answered", Operation::settingsConsole, Outcome::answered},
        {"console 401", Operation::settingsConsole, Outcome::rejected},
        {"console 503", Operation::settingsConsole, Outcome::serviceDown},
        {"console after an identity change", Operation::settingsConsole, Outcome::identityChanged},
        {"console without credential", Operation::settingsConsole, Outcome::noCredential},
        {"floating settings answered", Operation::floatingSettings, Outcome::answered},
        {"floating settings 401", Operation::floatingSettings, Outcome::rejected},
        {"floating settings after an identity change", Operation::floatingSettings, Outcome::identityChanged},
        {"home 401", Operation::homeData, Outcome::rejected},
        {"home 503", Operation::homeData, Outcome::serviceDown},
        {"home after an identity change", Operation::homeData, Outcome::identityChanged},
        {"home 403 account required", Operation::homeData, Outcome::accountRequired},
    };
    const std::map<std::string, std::string> query{{"tab", "floating"}, {"lang", "zh-CN"}};
    const JSONValue settings(JSONValue::Object{{"floatingWindowEnabled", true}, {"fontSize", 18}});
    // Indexed by the Operation value, so this order must match the enum's order.
    const char* paths[] = {Service::settingsConsolePath, Service::floatingSettingsPath, Service::homePath};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshRoot();
        makeFeed(elsewhere, elsewhereLegacy);
        start();
        const ZentroviaSessionState before = *feed().sessionState();
        const char* path = paths[static_cast<int>(c.operation)];
        std::shared_ptr<AnswerGate> gate;
        switch (c.outcome) {
        case Outcome::answered:
        case Outcome::identityChanged:
            break;
        case Outcome::rejected:
            // Revoking every credential makes the first forwarded request answer 401.
            service.revokeAll();
            break;
        case Outcome::serviceDown:
            service.failNext(path, {});
            break;
        case Outcome::accountRequired: {
            ServiceFault required;
            required.status = 403;
            required.code = "KVT_ACCOUNT_REQUIRED";
            required.message = "请先登录账号。";
            service.failNext(path, required);
            break;
        }
        case Outcome::noCredential: {
            // Only the slot and the credential are removed, so the session itself remains while
            // there is nothing to send.
            ZentroviaSessionState bare = before;
            bare.credentialSlot.reset();
            probe().setState(bare);
            probe().setCredential(std::nullopt);
            break;
        }
        }
        if (c.outcome == Outcome::identityChanged) {
            gate = service.holdNext(path);
        }
        service.http().clearLog();

        auto run = [&]() -> TaskOutcome<JSONValue> {
            // Creating the task first puts its request in flight, so the gate can hold it while
            // the logout changes identity.
            QCoro::Task<JSONValue> task = c.operation == Operation::settingsConsole ? feed().getSettingsConsole(query)
                : c.operation == Operation::floatingSettings ? feed().saveFloatingSettings(settings)
                                                             : feed().getHomeData();
            if (gate) {
                EXPECT_TRUE(gate->waitUntilHolding());
                awaitTask(feed().logoutCurrentAccount());
                gate->open();
            }
            return runTask(std::move(task));
        };
        const auto outcome = run();
        // Counts the anonymous sessions made after the log was cleared, which shows whether the
        // recovery ran.
        const std::size_t anonymousSessions = service.http().requests(Service::anonymousSessionPath).size();
        switch (c.outcome) {
        case Outcome::answered:
            ASSERT_FALSE(outcome.error) << localizedDescriptionOf(outcome.error);
            if (c.operation == Operation::settingsConsole) {
                EXPECT_EQ(*outcome.value,
                    JSONValue(JSONValue::Object{
                        {"query", JSONValue(JSONValue::Object{{"lang", "zh-CN"}, {"tab", "floating"}})}}));
                // Sent in ascending order of the names.
                EXPECT_EQ(service.http().requests(path)[0].rawQuery, "lang=zh-CN&tab=floating");
            } else {
                EXPECT_EQ(*outcome.value, JSONValue(JSONValue::Object{{"saved", settings}}));
            }
            EXPECT_EQ(bearerOf(service.http().requests(path)[0]), *probe().credential());
            break;
        case Outcome::rejected:
            // The recovery ran once: a new anonymous session; the caller learns of the rejection.
            EXPECT_EQ(apiKindOf(outcome), ZentroviaAPIError::Kind::credentialRejected);
            EXPECT_EQ(service.http().requests(path).size(), 1U);
            EXPECT_EQ(anonymousSessions, 1U);
            EXPECT_NE(feed().sessionState()->sessionID, before.sessionID);
            EXPECT_TRUE(service.accepts(*probe().credential()));
            break;
        case Outcome::serviceDown: {
            const auto* error = outcome.errorAs<ZentroviaAPIError>();
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->status(), 503);
            EXPECT_EQ(anonymousSessions, 0U);
            EXPECT_EQ(feed().sessionState()->sessionID, before.sessionID);
            break;
        }
        case Outcome::identityChanged:
            // A home request that was overtaken by an identity change is cancelled, while the two
            // settings operations report the credential as rejected. Neither makes a new anonymous
            // session.
            if (c.operation == Operation::homeData) {
                EXPECT_NE(outcome.errorAs<OperationCancelled>(), nullptr);
            } else {
                EXPECT_EQ(apiKindOf(outcome), ZentroviaAPIError::Kind::credentialRejected);
            }
            EXPECT_EQ(anonymousSessions, 0U);
            break;
        case Outcome::accountRequired: {
            const auto* error = outcome.errorAs<ZentroviaAPIError>();
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->status(), 403);
            // The learning content is cleared with the service's text; the identity stays.
            EXPECT_FALSE(feed().sessionState()->kvtBatchState);
            EXPECT_EQ(feed().sessionState()->lastError, "请先登录账号。");
            EXPECT_EQ(feed().sessionState()->credentialSlot, before.credentialSlot);
            EXPECT_EQ(harness->storedState(), asStored(feed().sessionState()));
            break;
        }
        case Outcome::noCredential:
            EXPECT_EQ(apiKindOf(outcome), ZentroviaAPIError::Kind::credentialRejected);
            EXPECT_EQ(service.http().requestCount(), 0U);
            break;
        }
    }
}

// A collected text is posted to the inbox under a ticket and the device ID. The answer must carry
// a well-formed item_id. A capture from another session is rejected before any request, and a
// refused ticket stops the inbox post.
TEST_F(WordFeedPagesTest, ACollectedTextGoesToTheInboxUnderAOneTimeTicket)
{
    enum class Outcome { accepted, upperCaseID, shortID, earlierSession, identityChanged, ticketRefused };
    struct Case {
        const char* name;
        Outcome outcome;
    };
    const Case cases[] = {
        {"accepted", Outcome::accepted},
        {"an item id with upper case", Outcome::upperCaseID},
        {"an item id of 19 characters", Outcome::shortID},
        {"a capture of an earlier session", Outcome::earlierSession},
        {"the identity changes meanwhile", Outcome::identityChanged},
        {"no ticket", Outcome::ticketRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshRoot();
        makeFeed(elsewhere, elsewhereLegacy);
        start();
        const ZentroviaSessionState before = *feed().sessionState();
        std::string sessionID = before.sessionID;
        std::shared_ptr<AnswerGate> gate;
        // Clears the previous case's inbox answer so the service's default answer applies.
        service.setInboxAnswer(std::nullopt);
        switch (c.outcome) {
        case Outcome::accepted:
            break;
        case Outcome::upperCaseID:
            service.setInboxAnswer(JSONValue(
                JSONValue::Object{{"item", JSONValue(JSONValue::Object{{"item_id", "Item0000000000000001"}})}}));
            break;
        case Outcome::shortID:
            service.setInboxAnswer(JSONValue(
                JSONValue::Object{{"item", JSONValue(JSONValue::Object{{"item_id", "item000000000000001"}})}}));
            break;
        case Outcome::earlierSession:
            // A new UUID makes the capture claim a session other than the current one.
            sessionID = makeLowercaseUUID();
            break;
        case Outcome::identityChanged:
            gate = service.holdNext(Service::inboxPath);
            break;
        case Outcome::ticketRefused:
            service.failNext(Service::webTicketPath, {});
            break;
        }
        service.http().clearLog();

        auto task = feed().collectText(capture(sessionID));
        if (gate) {
            ASSERT_TRUE(gate->waitUntilHolding());
            awaitTask(feed().logoutCurrentAccount());
            gate->open();
        }
        const auto outcome = runTask(std::move(task));
        const auto tickets = service.http().requests(Service::webTicketPath);
        const auto inbox = service.http().requests(Service::inboxPath);
        switch (c.outcome) {
        case Outcome::accepted: {
            ASSERT_FALSE(outcome.error) << localizedDescriptionOf(outcome.error);
            const JSONValue::Object* object = outcome.value->asObject();
            ASSERT_NE(object, nullptr);
            // The result holds only item_id, with nothing else of the service's answer.
            EXPECT_EQ(object->size(), 1U);
            EXPECT_TRUE(ZentroviaItemIdentity::isValid(*outcome.value->find("item_id")->asString()));
            ASSERT_EQ(tickets.size(), 1U);
            EXPECT_EQ(*tickets[0].json().find("target")->asString(), "index");
            ASSERT_EQ(inbox.size(), 1U);
            // Authorised by the ticket and the device, never by the credential.
            EXPECT_TRUE(inbox[0].header("X-Zentrovia-Ticket"));
            EXPECT_EQ(inbox[0].header("X-Device-Id"), before.deviceID);
            EXPECT_FALSE(inbox[0].header("Authorization"));
            EXPECT_EQ(*inbox[0].json().find("title")->asString(), "serendipity");
            break;
        }
        case Outcome::upperCaseID:
        case Outcome::shortID:
            EXPECT_EQ(apiKindOf(outcome), ZentroviaAPIError::Kind::invalidResponse);
            EXPECT_EQ(inbox.size(), 1U);
            break;
        case Outcome::earlierSession:
            EXPECT_EQ(apiKindOf(outcome), ZentroviaAPIError::Kind::credentialRejected);
            EXPECT_EQ(service.http().requestCount(), 0U);
            break;
        case Outcome::identityChanged:
            EXPECT_NE(outcome.errorAs<OperationCancelled>(), nullptr);
            EXPECT_EQ(inbox.size(), 1U);
            break;
        case Outcome::ticketRefused: {
            const auto* error = outcome.errorAs<ZentroviaAPIError>();
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->status(), 503);
            EXPECT_EQ(inbox.size(), 0U);
            break;
        }
        }
    }
}

// The update identity is "sessionID:slot" under a credential and "sessionID:anonymous" after
// logout. It is absent before start-up and during an identity change. A check overtaken by an
// identity change is cancelled.
TEST_F(WordFeedPagesTest, TheUpdateCheckRunsUnderTheIdentityOfTheMomentAndOnlyForIt)
{
    makeFeed(elsewhere, elsewhereLegacy);
    EXPECT_EQ(feed().clientUpdateIdentity(), std::nullopt);
    start();
    const ZentroviaSessionState& state = *feed().sessionState();
    EXPECT_EQ(feed().clientUpdateIdentity(), state.sessionID + ":" + *state.credentialSlot);

    // Under the credential.
    service.http().clearLog();
    const auto checked = awaitTask(feed().checkClientUpdate());
    EXPECT_FALSE(checked.updateAvailable);
    ASSERT_EQ(service.http().requests(Service::updateCheckPath).size(), 1U);
    EXPECT_EQ(bearerOf(service.http().requests(Service::updateCheckPath)[0]), *probe().credential());

    // The identity changes while the check is in flight: its answer is not this identity's.
    const auto gate = service.holdNext(Service::updateCheckPath);
    auto check = feed().checkClientUpdate();
    ASSERT_TRUE(gate->waitUntilHolding());
    awaitTask(feed().logoutCurrentAccount());
    gate->open();
    // Logging out during the held check makes its answer belong to the old identity, so the check
    // is cancelled instead of returning it.
    EXPECT_NE(runTask(std::move(check)).errorAs<OperationCancelled>(), nullptr);

    // Signed out: the session and "anonymous"; the check goes without a credential.
    EXPECT_EQ(feed().clientUpdateIdentity(), feed().sessionState()->sessionID + ":anonymous");
    service.http().clearLog();
    awaitTask(feed().checkClientUpdate());
    ASSERT_EQ(service.http().requests(Service::updateCheckPath).size(), 1U);
    EXPECT_FALSE(service.http().requests(Service::updateCheckPath)[0].header("Authorization"));

    // While an identity change runs: none, and no check is sent.
    probe().setIdentityTransitionSessionID(feed().sessionState()->sessionID);
    EXPECT_EQ(feed().clientUpdateIdentity(), std::nullopt);
    service.http().clearLog();
    // With the transition marked, the check is cancelled before anything is sent.
    EXPECT_NE(runTask(feed().checkClientUpdate()).errorAs<OperationCancelled>(), nullptr);
    EXPECT_EQ(service.http().requestCount(), 0U);
}

} // namespace
} // namespace tovrin::test
