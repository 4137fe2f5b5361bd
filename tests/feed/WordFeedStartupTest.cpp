/*
 * Checks which first word a relaunched word feed shows, and which service requests it sends, for
 * each mix of stored session, keychain item, credential state and network reachability. Each row
 * of the table gets a fresh root and harness. storeSession learns under an anonymous session and
 * then damages the stored identity as the row asks, before the harness restarts and initialize
 * runs again. A second test starts a child process on a private keyring that locks and unlocks the
 * keyring around a restart and prints key=value lines. The parent parses those lines to check that
 * the session, slot and batch survive the lock.
 */
#include "FeedTestSupport.h"
#include "KeyringControl.h"

#include "testsupport/ChildMode.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <map>

namespace tovrin::test {
namespace {

// What is on disk and in the keychain before the launch under test.
enum class Stored {
    // With this value storeSession is never called, so the launch under test starts from an empty
    // root with no session and no keychain item.
    nothing,
    // A session that learned: its second word was shown last.
    session,
    // The same, with the keychain item of its credential gone.
    sessionWithoutItem,
    // The same, with its credential revoked by the service.
    sessionRevoked,
    // The same, with a credential change interrupted after the keychain write.
    sessionWithPendingCredential,
};

// One launch and its expected outcome. The designated initializers in the table leave every
// unnamed field at its default, so a row lists only what differs from no request, no word shown
// and no error.
struct Row {
    const char* name;
    Stored stored;
    // Copied into WordFeedOptions::allowsLocalExperience before the harness is made, so it holds
    // for the learning in storeSession as well as for the launch under test.
    bool sampleAllowed = false;
    // Passed only to harness->restart, so it affects only the launch under test; the learning
    // before it always has the network.
    bool networkReachable = true;
    // Requests of the launch: anonymous sessions, registrations, batches.
    std::size_t anonymous = 0;
    std::size_t registrations = 0;
    std::size_t batches = 0;
    // The word shown: 0 none, 2 the stored second word, 1 the first word of a new batch.
    int shown = 0;
    std::string lastError{};
    bool sample = false;
    bool newDevice = false;
    bool newSession = false;
    bool loginRequired = false;
    bool canRetry = false;
};

class WordFeedStartupTest : public FeedTest {
protected:
    // Learns under an anonymous session up to the second word, then leaves.
    void storeSession(Stored stored)
    {
        // initialize and then one nextWord leave the second word current; that word is what the
        // rows call the stored word. Both steps are asserted, so a failed setup stops the row.
        ASSERT_TRUE(awaitTask(feed().initialize(false)).display);
        ASSERT_TRUE(awaitTask(feed().nextWord(false)).display);
        // Copied after the learning, so the credential slot and session ID belong to the identity
        // that was just stored.
        const ZentroviaSessionState state = *feed().sessionState();
        switch (stored) {
        case Stored::sessionWithoutItem:
            // Only the keychain item goes; the session file still names a slot that now has no
            // item.
            awaitTask(harness->keychain->remove(*state.credentialSlot));
            break;
        case Stored::sessionRevoked:
            // The local files stay intact while the service stops accepting the stored credential.
            service.revokeAll();
            break;
        case Stored::sessionWithPendingCredential:
            // The pending credential is begun under an identity transition of this session, and
            // the transition ID is then cleared, so the restart finds a pending slot with no
            // operation running on it.
            probe().setIdentityTransitionSessionID(state.sessionID);
            awaitTask(probe().beginPendingCredential(state.sessionID));
            probe().setIdentityTransitionSessionID(std::nullopt);
            break;
        case Stored::nothing:
        case Stored::session:
            break;
        }
        // Syncing an empty task on the cursor file's queue waits for the cursor writes queued
        // earlier, so the position is on disk before the restart.
        harness->store->cursorFile()->queue().sync([] {});
    }
};

TEST_F(WordFeedStartupTest, TheStoredSessionAndTheServiceDecideTheFirstWord)
{
    const Row rows[] = {
        {.name = "sample allowed, nothing stored: no request at all",
            .stored = Stored::nothing,
            .sampleAllowed = true,
            .sample = true},
        {.name = "nothing stored: anonymous session, registration, bootstrap",
            .stored = Stored::nothing,
            .anonymous = 1,
            .registrations = 1,
            .batches = 1,
            .shown = 1,
            .newSession = true},
        {.name = "usable batch and credential: one registration",
            .stored = Stored::session,
            .registrations = 1,
            .shown = 2},
        {.name = "credential item missing: new device, then anonymous",
            .stored = Stored::sessionWithoutItem,
            .anonymous = 1,
            .registrations = 1,
            .batches = 1,
            .shown = 1,
            .newDevice = true,
            .newSession = true},
        {.name = "credential rejected: fresh anonymous session",
            .stored = Stored::sessionRevoked,
            .anonymous = 1,
            .registrations = 2,
            .batches = 1,
            .shown = 1,
            .newSession = true,
            .loginRequired = true},
        {.name = "no network, usable batch, pending credential",
            .stored = Stored::sessionWithPendingCredential,
            .networkReachable = false,
            .shown = 2,
            .lastError = "暂时无法连接 Zentrovia，已有批次仍可继续：无法连接 Zentrovia 服务器。",
            .canRetry = false},
        {.name = "no network, usable batch, nothing pending",
            .stored = Stored::session,
            .networkReachable = false,
            .shown = 2},
        {.name = "no network, no usable batch",
            .stored = Stored::nothing,
            .networkReachable = false,
            .lastError = "暂时无法连接 Zentrovia，当前没有可用批次：无法连接 Zentrovia 服务器。",
            .newSession = true,
            .canRetry = true},
    };
    // Each row empties root and builds a new harness, so no file, keychain item or request log
    // carries over from the previous row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        root.remove();
        ASSERT_TRUE(QDir().mkpath(root.path()));
        WordFeedOptions options;
        options.allowsLocalExperience = row.sampleAllowed;
        makeHarness(options);
        std::optional<ZentroviaSessionState> before;
        std::string storedWord;
        // before and storedWord are filled only when something was stored; for rows with nothing
        // stored, before stays empty and the identity checks further down are skipped.
        if (row.stored != Stored::nothing) {
            storeSession(row.stored);
            before = *feed().sessionState();
            storedWord = *feed().currentKVTSnapshot().currentItemID;
        }
        // The log is cleared after the restart, so the counts below cover only this initialize and
        // not the requests made by storeSession.
        harness->restart(row.networkReachable);
        service.http().clearLog();

        const PlaybackSnapshot shown = awaitTask(feed().initialize(false));

        EXPECT_EQ(requestsTo(anonymousPath), row.anonymous);
        EXPECT_EQ(requestsTo(registerPath), row.registrations);
        EXPECT_EQ(requestsTo(batchPath), row.batches);
        // The total must equal the sum of the three paths, so a request to any other path fails
        // the row.
        EXPECT_EQ(service.http().requestCount(), row.anonymous + row.registrations + row.batches);
        EXPECT_EQ(shown.lastError, row.lastError);
        EXPECT_EQ(shown.localExperienceAvailable, row.sample);
        EXPECT_EQ(shown.requiresUserLogin, row.loginRequired);
        EXPECT_EQ(shown.canRetryLearning, row.canRetry);
        // A sample launch must not even read the keychain.
        if (row.sample) {
            EXPECT_TRUE(harness->keychain->touchedSlots().empty());
        }
        const auto& state = *feed().sessionState();
        // 0 means no card. 2 means the stored word is shown again. Any other value means the first
        // item of a fresh batch at index 0, with a credential that the service accepts and that is
        // bound to the state's device.
        switch (row.shown) {
        case 0:
            EXPECT_FALSE(shown.display);
            break;
        case 2:
            ASSERT_TRUE(shown.display);
            EXPECT_EQ(shown.currentItemID, storedWord);
            break;
        default:
            ASSERT_TRUE(shown.display);
            EXPECT_EQ(shown.currentItemID, state.kvtBatchState->batchItems.front().itemID);
            EXPECT_EQ(state.kvtBatchState->currentIndex, 0);
            EXPECT_TRUE(shown.hasCredential);
            EXPECT_TRUE(service.accepts(*probe().credential()));
            EXPECT_EQ(service.deviceOf(*probe().credential()), state.deviceID);
            break;
        }
        if (before) {
            // For example, the row whose item is missing expects both a new device and a new
            // session, while the revoked row keeps the device and changes only the session.
            EXPECT_EQ(state.deviceID != before->deviceID, row.newDevice);
            EXPECT_EQ(state.sessionID != before->sessionID, row.newSession);
            if (row.newSession) {
                // The replaced session's file and its credential item are gone.
                EXPECT_FALSE(QFile::exists(
                    harness->store->sessionsURL() + "/" + QString::fromStdString(before->sessionID) + ".json"));
                EXPECT_EQ(harness->item(*before->credentialSlot), std::nullopt);
            }
            // An offline launch leaves the pending slot exactly as it was stored.
            if (row.stored == Stored::sessionWithPendingCredential) {
                EXPECT_EQ(state.pendingCredentialSlot, before->pendingCredentialSlot);
            }
        }
        // The files name the same identity (moves inside a batch go to the cursor file only).
        const auto stored = harness->storedState();
        // Asserted so the field comparisons below never read an empty stored state.
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->sessionID, state.sessionID);
        EXPECT_EQ(stored->deviceID, state.deviceID);
        EXPECT_EQ(stored->credentialSlot, state.credentialSlot);
        EXPECT_EQ(stored->pendingCredentialSlot, state.pendingCredentialSlot);
        EXPECT_EQ(stored->lastError, state.lastError);
    }
}

