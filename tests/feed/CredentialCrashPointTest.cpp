// The credential steps under a crash at every point: a victim process (this test program in a
// child mode) starts the feed over prepared files and keychain items and dies at step k, where
// the steps are every session-file write and removal (before and after), every keychain save
// and deletion (before and after), and, at the service, every request that carries a
// credential (lost on its way in, or served and then the client killed). A fresh feed over the
// same files and keychain then starts as the next launch would; it must end with a credential
// the service accepts, every slot of its state backed by a keychain item, and no credential
// lost that the service still accepts.

#include "FeedTestSupport.h"
#include "KeyringControl.h"

#include "testsupport/ChildMode.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>
#include <thread>

namespace tovrin::test {
namespace {

constexpr const char* victimMode = "--feed-credential-crash-victim";
// The victim's exit status when it stopped itself at its step.
constexpr int crashedAtStep = 77;

// `<program> --feed-credential-crash-victim <root> <base URL> <keychain service> <k> [<operation>]`:
// starts the feed and ends the process at once at local step k (0: never; it then says
// "steps=<n>"). With an operation ("login:<code>" or "logout") the feed starts first without
// counting, and the steps are those of the operation.
int crashVictim(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 4 && arguments.size() != 5) {
        return 2;
    }
    const std::string operation = arguments.size() == 5 ? arguments[4] : std::string();
    const int crashAt = std::stoi(arguments[3]);
    static std::atomic<int> steps{0};
    const auto step = [crashAt](std::string_view) {
        if (++steps == crashAt) {
            ::_exit(crashedAtStep);
        }
    };
    {
        FeedHarness harness(arguments[1], QString::fromStdString(arguments[0]), QString::fromStdString(arguments[2]));
        harness.removesItemsOnExit = false;
        if (!operation.empty()) {
            awaitTask(harness.feed->initialize(false));
        }
        harness.files->onStep = [step](std::string_view name, const QString&) { step(name); };
        harness.keychain->onStep = step;
        PlaybackSnapshot shown;
        if (operation.rfind("login:", 0) == 0) {
            shown = awaitTask(harness.feed->authenticate(operation.substr(6), false));
        } else if (operation == "logout") {
            shown = awaitTask(harness.feed->logoutCurrentAccount());
        } else {
            shown = awaitTask(harness.feed->initialize(false));
        }
        harness.files->onStep = nullptr;
        harness.keychain->onStep = nullptr;
        if (!shown.lastError.empty()) {
            std::fprintf(stderr, "the feed showed: %s\n", shown.lastError.c_str());
        }
    }
    std::printf("steps=%d\n", steps.load());
    return 0;
}

const ChildModeRegistration victim(victimMode, crashVictim);

// What the prepared files and keychain hold before the victim starts.
enum class Scenario {
    // Nothing: the first anonymous session.
    firstAnonymousSession,
    // An anonymous session the service made, whose answer was lost: a pending credential.
    leftOverPendingCredential,
    // A learning session whose credential the service revoked: recovery after 401.
    rejectedCredential,
    // A learning session whose keychain item is gone: a new device.
    missingCredentialItem,
    // A learning session under an anonymous credential logs in with a code.
    login,
    // A learning session signed in to an account logs out.
    logout,
};

// The account the scenarios sign in to, and the code that signs in to it.
constexpr const char* learner = "learner";
constexpr const char* loginCode = "code-1";

// Where the victim dies.
struct CrashPoint {
    enum class Kind { none, localStep, requestLost, requestServed } kind = Kind::none;
    int number = 0;

    std::string describe() const
    {
        const char* names[] = {"no crash", "local step", "request lost", "request served"};
        return std::string(names[static_cast<int>(kind)]) + " " + std::to_string(number);
    }
};

class CredentialCrashPointTest : public ::testing::Test {
protected:
    StatefulZentroviaService service;
    // The scenario's prepared files and keychain items, laid out once and copied for each run.
    QTemporaryDir prepared;
    const QString preparedKeychainService = uniqueKeychainService();

    void TearDown() override { removeKeychainItems(preparedKeychainService); }

    // The prepared scenario, and the device and credential its session learns under.
    Scenario preparedScenario = Scenario::firstAnonymousSession;
    std::string preparedDeviceID;
    std::string preparedCredential;

