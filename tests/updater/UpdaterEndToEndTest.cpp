/*
 * Runs the real updater of this build from an installed, sealed old bundle, with the installed
 * client starting it. One test expects the new version to be installed, sealed and relaunched. The
 * other expects a package signed by a foreign key to be refused, leaving the old bundle as it was
 * and the staging folder in place.
 */
#include "platform/linux/ProcessTable.h"
#include "platform/seal/BundleSeal.h"
#include "platform/seal/SealError.h"
#include "updater/UpdaterFixture.h"
#include "updater/testbundle/TestProcesses.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace tovrin;
using namespace tovrin::test;
namespace fs = std::filesystem;

namespace {

// The real TovrinUpdater of this build, staged and started by the test client from an
// installed bundle, as the client hands off an update.
class UpdaterEndToEndTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Sealing test bundles needs the build's seal key file, so without it every test here is
        // skipped before anything is built.
        if (sealKeyFile().empty()) {
            GTEST_SKIP() << "this build cannot seal test bundles";
        }
        // The installer outlives the client that starts it; this test adopts and reaps it.
        becomeSubreaper();
        // The bundle at app carries the old version; the bundle under build carries the new one
        // and is what each test packs.
        TestBundleSpec installed;
        installed.version = oldVersion;
        makeSealedBundle(app, installed);
        TestBundleSpec update;
        update.version = newVersion;
        makeSealedBundle(folder / "build/Tovrin.app", update);
    }

    // Kills whatever still runs under the temporary folder, such as the installer or a relaunched
    // client.
    void TearDown() override { killProcessesUnder(folder.path()); }

    // Starts the hand-off from the installed client; returns the installer's process id and
    // what the client reported.
    std::pair<pid_t, std::string> handOff(const TestPackage& package)
    {
        const std::string program = app + "/Contents/MacOS/Tovrin";
        const auto client = spawnProcess(
            program, {program, package.path, newVersion, std::to_string(package.size), package.sha256}, false, true);
        const std::string report = readToEnd(client.output);
        // The client must exit 0 exactly when its report contains READY, and 1 otherwise.
        EXPECT_EQ(waitForExit(client.pid), report.find("READY") != std::string::npos ? 0 : 1) << report;
        const auto line = report.find('\n');
        if (report.rfind("updater ", 0) != 0 || line == std::string::npos) {
            ADD_FAILURE() << "the client started no installer: " << report;
            return {-1, report};
        }
        // Offset 8 skips the text "updater ", and atoi stops at the newline, so "updater
        // 4321\nREADY\n" gives 4321 and "READY\n".
        return {static_cast<pid_t>(std::atoi(report.c_str() + 8)), report.substr(line + 1)};
    }

    // Compared as a whole, to tell whether the installed bundle changed.
    std::string sealList() const { return readFile(app + "/Contents/_CodeSignature/CodeResources.json"); }

    TemporaryFolder folder;
    std::string apps = folder / "apps";
    std::string app = folder / "apps/Tovrin.app";
};

TEST_F(UpdaterEndToEndTest, InstallsTheNewVersionAndStartsIt)
{
    const TestPackage package
        = packBundle(folder / "build/Tovrin.app", folder / "downloads/update.tovrinpkg", buildSealKey());
    const auto [installer, report] = handOff(package);
    ASSERT_GT(installer, 0);
    EXPECT_EQ(report, "READY\n");
    EXPECT_EQ(waitForExit(installer), 0);

    EXPECT_EQ(readFile(app + "/Contents/Resources/version.txt"), std::string(newVersion) + "\n");
    EXPECT_EQ(seal::BundleSeal::verify(app, seal::SealTrust::builtIn()).identifier, "com.zentrovia.Tovrin");
    // Equal seal lists show that the installed bundle holds exactly the built new bundle's files.
    EXPECT_EQ(sealList(), readFile(folder / "build/Tovrin.app/Contents/_CodeSignature/CodeResources.json"));
    for (const auto& entry : fs::directory_iterator(apps)) {
        EXPECT_EQ(std::string(entry.path().filename()).rfind(".zentrovia-update-", 0), std::string::npos)
            << "the staging folder is removed";
    }

    // The new client, started by the installer, runs from the installed path.
    ASSERT_TRUE(waitFor([&] { return !clientMarkers(apps).empty(); }));
    const pid_t client = clientMarkers(apps).front();
    // The process's executable path shows that the new client runs from the installed location,
    // not from staging or build.
    EXPECT_EQ(platform::processExecutablePath(client), app + "/Contents/MacOS/Tovrin");
    ::kill(client, SIGTERM);
    EXPECT_EQ(waitForExit(client), 0);
    EXPECT_TRUE(fs::exists(package.path)) << "the downloaded package stays";
}

TEST_F(UpdaterEndToEndTest, RefusesAPackageSignedByAnotherKey)
{
    const std::string before = sealList();
    // A newly generated key yields a well-formed package whose signature the built-in trust does
    // not accept.
    const TestPackage package = packBundle(
        folder / "build/Tovrin.app", folder / "downloads/update.tovrinpkg", seal::SealPrivateKey::generate());
    const auto [installer, report] = handOff(package);
    ASSERT_GT(installer, 0);
    EXPECT_EQ(report, "FAILED\n");
    EXPECT_EQ(waitForExit(installer), 1);

    // The installed bundle must be unchanged: the same seal list, the old version, and a seal that
    // still verifies.
    EXPECT_EQ(sealList(), before);
    EXPECT_EQ(readFile(app + "/Contents/Resources/version.txt"), std::string(oldVersion) + "\n");
    EXPECT_NO_THROW(seal::BundleSeal::verify(app, seal::SealTrust::builtIn()));
    int staging = 0;
    for (const auto& entry : fs::directory_iterator(apps)) {
        if (std::string(entry.path().filename()).rfind(".zentrovia-update-", 0) == 0) {
            ++staging;
            // The kept staging folder holds the request and an empty mount folder.
            EXPECT_TRUE(fs::exists(entry.path() / "request.json"));
            EXPECT_TRUE(fs::is_empty(entry.path() / "mount"));
        }
    }
    EXPECT_EQ(staging, 1) << "the staging folder stays after a failure";
    EXPECT_TRUE(clientMarkers(apps).empty()) << "no client was started";
}

} // namespace
