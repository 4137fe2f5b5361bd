/*
 * Checks the installer handoff by sealing an application bundle whose helper is a shell script
 * from `standIn`. Each test runs `prepare` or `startInstaller` through the test task runner, then
 * reads what the script recorded in the hidden staging folder. `prepare` succeeds only once the
 * script has printed a READY line and is waiting. `commit` then runs the quit callback once and
 * writes INSTALL to the script's input. Refusals surface as a `ClientUpdateFailure` of kind
 * `cannotInstall`: the staging folder stays once it has been made, and it is never made when the
 * bundle itself is refused.
 */
#include "update/service/ClientUpdateInstaller.h"

#include "UpdateServiceHarness.h"

#include "fakes/TaskRunner.h"
#include "installation/InstallationRequest.h"
#include "installation/InstallationSafety.h"
#include "update/ClientUpdateFailure.h"
#include "updater/testbundle/TestBundle.h"
#include "updater/testbundle/TestProcesses.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace tovrin {
namespace {

namespace Installer = ClientUpdateInstaller;

// A stand-in for the update installer: a shell script that records what it was given beside
// itself (its argument, its standard error, its descriptors) and then behaves as `body` says.
std::string standIn(const std::string& body)
{
    // The recorded files land in the folder the script runs from, which the tests read through
    // `staging()`. Reading the link at `/proc/$$/fd/2` shows where the script's standard error
    // points.
    return "#!/bin/sh\n"
           "here=$(dirname \"$0\")\n"
           "echo \"$1\" > \"$here/argument\"\n"
           "readlink /proc/$$/fd/2 > \"$here/stderr\"\n"
           "echo $$ > \"$here/pid\"\n"
        + body;
}

// Prints a READY line, then blocks on one line of input. A line is saved to `received` and the
// script exits 0. End of input saves `closed` and the script exits 1, which
// `CancelReleasesTheInstaller` relies on.
const std::string readyThenWait = "printf 'READY\\n'\n"
                                  "if read line; then echo \"$line\" > \"$here/received\"; exit 0; fi\n"
                                  "echo closed > \"$here/received\"\n"
                                  "exit 1\n";

class ClientUpdateInstallerTest : public testing::Test {
public:
    // Lays out and seals the installed bundle with `installer` as its Contents/Helpers/TovrinUpdater.
    std::string installBundle(const std::string& installer, const std::string& name = "Tovrin.app", bool sealed = true)
    {
        // The pre-increment gives every call its own script file, so loops that build several
        // bundles never overwrite a script an earlier bundle was sealed with.
        const std::string script = site / ("installer-" + std::to_string(++scripts));
        test::writeFile(script, installer, true);
        test::TestBundleSpec spec;
        spec.version = test::currentVersion;
        spec.updater = script;
        const std::string bundle = site / ("apps/" + name);
        // With `sealed` false the same tree is laid out without a seal, which
        // `RefusedBeforeAnythingIsMade` expects to be refused.
        if (sealed) {
            test::makeSealedBundle(bundle, spec);
        } else {
            test::layOutBundle(bundle, spec);
        }
        return bundle;
    }

