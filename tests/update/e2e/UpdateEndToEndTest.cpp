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
#include <ostream>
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

// The hand-written archive of the update's bundle alone unpacks: what the crafted packages of
// the attacks below add is what the installer refuses.
TEST_F(UpdateEndToEndTest, TheCraftedArchiveWithoutExtrasUnpacksToTheUpdate)
{
    const TestPackage& plain = templates.craftedPackage("plain", {}, 0, 0);
    const std::string mount = folder / "control/mount";
    fs::create_directories(mount);
    ASSERT_NO_THROW(platform::attachPackage(plain.path, mount,
        platform::PackageExpectation{"com.zentrovia.Tovrin", updateVersion, TOVRIN_PLATFORM, TOVRIN_ARCH},
        seal::SealTrust::builtIn()));
    EXPECT_EQ(treeDifferences(treeContents(mount + "/Tovrin.app"), treeContents(templates.updateBundle()), false),
        std::vector<std::string>{});
    platform::detachPackage(mount);
}

// Where an attack is stopped.
enum class Refuser { offerCheck, downloader, transport, selfCheck, installer };

// One attack: what the service and the release host answer, and what the client must end with.
struct AttackCase {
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

// What the attacks are made from: the test program's templates and the test's own folder.
struct AttackMaterial {
    UpdateTemplates& templates;
    const TemporaryFolder& folder;