// --- A keyring that is locked at start ---

constexpr const char* lockedKeyringMode = "--feed-startup-locked-keyring";

// The child's report: one "key=value" line each.
void say(const std::string& key, const std::string& value)
{
    // Flushing after every line puts each report into the parent's captured output before the next
    // step runs.
    std::printf("%s=%s\n", key.c_str(), value.c_str());
    std::fflush(stdout);
}

// `<program> --feed-startup-locked-keyring <root> <base URL>`, on a private bus and keyring:
// learns until the batch is used up, locks the keyring, launches again, advances while locked,
// unlocks and advances again, saying what it saw after each step.
int lockedKeyringChild(const std::vector<std::string>& arguments)
{
    // The child expects exactly the root and the base URL; any other count returns 2 without
    // running a step.
    if (arguments.size() != 2) {
        return 2;
    }
    // The harness lives in the inner block, so it is destroyed before the child returns status,
    // which stays 0.
    int status = 0;
    {
        FeedHarness harness(arguments[1], QString::fromStdString(arguments[0]), uniqueKeychainService());
        // Prints six keys, each prefixed with the step name; an absent word, slot or batch request
        // prints "none".
        const auto snapshotLine = [&](const std::string& step, const PlaybackSnapshot& shown) {
            const auto& state = *harness.feed->sessionState();
            say(step + ".word", shown.currentItemID.value_or("none"));
            say(step + ".error", shown.lastError);
            say(step + ".session", state.sessionID);
            say(step + ".slot", state.credentialSlot.value_or("none"));
            say(step + ".batch", state.kvtBatchState ? state.kvtBatchState->batchRequestID.value_or("none") : "none");
            say(step + ".login", shown.requiresUserLogin ? "required" : "no");
        };
        snapshotLine("first", awaitTask(harness.feed->initialize(false)));
        awaitTask(harness.feed->nextWord(false));
        snapshotLine("prepared", awaitTask(harness.feed->nextWord(false)));
        // Waits for the queued cursor writes before the lock, so the restart reads the prepared
        // position.
        harness.store->cursorFile()->queue().sync([] {});

        say("lock", lockDefaultKeyring() ? "ok" : "failed");
        // Restarts while the keyring is locked, so initialize has to reach the credential through
        // a locked keyring.
        harness.restart();
        snapshotLine("locked-start", awaitTask(harness.feed->initialize(false)));
        snapshotLine("locked-advance", awaitTask(harness.feed->nextWord(false)));

        // Unlocks with the private keyring's password, so the following advance can read the
        // credential and fetch.
        say("unlock", unlockDefaultKeyring(QString::fromLatin1(privateKeyringPassword)) ? "ok" : "failed");
        snapshotLine("unlocked-advance", awaitTask(harness.feed->nextWord(false)));
    }
    return status;
}

