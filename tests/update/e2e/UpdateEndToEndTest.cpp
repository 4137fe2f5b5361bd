// The whole self-update: the update test client runs the real update service, package
// downloader and installer hand-off from an installed, sealed bundle; the update check is
// answered by the fake service, the package is served over HTTPS behind a CONNECT proxy by the
// release host fake, and the real TovrinUpdater of this build installs it.

#include "update/e2e/UpdateEndToEndFixture.h"

#include "model/JSONValue.h"
#include "platform/linux/PackageMount.h"
#include "platform/linux/ProcessTable.h"
#include "platform/seal/BundleSeal.h"
#include "platform/seal/SealError.h"
#include "platform/seal/SealTrust.h"
#include "update/ClientUpdateDownloadPolicy.h"
#include "update/ClientUpdateFailure.h"
#include "updater/testbundle/TestProcesses.h"

#include "BuildSettings.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

using namespace tovrin;
using namespace tovrin::test;
namespace fs = std::filesystem;

namespace {

using Extra = UpdateTemplates::Extra;

// A later build than the update, whose address the policy accepts as well.
const std::string laterVersion = "6.20250401.1";
const std::string checkPath = "/api/desktop/v2/updates/check";
const std::string query = "sign=" + std::string(32, 'c') + "&t=1742000000";

std::string releaseHost()
{
    return *ClientUpdateDownloadPolicy::productionHosts().begin();
}

// The package's path on the release host, and its production-shaped address.
std::string packagePath(const std::string& version, const std::string& suffix = ".tovrinpkg")
{
    return "/desktop/releases/" TOVRIN_PLATFORM "/" TOVRIN_ARCH "/" + version + "/update-" + version + suffix;
}
std::string packageAddress(
    const std::string& version, const std::string& scheme = "https", const std::string& host = releaseHost())
{
    return scheme + "://" + host + packagePath(version) + "?" + query;
}

// The service's answer offering a build.
ScriptedAnswer offerAnswer(
    const std::string& version, const std::string& address, std::int64_t size, const std::string& sha256)
{
    return ScriptedAnswer::envelope(JSONValue(JSONValue::Object{
        {"update_available", true},
        {"target_version", version},
        {"download_url", address},
        {"size_bytes", JSONValue::integer(size)},
        {"sha256", sha256},
    }));
}

ScriptedAnswer packageAnswer(std::string body)
{
    ScriptedAnswer answer;
    answer.body = std::move(body);
    answer.contentType = "application/octet-stream";
    return answer;
}

std::string failureText(ClientUpdateFailure::Kind kind)
{
    return ClientUpdateFailure(kind).what();
}

bool sealVerifies(const std::string& bundle)
{
    try {
        seal::BundleSeal::verify(bundle, seal::SealTrust::builtIn());
        return true;
    } catch (const seal::SealError&) {
        return false;
    }
}

// Every file named `name` anywhere below `folder`.
std::vector<std::string> filesNamed(const std::string& folder, const std::string& name)
{
    std::vector<std::string> found;
    for (auto entry = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied);
         entry != fs::recursive_directory_iterator(); ++entry) {
        if (entry->path().filename() == name) {
            found.push_back(entry->path().string());
        }
    }
    return found;
}

class UpdateEndToEndTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (sealKeyFile().empty()) {
            GTEST_SKIP() << "this build cannot seal test bundles";
        }
        // The installer outlives the client that starts it, and starts the new client: this
        // test adopts and reaps them.
        becomeSubreaper();
        writeFile(authorityFile, host.session().additionalCACertificates.front().toPem().toStdString());
    }

    UpdateTemplates& templates = UpdateTemplates::shared();
    FakeZentroviaService service;
    FakeReleaseHost host;
    TemporaryFolder folder;
    std::string authorityFile = folder / "authority.pem";
};