    // The staging folders beside the bundles.
    QStringList stagingFolders() const
    {
        // `QDir::Hidden` is needed because staging names begin with a dot; only directories
        // matching the prefix pattern count.
        return QDir(QString::fromStdString(site / "apps"))
            .entryList(QStringList{".zentrovia-update-*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // Callers check `stagingFolders()` first, so the folder asked for is expected to exist.
    std::string staging(int index = 0) const { return site / ("apps/" + stagingFolders().at(index).toStdString()); }

    test::TaskOutcome<ClientUpdateHandoff> prepare(const std::string& bundle)
    {
        // The quit callback only counts, so tests can tell whether, and how often, the client was
        // asked to quit.
        return test::runTask(Installer::prepare(
            QString::fromStdString(package), offer, [this] { ++quits; }, QString::fromStdString(bundle)));
    }

    test::TaskOutcome<std::shared_ptr<RunningUpdateHelper>> start(const std::string& bundle)
    {
        return test::runTask(
            Installer::startInstaller(QString::fromStdString(package), offer, QString::fromStdString(bundle)));
    }

    test::TemporaryFolder site;
    // Runs at construction so the package file exists before any test; it depends on `site` being
    // declared first, since members initialise in declaration order.
    const std::string package = [this] {
        test::writeFile(site / "cache/Zentrovia.tovrinpkg", "package bytes");
        return site / "cache/Zentrovia.tovrinpkg";
    }();
    // The size 13 equals the length of "package bytes". The digest is 64 'd' characters, which the
    // request is expected to carry through unchanged.
    const ClientUpdateOffer offer = test::makeOffer(test::newerVersion, 13, std::string(64, 'd'));
    int scripts = 0;
    int quits = 0;
};

// False both for a success and for any error other than a `ClientUpdateFailure` of this kind.
bool isCannotInstall(const test::TaskFailure& outcome)
{
    const auto* failure = outcome.errorAs<ClientUpdateFailure>();
    return failure && failure->kind() == ClientUpdateFailure::Kind::cannotInstall;
}

TEST_F(ClientUpdateInstallerTest, StagesTheInstallerAndCommits)
{
    const std::string bundle = installBundle(standIn(readyThenWait));
    const auto outcome = prepare(bundle);
    ASSERT_TRUE(outcome.value) << (outcome.error ? "failed" : "");
    ASSERT_EQ(stagingFolders().size(), 1);
    const std::string folder = staging();
    // The folder name must be the prefix followed by an upper-case UUID in 8-4-4-4-12 hex groups.
    EXPECT_TRUE(QRegularExpression("^\\.zentrovia-update-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(stagingFolders()[0])
                    .hasMatch());
    struct stat status { };
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits, and only owner
    // read, write and execute may remain.
    EXPECT_EQ(status.st_mode & 07777, 0700U);
    // The script echoed its first argument, so the installer was handed the `request.json` inside
    // the staging folder.
    EXPECT_EQ(test::readFile(folder + "/argument"), folder + "/request.json\n");
    EXPECT_EQ(test::readFile(folder + "/stderr"), "/dev/null\n");

    // The request names the resolved bundle and package, the offer and this process.
    const auto request = InstallationRequest::decode(test::readFile(folder + "/request.json"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->version(), offer.version);
    EXPECT_EQ(request->size(), offer.size);
    EXPECT_EQ(request->sha256(), offer.sha256);
    EXPECT_EQ(request->parentPID(), ::getpid());
    EXPECT_EQ(InstallationSafety::localPath(request->application()), bundle);
    EXPECT_EQ(InstallationSafety::localPath(request->package()), package);

    // The quit callback must not run during `prepare`; only `commit` triggers it.
    EXPECT_EQ(quits, 0);
    outcome.value->commit();
    EXPECT_EQ(quits, 1);
    const pid_t installer = std::stoi(test::readFile(folder + "/pid"));
    // Exit 0 means the script's `read` got a whole line rather than end of input.
    EXPECT_EQ(test::waitForExit(installer), 0);
    EXPECT_EQ(test::readFile(folder + "/received"), "INSTALL\n");
}

TEST_F(ClientUpdateInstallerTest, InstallersThatDoNotGetReady)
{
    struct Case {
        const char* name;
        std::string body;
    };
    // None of these produce a complete READY line. The 16-byte case keeps running on `cat`, so its
    // refusal cannot come from the process ending.
    const Case cases[] = {
        {"reports a failure", "printf 'FAILED\\n'\nexit 1\n"},
        {"16 bytes without a newline", "printf 'READYREADYREADY!'\ncat > /dev/null\nexit 1\n"},
        {"ends silently", "exit 0\n"},
        {"READY without its newline", "printf 'READY'\nexit 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bundle = installBundle(standIn(c.body), "Tovrin.app");
        const auto outcome = prepare(bundle);
        EXPECT_TRUE(isCannotInstall(outcome));
        // `commit` is never reached, so no quit may be requested.
        EXPECT_EQ(quits, 0);
        // The staging folder stays with what was put there.
        ASSERT_EQ(stagingFolders().size(), 1);
        EXPECT_TRUE(QFile::exists(QString::fromStdString(staging() + "/request.json")));
        EXPECT_TRUE(QFile::exists(QString::fromStdString(staging() + "/TovrinUpdater")));
        // Removing the apps folder clears the bundle and its staging folder, so the next case
        // again sees exactly one.
        QDir(QString::fromStdString(site / "apps")).removeRecursively();
    }
}

TEST_F(ClientUpdateInstallerTest, CommitFailsWhenTheInstallerIsGone)
{
    // Ready, then it waits for the test's word before it goes on.
    const std::string readyThenHold = "printf 'READY\\n'\n"
                                      "while [ ! -e \"$here/go\" ]; do sleep 0.05; done\n";
    struct Case {
        const char* name;
        std::string then;
        bool killed;
        // Whether the installer still runs when the commit writes to it.
        bool running;
    };
    // Respectively: the script is killed by the test while sleeping, it exits on its own, or it
    // closes its input and touches `closed` before sleeping on.
    const Case cases[] = {
        {"killed after READY", "exec sleep 600\n", true, false},
        {"ended after READY", "exit 0\n", false, false},
        // The write meets a closed socket: no SIGPIPE, the client lives on; the write error
        // passes through while the installer runs.
        {"closed its input after READY", "exec 0<&-\n: > \"$here/closed\"\nexec sleep 600\n", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bundle = installBundle(standIn(readyThenHold + c.then));
        const auto outcome = prepare(bundle);
        ASSERT_TRUE(outcome.value);
        const std::string folder = staging();
        const pid_t installer = std::stoi(test::readFile(folder + "/pid"));
        // Creating `go` lets the script move on into `c.then`.
        test::writeFile(folder + "/go", "");
        if (c.killed) {
            ::kill(installer, SIGKILL);
        }
        // For the running case, wait until input is closed; otherwise wait until the process has
        // exited, so `commit` meets the intended state.
        if (c.running) {
            ASSERT_TRUE(test::waitFor([&] { return QFile::exists(QString::fromStdString(folder + "/closed")); }));
        } else {
            test::waitUntilExited(installer);
        }
        // A gone installer must give `cannotInstall`; a live one with closed input must give the
        // `std::system_error` from the failed write; success is a failure in every case.
        try {
            outcome.value->commit();
            ADD_FAILURE() << "commit succeeded";
        } catch (const ClientUpdateFailure& failure) {
            EXPECT_FALSE(c.running);
            EXPECT_EQ(failure.kind(), ClientUpdateFailure::Kind::cannotInstall);
        } catch (const std::system_error& error) {
            EXPECT_TRUE(c.running) << error.what();
        }
        EXPECT_EQ(quits, 0);
        // `cancel` after the failed commit must still leave the staging folder in place.
        outcome.value->cancel();
        if (c.running) {
            ::kill(installer, SIGKILL);
        }
        EXPECT_EQ(stagingFolders().size(), 1);
        QDir(QString::fromStdString(site / "apps")).removeRecursively();
    }
}

TEST_F(ClientUpdateInstallerTest, CancelReleasesTheInstaller)
{
    const std::string bundle = installBundle(standIn(readyThenWait));
    // `startInstaller` yields the running helper itself, with no commit step and no quit callback.
    const auto outcome = start(bundle);
    ASSERT_TRUE(outcome.value);
    const std::shared_ptr<RunningUpdateHelper> helper = *outcome.value;
    EXPECT_TRUE(helper->isRunning());
    helper->cancel();
    // Reaped by the helper itself: exit status 1, having read the end of its input.
    EXPECT_EQ(helper->waitForExit(std::chrono::seconds(60)), 1);
    // `closed` shows the script saw end of input rather than a line.
    EXPECT_EQ(test::readFile(staging() + "/received"), "closed\n");
    EXPECT_FALSE(helper->isRunning());
}

TEST_F(ClientUpdateInstallerTest, RefusedBeforeAnythingIsMade)
{
    struct Case {
        const char* name;
        std::function<std::string(ClientUpdateInstallerTest&)> bundle;
    };
    const Case cases[] = {
        {"unsealed bundle",
            [](ClientUpdateInstallerTest& t) { return t.installBundle(standIn(readyThenWait), "Tovrin.app", false); }},
        {"bundle changed after sealing",
            [](ClientUpdateInstallerTest& t) {
                const std::string bundle = t.installBundle(standIn(readyThenWait));
                // Rewriting the helper after sealing makes the bundle's contents differ from its
                // seal.
                test::writeFile(bundle + "/Contents/Helpers/TovrinUpdater", standIn("printf 'READY\\n'\n"), true);
                return bundle;
            }},
        {"bundle under another name",
            [](ClientUpdateInstallerTest& t) { return t.installBundle(standIn(readyThenWait), "Other.app"); }},
        {"no bundle", [](ClientUpdateInstallerTest& t) { return t.site / "apps/missing/Tovrin.app"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bundle = c.bundle(*this);
        const auto outcome = prepare(bundle);
        EXPECT_TRUE(isCannotInstall(outcome));
        // An empty list shows the refusal came before any staging folder was created.
        EXPECT_TRUE(stagingFolders().isEmpty());
        EXPECT_EQ(quits, 0);
        QDir(QString::fromStdString(site / "apps")).removeRecursively();
    }
}

} // namespace
} // namespace tovrin