// Ties the mode flag that the parent passes to runOnPrivateKeyring to lockedKeyringChild.
const ChildModeRegistration lockedKeyring(lockedKeyringMode, lockedKeyringChild);

TEST_F(WordFeedStartupTest, ALockedKeyringAtStartKeepsTheAccountAndItsBatch)
{
    // QTemporaryDir removes the keyring folder when the test ends.
    QTemporaryDir keyringFolder;
    ASSERT_TRUE(keyringFolder.isValid());
    const QString output = runOnPrivateKeyring(keyringFolder.path(),
        {QString::fromLatin1(lockedKeyringMode), root.path(), QString::fromStdString(service.baseURL())});
    std::map<std::string, std::string> said;
    // Splits each line at its first '=': "first.word=abc" becomes said["first.word"] = "abc". Qt's
    // left(-1) and mid(0) keep a line without '=' whole, as both key and value.
    for (const QString& line : output.split('\n', Qt::SkipEmptyParts)) {
        const auto equals = line.indexOf('=');
        said[line.left(equals).toStdString()] = line.mid(equals + 1).toStdString();
    }
    // Asserted first, so the later comparisons never run on a child that could not lock or unlock.
    ASSERT_EQ(said["lock"], "ok") << output.toStdString();
    ASSERT_EQ(said["unlock"], "ok") << output.toStdString();

    // While locked: the stored word, a message naming the keychain error, nothing cleared.
    EXPECT_EQ(said["locked-start.word"], said["prepared.word"]);
    EXPECT_EQ(said["locked-start.error"], "暂时无法连接 Zentrovia，已有批次仍可继续：Keychain 操作失败（4）。");
    EXPECT_EQ(said["locked-advance.word"], said["prepared.word"]);
    EXPECT_EQ(said["locked-advance.error"], "下一批澄屿内容获取失败，继续保留当前内容：Keychain 操作失败（4）。");
    // Across all three steps after the lock, the session and slot stay those of the prepared state
    // and no login is asked.
    for (const char* step : {"locked-start", "locked-advance", "unlocked-advance"}) {
        SCOPED_TRACE(step);
        EXPECT_EQ(said[std::string(step) + ".session"], said["prepared.session"]);
        EXPECT_EQ(said[std::string(step) + ".slot"], said["prepared.slot"]);
        EXPECT_EQ(said[std::string(step) + ".login"], "no");
    }

    // Unlocked: the first fetch goes out under the account's own credential.
    EXPECT_EQ(said["unlocked-advance.error"], "");
    EXPECT_NE(said["unlocked-advance.batch"], said["prepared.batch"]);
    EXPECT_NE(said["unlocked-advance.word"], "none");
    // Only one anonymous-session exchange happens in the whole child run, and its credential is
    // taken from that logged request.
    const auto anonymous = service.http().requests(anonymousPath);
    ASSERT_EQ(anonymous.size(), 1u);
    const std::string credential = *anonymous[0].json().find("credential")->asString();
    const auto batches = service.http().requests(batchPath);
    // Two batch fetches in total, the bootstrap and the one after unlocking, so the locked steps
    // sent none; the second carries the original credential as its bearer.
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(bearerOf(batches[1]), credential);
    EXPECT_TRUE(service.accepts(credential));
}

} // namespace
} // namespace tovrin::test