    const TestPackage& good() const { return templates.updatePackage(); }
    std::string goodBytes() const { return readFile(good().path); }
    ScriptedAnswer offerOf(const TestPackage& package, const std::string& version = updateVersion) const
    {
        return offerAnswer(version, packageAddress(version), package.size, package.sha256);
    }
    // A package of the update's version, signed with the build's key, whose archive holds the
    // update's bundle and then entries that reach out of the tree or beyond the stated size.
    const TestPackage& crafted(
        const std::string& name, const std::vector<Extra>& extra, std::uint64_t entries, std::uint64_t bytes) const
    {
        return templates.craftedPackage(name, extra, entries, bytes);
    }
    // Offers a crafted package and serves it.
    AttackCase craftedAttack(const TestPackage& package) const
    {
        return {"manual", offerOf(package), packageAnswer(readFile(package.path)), Refuser::installer, "error",
            failureText(ClientUpdateFailure::Kind::cannotInstall)};
    }
    // The good package's bytes, served as `adjust` leaves the answer.
    AttackCase servedAttack(
        std::string bytes, const std::function<void(ScriptedAnswer&)>& adjust, ClientUpdateFailure::Kind failure) const
    {
        ScriptedAnswer answer = packageAnswer(std::move(bytes));
        adjust(answer);
        return {"manual", offerOf(good()), answer, Refuser::downloader, "error", failureText(failure)};
    }
    // An offer of the good package at `address` that the offer check refuses.
    AttackCase refusedOffer(const std::string& mode, const std::string& address) const
    {
        const bool manual = mode == "manual";
        return {mode, offerAnswer(updateVersion, address, good().size, good().sha256), packageAnswer(goodBytes()),
            Refuser::offerCheck, manual ? "error" : "idle", manual ? "暂时无法检查更新，请稍后重试。" : ""};
    }
};

// A named attack; the name is the last part of its test's name.
struct Attack {
    std::string name;
    std::function<AttackCase(const AttackMaterial&)> make;
};
void PrintTo(const Attack& attack, std::ostream* out)
{
    *out << attack.name;
}

const Attack attacks[] = {
    {"PackageSignedByAnotherKey",
        [](const AttackMaterial& m) {
            return AttackCase{"manual", m.offerOf(m.templates.foreignPackage()),
                packageAnswer(readFile(m.templates.foreignPackage().path)), Refuser::installer, "error",
                failureText(ClientUpdateFailure::Kind::cannotInstall)};
        }},
    {"RollbackOlderSignedBuildUnderANewerOfferedVersion",
        [](const AttackMaterial& m) {
            return AttackCase{"manual", m.offerOf(m.templates.rollbackPackage()),
                packageAnswer(readFile(m.templates.rollbackPackage().path)), Refuser::installer, "error",
                failureText(ClientUpdateFailure::Kind::cannotInstall)};
        }},
    {"RollbackOlderVersionOfferedAsSuch",
        [](const AttackMaterial& m) {
            return AttackCase{"manual", m.offerOf(m.templates.rollbackPackage(), rollbackVersion),
                packageAnswer(readFile(m.templates.rollbackPackage().path)), Refuser::offerCheck, "latest",
                "当前已是服务器为你提供的版本。"};
        }},
    {"OneByteMore",
        [](const AttackMaterial& m) {
            return m.servedAttack(
                m.goodBytes() + "x", [](ScriptedAnswer& a) { a.chunked = true; },
                ClientUpdateFailure::Kind::sizeMismatch);
        }},
    {"OneByteFewer",
        [](const AttackMaterial& m) {
            return m.servedAttack(
                m.goodBytes().substr(1), [](ScriptedAnswer& a) { a.chunked = true; },
                ClientUpdateFailure::Kind::sizeMismatch);
        }},
    {"WrongContentLength",
        [](const AttackMaterial& m) {
            const std::string bytes = m.goodBytes();
            return m.servedAttack(
                bytes, [size = bytes.size()](ScriptedAnswer& a) { a.announcedLength = size + 1; },
                ClientUpdateFailure::Kind::sizeMismatch);
        }},
    {"OtherBytesSameSize",
        [](const AttackMaterial& m) {
            std::string bytes = m.goodBytes();
            bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
            return m.servedAttack(
                std::move(bytes), [](ScriptedAnswer&) {}, ClientUpdateFailure::Kind::checksumMismatch);
        }},
    {"DotDotPathInTheArchive",
        [](const AttackMaterial& m) {
            return m.craftedAttack(
                m.crafted("dot-dot", {Extra{Extra::Kind::file, "Tovrin.app/../escaped", "x", {}, 0}}, 1, 1));
        }},
    {"AbsolutePathInTheArchive",
        [](const AttackMaterial& m) {
            // Into this test's folder: the package is made for that folder (the templates keep
            // their packages by name).
            const std::string target = m.folder / "escaped";
            const std::string name = "absolute " + fs::path(m.folder.path()).filename().string();
            return m.craftedAttack(m.crafted(name, {Extra{Extra::Kind::file, target, "x", {}, 0}}, 1, 1));
        }},
    {"SymlinkOutOfTheTreeThenAFileThroughIt",
        [](const AttackMaterial& m) {
            return m.craftedAttack(m.crafted("symlink",
                {Extra{Extra::Kind::symlink, "Tovrin.app/Contents/out", {}, "../../..", 0},
                    Extra{Extra::Kind::file, "Tovrin.app/Contents/out/escaped", "x", {}, 0}},
                2, 1));
        }},
    // 64 MiB of zeros that the manifest does not count.
    {"GzipBomb",
        [](const AttackMaterial& m) {
            return m.craftedAttack(
                m.crafted("bomb", {Extra{Extra::Kind::file, "Tovrin.app/Contents/zeros", {}, {}, 64u << 20}}, 1, 0));
        }},
    {"MoreEntriesThanTheManifest",
        [](const AttackMaterial& m) {
            return m.craftedAttack(
                m.crafted("more entries", {Extra{Extra::Kind::file, "Tovrin.app/Contents/extra", "x", {}, 0}}, 0, 1));
        }},
    {"RedirectToAnAcceptedAddress",
        [](const AttackMaterial& m) {
            return AttackCase{"manual", m.offerOf(m.good()),
                ScriptedAnswer::redirect(302, packageAddress(laterVersion)), Refuser::downloader, "error",
                failureText(ClientUpdateFailure::Kind::unexpectedResponse)};
        }},
    {"UntrustedTLSCertificate",
        [](const AttackMaterial& m) {
            return AttackCase{"manual", m.offerOf(m.good()), packageAnswer(m.goodBytes()), Refuser::transport, "error",
                "下载更新包失败，请稍后重试。", false};
        }},
    {"HttpAddressManualCheck",
        [](const AttackMaterial& m) { return m.refusedOffer("manual", packageAddress(updateVersion, "http")); }},
    {"HttpAddressAutomaticCheck",
        [](const AttackMaterial& m) { return m.refusedOffer("automatic", packageAddress(updateVersion, "http")); }},
    {"OtherHostManualCheck",
        [](const AttackMaterial& m) {
            return m.refusedOffer("manual", packageAddress(updateVersion, "https", "downloads.example.net"));
        }},
    {"OtherHostAutomaticCheck",
        [](const AttackMaterial& m) {
            return m.refusedOffer("automatic", packageAddress(updateVersion, "https", "downloads.example.net"));
        }},
    {"AnotherSuffixManualCheck",
        [](const AttackMaterial& m) {
            return m.refusedOffer(
                "manual", "https://" + releaseHost() + packagePath(updateVersion, ".tar.gz") + "?" + query);
        }},
    {"AnotherSuffixAutomaticCheck",
        [](const AttackMaterial& m) {
            return m.refusedOffer(
                "automatic", "https://" + releaseHost() + packagePath(updateVersion, ".tar.gz") + "?" + query);
        }},
    {"TheRunningBundleModifiedAfterSealing",
        [](const AttackMaterial& m) {
            return AttackCase{"manual", m.offerOf(m.good()), packageAnswer(m.goodBytes()), Refuser::selfCheck, "error",
                failureText(ClientUpdateFailure::Kind::cannotInstall), true,
                [](const std::string& app) { writeFile(app + "/Contents/Resources/version.txt", "changed\n"); }};
        }},
};

// Each attack is its own test, so that a loaded machine runs them apart and in parallel.
class UpdateEndToEndAttackTest : public UpdateEndToEndTest, public testing::WithParamInterface<Attack> { };

// The attack is refused where it should be; the client ends in the state and with the text
// the user sees, and the installed bundle stays exactly as it was.
TEST_P(UpdateEndToEndAttackTest, LeavesTheInstalledBundleUntouched)
{
    const AttackCase c = GetParam().make(AttackMaterial{templates, folder});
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

INSTANTIATE_TEST_SUITE_P(Attacks, UpdateEndToEndAttackTest, testing::ValuesIn(attacks),
    [](const testing::TestParamInfo<Attack>& named) { return named.param.name; });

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