    // The number of local steps and of credential-carrying requests of an uncrashed run.
    struct Count {
        int localSteps = 0;
        int requests = 0;
    };

    Count run(CrashPoint point)
    {
        SCOPED_TRACE(point.describe());
        QTemporaryDir root;
        EXPECT_TRUE(root.isValid());
        const QString keychainService = uniqueKeychainService();
        // Whatever items the run leaves (unreferenced ones included) go with it.
        const struct ItemRemoval {
            QString service;
            ~ItemRemoval() { removeKeychainItems(service); }
        } itemRemoval{keychainService};
        copyPrepared(root.path(), keychainService);
        if (preparedScenario == Scenario::login) {
            // The browser brings a fresh code for each launch.
            service.addLoginCode(loginCode, learner);
        }
        if (preparedScenario == Scenario::logout) {
            // The account credential is live again, whatever an earlier run's logout revoked.
            service.grantAccount(preparedCredential, preparedDeviceID, learner);
        }

        // What the service accepts before, and which of it the prepared files can reach.
        const auto liveBefore = service.liveCredentials();
        const std::set<std::string> unreachableBefore = unreachable(root.path(), keychainService, liveBefore);

        std::atomic<pid_t> victimPID{0};
        std::atomic<int> requests{0};
        service.setRequestHook([&](const RecordedRequest&, RequestPhase phase) {
            if (phase == RequestPhase::arrived) {
                ++requests;
            }
            const bool lost = point.kind == CrashPoint::Kind::requestLost && phase == RequestPhase::arrived;
            const bool served = point.kind == CrashPoint::Kind::requestServed && phase == RequestPhase::served;
            if ((lost || served) && requests == point.number) {
                while (victimPID == 0) {
                    std::this_thread::yield();
                }
                ::kill(victimPID, SIGKILL);
                return !lost;
            }
            return true;
        });

        QStringList arguments{QString::fromLatin1(victimMode), root.path(), QString::fromStdString(service.baseURL()),
            keychainService, QString::number(point.kind == CrashPoint::Kind::localStep ? point.number : 0)};
        if (preparedScenario == Scenario::login) {
            arguments << QStringLiteral("login:") + QString::fromLatin1(loginCode);
        } else if (preparedScenario == Scenario::logout) {
            arguments << QStringLiteral("logout");
        }
        QProcess victimProcess;
        victimProcess.start(QCoreApplication::applicationFilePath(), arguments);
        EXPECT_TRUE(victimProcess.waitForStarted());
        victimPID = static_cast<pid_t>(victimProcess.processId());
        EXPECT_TRUE(victimProcess.waitForFinished(120000));
        service.setRequestHook(nullptr);
        const QString output = QString::fromUtf8(victimProcess.readAllStandardOutput());
        const QString errors = QString::fromUtf8(victimProcess.readAllStandardError());

        Count count;
        switch (point.kind) {
        case CrashPoint::Kind::none:
            EXPECT_EQ(victimProcess.exitCode(), 0) << errors.toStdString();
            count.localSteps = output.trimmed().section('=', 1).toInt();
            count.requests = requests;
            // The victim's credential is in the keychain, and the clean-up finds it; a logout
            // leaves no item at all.
            EXPECT_EQ(removeKeychainItems(keychainService) > 0, preparedScenario != Scenario::logout)
                << errors.toStdString();
            return count;
        case CrashPoint::Kind::localStep:
            EXPECT_EQ(victimProcess.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(victimProcess.exitCode(), crashedAtStep) << errors.toStdString();
            break;
        case CrashPoint::Kind::requestLost:
        case CrashPoint::Kind::requestServed:
            EXPECT_EQ(victimProcess.exitStatus(), QProcess::CrashExit) << errors.toStdString();
            break;
        }

        // The next launch.
        FeedHarness next(service.baseURL(), root.path(), keychainService);
        const PlaybackSnapshot shown = awaitTask(next.feed->initialize(false));
        const auto& state = *next.feed->sessionState();
        const auto credential = next.probe().credential();
        EXPECT_TRUE(shown.hasCredential) << shown.lastError;
        EXPECT_EQ(shown.lastError, "");
        EXPECT_TRUE(shown.display);
        if (!credential) {
            return count;
        }
        EXPECT_TRUE(service.accepts(*credential));
        // What an account change may drop: the credential it replaced.
        std::optional<std::string> mayBeDropped;
        if (preparedScenario == Scenario::login) {
            // Once the service took the code, the next launch ends signed in; before, on the
            // credential it had.
            const auto live = service.liveCredentials();
            const bool taken = std::any_of(live.begin(), live.end(), [&](const std::string& made) {
                return service.accountOf(made) == learner
                    && std::find(liveBefore.begin(), liveBefore.end(), made) == liveBefore.end();
            });
            EXPECT_EQ(service.accountOf(*credential) == learner, taken);
            if (taken) {
                mayBeDropped = preparedCredential;
            } else {
                EXPECT_EQ(*credential, preparedCredential);
            }
        }
        if (preparedScenario == Scenario::logout && *credential != preparedCredential) {
            // Stopped after the cleared session was in place: signed out with a new anonymous
            // credential, the account's possibly still live at the service. Before: signed in.
            EXPECT_EQ(service.accountOf(*credential), "");
            mayBeDropped = preparedCredential;
        }
        // Every slot of the state has its item.
        EXPECT_TRUE(state.credentialSlot);
        if (state.credentialSlot) {
            EXPECT_EQ(next.item(*state.credentialSlot), credential);
        }
        if (state.pendingCredentialSlot) {
            EXPECT_TRUE(next.item(*state.pendingCredentialSlot));
        }
        // No credential the service still accepts is lost.
        for (const std::string& live : service.liveCredentials()) {
            if (!unreachableBefore.contains(live) && live != mayBeDropped) {
                EXPECT_EQ(live, *credential) << "a credential the service accepts was lost";
            }
        }
        // The files name this identity.
        const auto stored = next.storedState();
        EXPECT_TRUE(stored && stored->sessionID == state.sessionID && stored->credentialSlot == state.credentialSlot);
        return count;
    }

    // Copies the prepared files, and the keychain items their slots name, for one run.
    void copyPrepared(const QString& root, const QString& keychainService)
    {
        QDirIterator entries(
            prepared.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QString source = entries.next();
            const QString target = root + "/" + QDir(prepared.path()).relativeFilePath(source);
            if (entries.fileInfo().isDir()) {
                QDir().mkpath(target);
            } else {
                EXPECT_TRUE(QFile::copy(source, target)) << target.toStdString();
            }
        }
        KeychainCredentialStore from(preparedKeychainService);
        KeychainCredentialStore to(keychainService);
        SessionStore reader(FileManager::standard(), prepared.path());
        if (const auto stored = reader.loadExisting()) {
            for (const auto& slot : {stored->credentialSlot, stored->pendingCredentialSlot}) {
                if (const auto item = slot ? awaitTask(from.load(*slot)) : std::nullopt) {
                    awaitTask(to.save(*item, *slot));
                }
            }
        }
    }

    // Lays out the scenario's files and keychain items, as an earlier launch left them.
    void prepare(Scenario scenario)
    {
        preparedScenario = scenario;
        ASSERT_TRUE(prepared.isValid());
        FeedHarness earlier(service.baseURL(), prepared.path(), preparedKeychainService);
        earlier.removesItemsOnExit = false;
        switch (scenario) {
        case Scenario::firstAnonymousSession:
            return;
        case Scenario::leftOverPendingCredential: {
            ServiceFault answerLost;
            answerLost.afterServing = true;
            service.failNext(StatefulZentroviaService::anonymousSessionPath, answerLost);
            awaitTask(earlier.feed->initialize(false));
            EXPECT_TRUE(earlier.state().pendingCredentialSlot);
            return;
        }
        case Scenario::rejectedCredential:
            awaitTask(earlier.feed->initialize(false));
            awaitTask(earlier.feed->nextWord(false));
            service.revokeAll();
            break;
        case Scenario::missingCredentialItem:
            awaitTask(earlier.feed->initialize(false));
            awaitTask(earlier.feed->nextWord(false));
            awaitTask(earlier.keychain->remove(*earlier.state().credentialSlot));
            break;
        case Scenario::login:
            awaitTask(earlier.feed->initialize(false));
            awaitTask(earlier.feed->nextWord(false));
            break;
        case Scenario::logout:
            awaitTask(earlier.feed->initialize(false));
            service.addLoginCode(loginCode, learner);
            awaitTask(earlier.feed->authenticate(loginCode, false));
            EXPECT_EQ(service.accountOf(earlier.probe().credential().value_or("")), learner);
            awaitTask(earlier.feed->nextWord(false));
            break;
        }
        preparedDeviceID = earlier.state().deviceID;
        preparedCredential = earlier.probe().credential().value_or("");
        earlier.store->cursorFile()->queue().sync([] {});
    }

    // The live credentials that the stored session cannot reach through its slots.
    std::set<std::string> unreachable(
        const QString& root, const QString& keychainService, const std::vector<std::string>& live)
    {
        std::set<std::string> reachable;
        SessionStore reader(FileManager::standard(), root);
        KeychainCredentialStore keychain(keychainService);
        if (const auto stored = reader.loadExisting()) {
            for (const auto& slot : {stored->credentialSlot, stored->pendingCredentialSlot}) {
                if (slot) {
                    if (auto item = awaitTask(keychain.load(*slot))) {
                        reachable.insert(*item);
                    }
                }
            }
        }
        std::set<std::string> result;
        for (const std::string& credential : live) {
            if (!reachable.contains(credential)) {
                result.insert(credential);
            }
        }
        return result;
    }

    // Every local crash point of the scenario, each on a fresh copy of the prepared files.
    void crashAtEveryLocalStep(Scenario scenario)
    {
        prepare(scenario);
        const Count count = run({});
        ASSERT_GT(count.localSteps, 0);
        for (int k = 1; k <= count.localSteps; ++k) {
            run({CrashPoint::Kind::localStep, k});
        }
    }

    // Every credential-carrying request of the scenario, lost or served before the crash.
    void crashAtEveryRequest(Scenario scenario)
    {
        prepare(scenario);
        const Count count = run({});
        ASSERT_GT(count.requests, 0);
        for (int j = 1; j <= count.requests; ++j) {
            run({CrashPoint::Kind::requestLost, j});
            run({CrashPoint::Kind::requestServed, j});
        }
    }
};

TEST_F(CredentialCrashPointTest, FirstAnonymousSessionAtEveryLocalStep)
{
    crashAtEveryLocalStep(Scenario::firstAnonymousSession);
}

TEST_F(CredentialCrashPointTest, FirstAnonymousSessionAtEveryRequest)
{
    crashAtEveryRequest(Scenario::firstAnonymousSession);
}

TEST_F(CredentialCrashPointTest, PromotionOfALeftOverPendingCredentialAtEveryLocalStep)
{
    crashAtEveryLocalStep(Scenario::leftOverPendingCredential);
}

TEST_F(CredentialCrashPointTest, PromotionOfALeftOverPendingCredentialAtEveryRequest)
{
    crashAtEveryRequest(Scenario::leftOverPendingCredential);
}

TEST_F(CredentialCrashPointTest, RecoveryAfterARejectedCredentialAtEveryLocalStep)
{
    crashAtEveryLocalStep(Scenario::rejectedCredential);
}

TEST_F(CredentialCrashPointTest, RecoveryAfterARejectedCredentialAtEveryRequest)
{
    crashAtEveryRequest(Scenario::rejectedCredential);
}

TEST_F(CredentialCrashPointTest, DeviceRotationAfterAMissingItemAtEveryLocalStep)
{
    crashAtEveryLocalStep(Scenario::missingCredentialItem);
}

TEST_F(CredentialCrashPointTest, DeviceRotationAfterAMissingItemAtEveryRequest)
{
    crashAtEveryRequest(Scenario::missingCredentialItem);
}

TEST_F(CredentialCrashPointTest, LoginAtEveryLocalStep)
{
    crashAtEveryLocalStep(Scenario::login);
}

TEST_F(CredentialCrashPointTest, LoginAtEveryRequest)
{
    crashAtEveryRequest(Scenario::login);
}

TEST_F(CredentialCrashPointTest, LogoutAtEveryLocalStep)
{
    crashAtEveryLocalStep(Scenario::logout);
}

TEST_F(CredentialCrashPointTest, LogoutAtEveryRequest)
{
    crashAtEveryRequest(Scenario::logout);
}

} // namespace
} // namespace tovrin::test