// Each attack is refused where it should be; the client ends in the state and with the text
// the user sees, and the installed bundle stays exactly as it was.
TEST_F(UpdateEndToEndTest, AttacksLeaveTheInstalledBundleUntouched)
{
    const TestPackage& good = templates.updatePackage();
    const std::string goodBytes = readFile(good.path);
    const auto offerOf = [](const TestPackage& package, const std::string& version = updateVersion) {
        return offerAnswer(version, packageAddress(version), package.size, package.sha256);
    };
    const auto crafted = [&](const std::string& name, const std::vector<Extra>& extra, std::uint64_t entries,
                             std::uint64_t bytes) { return templates.craftedPackage(name, extra, entries, bytes); };

    // The hand-written archive of the update's bundle alone unpacks: what the crafted rows
    // add is what the installer refuses.
    {
        const TestPackage& plain = crafted("plain", {}, 0, 0);
        const std::string mount = folder / "control/mount";
        fs::create_directories(mount);
        ASSERT_NO_THROW(platform::attachPackage(plain.path, mount,
            platform::PackageExpectation{"com.zentrovia.Tovrin", updateVersion, TOVRIN_PLATFORM, TOVRIN_ARCH},
            seal::SealTrust::builtIn()));
        EXPECT_EQ(treeDifferences(treeContents(mount + "/Tovrin.app"), treeContents(templates.updateBundle()), false),
            std::vector<std::string>{});
        platform::detachPackage(mount);
    }

    // Packages of the update's version, signed with the build's key, whose archives hold the
    // update's bundle and then entries that reach out of the tree or beyond the stated size.
    const TestPackage& dotDot
        = crafted("dot-dot", {Extra{Extra::Kind::file, "Tovrin.app/../escaped", "x", {}, 0}}, 1, 1);
    const TestPackage& absolute = crafted("absolute", {Extra{Extra::Kind::file, folder / "escaped", "x", {}, 0}}, 1, 1);
    const TestPackage& throughLink = crafted("symlink",
        {Extra{Extra::Kind::symlink, "Tovrin.app/Contents/out", {}, "../../..", 0},
            Extra{Extra::Kind::file, "Tovrin.app/Contents/out/escaped", "x", {}, 0}},
        2, 1);
    // 64 MiB of zeros that the manifest does not count.
    const TestPackage& bomb
        = crafted("bomb", {Extra{Extra::Kind::file, "Tovrin.app/Contents/zeros", {}, {}, 64u << 20}}, 1, 0);
    const TestPackage& moreEntries
        = crafted("more entries", {Extra{Extra::Kind::file, "Tovrin.app/Contents/extra", "x", {}, 0}}, 0, 1);

    std::string otherBytes = goodBytes;
    otherBytes[otherBytes.size() / 2] = static_cast<char>(otherBytes[otherBytes.size() / 2] ^ 0x5a);
    ScriptedAnswer longerAnnounced = packageAnswer(goodBytes);
    longerAnnounced.announcedLength = goodBytes.size() + 1;
    ScriptedAnswer oneMore = packageAnswer(goodBytes + "x");
    oneMore.chunked = true;
    ScriptedAnswer oneFewer = packageAnswer(goodBytes.substr(1));
    oneFewer.chunked = true;

    const std::string cannotInstall = failureText(ClientUpdateFailure::Kind::cannotInstall);
    const std::string sizeMismatch = failureText(ClientUpdateFailure::Kind::sizeMismatch);
    const std::string checkFailed = "暂时无法检查更新，请稍后重试。";

    // Where an attack is stopped.
    enum class Refuser { offerCheck, downloader, transport, selfCheck, installer };
    struct Case {
        const char* name;
        std::string mode;
        // The service's answer and the release host's answer at the offered package's path.
        ScriptedAnswer check;
        ScriptedAnswer package;
        Refuser refusedBy;
        std::string expectedState;
        std::string expectedText;
        // The client trusts the release host's authority.
        bool trusted = true;
        // Changes the installed bundle after it was sealed.
        std::function<void(const std::string& app)> tamper = {};
    };
    const std::vector<Case> cases{
        {"package signed by another key", "manual", offerOf(templates.foreignPackage()),
            packageAnswer(readFile(templates.foreignPackage().path)), Refuser::installer, "error", cannotInstall},
        {"rollback: older signed build under a newer offered version", "manual", offerOf(templates.rollbackPackage()),
            packageAnswer(readFile(templates.rollbackPackage().path)), Refuser::installer, "error", cannotInstall},
        {"rollback: older version offered as such", "manual", offerOf(templates.rollbackPackage(), rollbackVersion),
            packageAnswer(readFile(templates.rollbackPackage().path)), Refuser::offerCheck, "latest",
            "当前已是服务器为你提供的版本。"},
        {"one byte more", "manual", offerOf(good), oneMore, Refuser::downloader, "error", sizeMismatch},
        {"one byte fewer", "manual", offerOf(good), oneFewer, Refuser::downloader, "error", sizeMismatch},
        {"wrong Content-Length", "manual", offerOf(good), longerAnnounced, Refuser::downloader, "error", sizeMismatch},
        {"other bytes, same size", "manual", offerOf(good), packageAnswer(otherBytes), Refuser::downloader, "error",
            failureText(ClientUpdateFailure::Kind::checksumMismatch)},
        {"a .. path in the archive", "manual", offerOf(dotDot), packageAnswer(readFile(dotDot.path)),
            Refuser::installer, "error", cannotInstall},
        {"an absolute path in the archive", "manual", offerOf(absolute), packageAnswer(readFile(absolute.path)),
            Refuser::installer, "error", cannotInstall},
        {"a symlink out of the tree, then a file through it", "manual", offerOf(throughLink),
            packageAnswer(readFile(throughLink.path)), Refuser::installer, "error", cannotInstall},
        {"a gzip bomb", "manual", offerOf(bomb), packageAnswer(readFile(bomb.path)), Refuser::installer, "error",
            cannotInstall},
        {"more entries than the manifest", "manual", offerOf(moreEntries), packageAnswer(readFile(moreEntries.path)),
            Refuser::installer, "error", cannotInstall},
        {"redirect to an accepted address", "manual", offerOf(good),
            ScriptedAnswer::redirect(302, packageAddress(laterVersion)), Refuser::downloader, "error",
            failureText(ClientUpdateFailure::Kind::unexpectedResponse)},
        {"untrusted TLS certificate", "manual", offerOf(good), packageAnswer(goodBytes), Refuser::transport, "error",
            "下载更新包失败，请稍后重试。", false},
        {"http address, manual check", "manual",
            offerAnswer(updateVersion, packageAddress(updateVersion, "http"), good.size, good.sha256),
            packageAnswer(goodBytes), Refuser::offerCheck, "error", checkFailed},
        {"http address, automatic check", "automatic",
            offerAnswer(updateVersion, packageAddress(updateVersion, "http"), good.size, good.sha256),
            packageAnswer(goodBytes), Refuser::offerCheck, "idle", ""},
        {"other host, manual check", "manual",
            offerAnswer(
                updateVersion, packageAddress(updateVersion, "https", "downloads.example.net"), good.size, good.sha256),
            packageAnswer(goodBytes), Refuser::offerCheck, "error", checkFailed},
        {"other host, automatic check", "automatic",
            offerAnswer(
                updateVersion, packageAddress(updateVersion, "https", "downloads.example.net"), good.size, good.sha256),
            packageAnswer(goodBytes), Refuser::offerCheck, "idle", ""},
        {"another suffix, manual check", "manual",
            offerAnswer(updateVersion, "https://" + releaseHost() + packagePath(updateVersion, ".tar.gz") + "?" + query,
                good.size, good.sha256),
            packageAnswer(goodBytes), Refuser::offerCheck, "error", checkFailed},
        {"another suffix, automatic check", "automatic",
            offerAnswer(updateVersion, "https://" + releaseHost() + packagePath(updateVersion, ".tar.gz") + "?" + query,
                good.size, good.sha256),
            packageAnswer(goodBytes), Refuser::offerCheck, "idle", ""},
        {"the running bundle modified after sealing", "manual", offerOf(good), packageAnswer(goodBytes),
            Refuser::selfCheck, "error", cannotInstall, true,
            [](const std::string& app) { writeFile(app + "/Contents/Resources/version.txt", "changed\n"); }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateSite site;
        if (c.tamper) {
            c.tamper(site.app());
        }
        const bool sealedBefore = sealVerifies(site.app());
        EXPECT_EQ(sealedBefore, !c.tamper);
        const auto before = treeContents(site.app());
        service.route("POST", checkPath, c.check);
        host.server().clearLog();
        for (const char* version : {updateVersion, rollbackVersion}) {
            host.server().route("GET", packagePath(version), c.package);
        }

        const ClientRun run = site.runClient(c.mode, service.baseURL("/api"), host, authorityFile, c.trusted);
        EXPECT_EQ(run.status, 3) << run.output();
        EXPECT_EQ(run.finalState(), c.expectedState + "\t" + c.expectedText) << run.output();
        EXPECT_TRUE(run.printed("END")) << run.output();
        EXPECT_FALSE(run.printed("QUIT")) << run.output();
        // Refused where it should be: nothing fetched after a refused offer, nothing staged
        // before the installer runs, no package left behind by a failed download.
        const bool fetched = c.refusedBy != Refuser::offerCheck && c.refusedBy != Refuser::transport;
        EXPECT_EQ(host.server().requests().size(), fetched ? 1U : 0U);
        if (c.refusedBy == Refuser::installer) {
            const auto staging = site.stagingFolders();
            EXPECT_EQ(staging.size(), 1U) << "the hand-off started the installer";
            EXPECT_TRUE(staging.size() == 1 && fs::exists(staging[0] + "/request.json"));
        } else {
            EXPECT_TRUE(site.stagingFolders().empty());
        }
        if (c.refusedBy == Refuser::downloader || c.refusedBy == Refuser::transport) {
            EXPECT_TRUE(filesNamed(site.root() + "/cache", "Zentrovia.tovrinpkg").empty());
        }

        // The installed bundle is exactly what it was, its seal as it was; nothing escaped.
        EXPECT_EQ(treeDifferences(treeContents(site.app()), before), std::vector<std::string>{});
        EXPECT_EQ(sealVerifies(site.app()), sealedBefore);
        EXPECT_TRUE(filesNamed(site.root(), "escaped").empty());
        EXPECT_FALSE(fs::exists(folder / "escaped"));
        EXPECT_TRUE(fs::exists(site.app() + "/Contents/MacOS/Tovrin"));
        EXPECT_TRUE(clientMarkers(site.apps()).empty()) << "no client was started";
        killProcessesUnder(site.root());
    }
}

// The offered build is downloaded, verified and handed to the installer; the old client quits
// through its quit action, and the installer puts the new bundle in place and starts it.
TEST_F(UpdateEndToEndTest, InstallsAndRelaunchesTheNewVersion)
{
    const TestPackage& package = templates.updatePackage();
    service.route(
        "POST", checkPath, offerAnswer(updateVersion, packageAddress(updateVersion), package.size, package.sha256));
    host.server().route("GET", packagePath(updateVersion), packageAnswer(readFile(package.path)));
    UpdateSite site;

    const ClientRun run = site.runClient("automatic", service.baseURL("/api"), host, authorityFile, true);
    EXPECT_EQ(run.status, 0) << run.output();
    EXPECT_TRUE(run.printed(std::string("OFFER ") + updateVersion)) << run.output();
    EXPECT_TRUE(run.printed("QUIT")) << run.output();
    EXPECT_EQ(run.finalState(), "ready\t正在安装更新，完成后自动重启。") << run.output();
    const auto requests = host.server().requests(packagePath(updateVersion));
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].rawQuery, query) << "the offer's query is passed on untouched";
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);

    // The installer relaunches the new client from the installed path and removes its
    // staging folder.
    ASSERT_TRUE(waitFor([&] { return !clientMarkers(site.apps()).empty(); })) << "the new client started";
    const pid_t client = clientMarkers(site.apps()).front();
    EXPECT_NE(client, run.process);
    EXPECT_EQ(platform::processExecutablePath(client), site.app() + "/Contents/MacOS/Tovrin");
    EXPECT_TRUE(waitFor([&] { return site.stagingFolders().empty(); }));
    EXPECT_EQ(
        treeDifferences(treeContents(site.app()), treeContents(templates.updateBundle())), std::vector<std::string>{});
    EXPECT_TRUE(sealVerifies(site.app()));
    EXPECT_EQ(readFile(site.app() + "/Contents/Resources/version.txt"), std::string(updateVersion) + "\n");
    ::kill(client, SIGTERM);
    EXPECT_EQ(waitForExit(client), 0);
    killProcessesUnder(site.root());
}

} // namespace
