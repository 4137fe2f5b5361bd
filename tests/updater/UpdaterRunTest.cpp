/*
 * Runs a table of updater outcomes. Each case names a package, attempt options and an optional
 * preparation, together with the exit status, last step, output, alert count and installed version
 * it must end with. The suite is instantiated once per phase string, and each instance runs only
 * the cases phaseOf assigns to it, with a fresh site and attempt per case. After each run it also
 * checks the seal, the staging folder and the mount folder, and for a failure at step 30 it checks
 * the old bundle left in staging.
 */
#include "platform/linux/ProcessTable.h"
#include "updater/UpdaterFixture.h"
#include "updater/testbundle/TestProcesses.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

using namespace tovrin;
using namespace tovrin::test;
namespace fs = std::filesystem;

namespace {

// The outcome table runs in four parts, by the phase in which a case ends, so that each test
// stays short: before mounting (steps up to 15), the package and its bundle (16 to 20), the
// hand-shake (21 to 24) and the installation (25 on, and every complete installation).
class UpdaterRunTest : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        // Without a seal key no bundle can be sealed, so the instance is skipped rather than
        // failed.
        if (sealKeyFile().empty()) {
            GTEST_SKIP() << "this build cannot seal test bundles";
        }
        // Done in SetUp so that it holds before the first process of any case is spawned.
        becomeSubreaper();
    }
};

const TestPackage& variant(
    const std::string& name, TestBundleSpec spec, const std::function<void(const std::string&)>& afterSeal = {})
{
    // Forces the empty updater entry, as bundleSpec does, even for a spec built without it; the
    // name alone keys the templates' cache.
    spec.updater = "";
    return UpdaterTemplates::shared().package(name, spec, afterSeal);
}

// A package of the new version signed by a key the build does not trust.
const TestPackage& foreignKeyPackage()
{
    // Both statics live for the whole program. The package is made once, in scratch, on the first
    // call, and its key is generated on the spot, so it is not the build's key.
    static TemporaryFolder scratch;
    static const TestPackage package = [] {
        makeSealedBundle(scratch / "Tovrin.app", bundleSpec(newVersion));
        return packBundle(scratch / "Tovrin.app", scratch / "foreign.tovrinpkg", seal::SealPrivateKey::generate());
    }();
    return package;
}

// Stops every process running the installed program, as if the new client had not started.
void endInstalledClients(const InstallationSite& site)
{
    // Each process found running the installed program's path is killed and reaped.
    for (const pid_t process : platform::processesRunning(site.app() + "/Contents/MacOS/Tovrin")) {
        killAndReap(process);
    }
}

TEST_P(UpdaterRunTest, Outcomes)
{
    auto& templates = UpdaterTemplates::shared();
    using Options = InstallationAttempt::Options;
    using Prepare = std::function<void(InstallationSite&, InstallationAttempt&)>;
    // One row of the table. `package` is called lazily, so a variant is built only when a selected
    // case needs it; `prepare` runs after the attempt is built and before run.
    struct Case {
        const char* name;
        std::function<const TestPackage&()> package;
        Options options;
        Prepare prepare;
        int status;
        int lastStep;
        std::string output;
        int alerts;
        std::string installed;
    };
    const auto newPackage = [&]() -> const TestPackage& { return templates.newPackage(); };
    const std::string ready = "READY\n";
    const std::string failed = "FAILED\n";
    // Rows are sorted into phases only by status and lastStep. A size of package.size - 1 makes
    // the package one byte larger than requested, and size + 1 makes it one byte smaller. A
    // request of 16384 bytes completes, while one of 16385 ends at step 3. "INSTALL" without a
    // newline completes because the input closes right after it, whereas "INSTALLXX\n", "CANCEL\n"
    // and a closed input all end at step 22.
    const Case cases[] = {
        {"complete installation", newPackage, {}, {}, 0, 32, ready, 0, newVersion},
        {"no argument", newPackage, {}, [](auto&, auto& a) { a.arguments.pop_back(); }, 1, 1, failed, 0, oldVersion},
        {"two arguments", newPackage, {}, [](auto&, auto& a) { a.arguments.push_back("extra"); }, 1, 1, failed, 0,
            oldVersion},
        {"relative request path", newPackage, {}, [](auto&, auto& a) { a.arguments[1] = "request.json"; }, 1, 2, failed,
            0, oldVersion},
        {"request of 16385 bytes", newPackage, attemptOptions([&](auto& o) { o.requestSize = 16385; }), {}, 1, 3,
            failed, 0, oldVersion},
        {"request of 16384 bytes", newPackage, attemptOptions([&](auto& o) { o.requestSize = 16384; }), {}, 0, 32,
            ready, 0, newVersion},
        {"request that does not decode", newPackage,
            attemptOptions([&](auto& o) { o.requestText = R"({"application":"file:///x"})"; }), {}, 1, 4, failed, 0,
            oldVersion},
        {"request under another name", newPackage, attemptOptions([&](auto& o) { o.requestName = "request2.json"; }),
            {}, 1, 6, failed, 0, oldVersion},
        {"request naming another parent", newPackage, attemptOptions([&](auto& o) { o.parentPID = ::getpid(); }), {}, 1,
            7, failed, 0, oldVersion},
        {"parent that is not the installed client", newPackage, {},
            [](auto&, auto& a) { a.environment.processPath = [](pid_t) { return std::string("/usr/bin/sleep"); }; }, 1,
            8, failed, 0, oldVersion},
        {"started from inside the installed bundle", newPackage, {},
            [](auto& site, auto& a) {
                // The lambda holds a reference to site, which outlives the run in the loop below.
                a.environment.ownExecutablePath = [&site] { return site.app() + "/Contents/Helpers/TovrinUpdater"; };
            },
            1, 9, failed, 0, oldVersion},
        {"installed bundle changed after sealing", newPackage, {},
            [](auto& site, auto&) { writeFile(site.app() + "/Contents/Resources/added.txt", "x"); }, 1, 11, failed, 0,
            oldVersion},
        {"package one byte larger than requested", newPackage,
            attemptOptions([&](auto& o) { o.size = templates.newPackage().size - 1; }), {}, 1, 13, failed, 0,
            oldVersion},
        {"package one byte smaller than requested", newPackage,
            attemptOptions([&](auto& o) { o.size = templates.newPackage().size + 1; }), {}, 1, 13, failed, 0,
            oldVersion},
        {"digest in upper case", newPackage, attemptOptions([&](auto& o) {
             // The digest is turned to upper-case hex, and the row expects the run to complete
             // with status 0.
             o.sha256 = [&] {
                 std::string upper = templates.newPackage().sha256;
                 std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
                 return upper;
             }();
         }),
            {}, 0, 32, ready, 0, newVersion},
        {"another digest", newPackage, attemptOptions([&](auto& o) { o.sha256 = std::string(64, '0'); }), {}, 1, 14,
            failed, 0, oldVersion},
        {"mount folder exists", newPackage, {}, [](auto&, auto& a) { fs::create_directory(a.runFolder() + "/mount"); },
            1, 15, failed, 0, oldVersion},
        {"package signed by another key", foreignKeyPackage, {}, {}, 1, 16, failed, 0, oldVersion},
        {"bundle sealed by another key",
            [&]() -> const TestPackage& {
                // sealBundle with a freshly generated key runs after the build's seal and before
                // packing, so the packed bundle carries a seal the build key did not make; the
                // case ends at step 17.
                return variant("foreign-seal", bundleSpec(newVersion),
                    [](const std::string& bundle) { sealBundle(bundle, seal::SealPrivateKey::generate()); });
            },
            {}, {}, 1, 17, failed, 0, oldVersion},
        {"same version as installed", [&]() -> const TestPackage& { return variant("same", bundleSpec(oldVersion)); },
            attemptOptions([&](auto& o) { o.version = oldVersion; }), {}, 1, 17, failed, 0, oldVersion},
        {"lower version than installed",
            [&]() -> const TestPackage& { return variant("lower", bundleSpec("6.20241231.9")); },
            attemptOptions([&](auto& o) { o.version = "6.20241231.9"; }), {}, 1, 17, failed, 0, oldVersion},
        {"minimum system above the running one",
            [&]() -> const TestPackage& {
                // A minimum system version of 999.0.0 lies above the running system.
                return variant("future-system",
                    bundleSpec(newVersion, [](auto& spec) { spec.information["LSMinimumSystemVersion"] = "999.0.0"; }));
            },
            {}, {}, 1, 17, failed, 0, oldVersion},
        {"another bundle identifier",
            [&]() -> const TestPackage& {
                return variant("other-identifier", bundleSpec(newVersion, [](auto& spec) {
                    spec.information["CFBundleIdentifier"] = "com.example.Other";
                }));
            },
            {}, {}, 1, 16, failed, 0, oldVersion},
        {"link out of the bundle",
            [&]() -> const TestPackage& {
                return variant("link-out", bundleSpec(newVersion), [](const std::string& bundle) {
                    // The link is added after sealing and the bundle is not resealed; the run ends
                    // at step 16.
                    fs::create_symlink("../../../../etc/passwd", bundle + "/Contents/Resources/passwd");
                });
            },
            {}, {}, 1, 16, failed, 0, oldVersion},
        {"link out of the bundle through another link",
            [&]() -> const TestPackage& {
                return variant("link-out-through-link", bundleSpec(newVersion), [](const std::string& bundle) {
                    fs::create_symlink("..", bundle + "/Contents/up");
                    // "up" points to the parent of Contents, and "escape" climbs two more levels
                    // through it. The bundle is then resealed with the build key, and this case
                    // ends at step 17 rather than 16.
                    fs::create_symlink("up/../..", bundle + "/Contents/escape");
                    sealBundle(bundle, buildSealKey());
                });
            },
            {}, {}, 1, 17, failed, 0, oldVersion},
        {"link inside the bundle",
            [&]() -> const TestPackage& {
                return variant("link-inside", bundleSpec(newVersion), [](const std::string& bundle) {
                    // The link to ../Info.plist stays inside Contents; after resealing, the
                    // installation completes.
                    fs::create_symlink("../Info.plist", bundle + "/Contents/Resources/information");
                    sealBundle(bundle, buildSealKey());
                });
            },
            {}, {}, 0, 32, ready, 0, newVersion},
        {"input closed without a line", newPackage, attemptOptions([&](auto& o) { o.inputLine = std::nullopt; }), {}, 1,
            22, ready + failed, 0, oldVersion},
        {"a line other than INSTALL", newPackage, attemptOptions([&](auto& o) { o.inputLine = "CANCEL\n"; }), {}, 1, 22,
            ready + failed, 0, oldVersion},
        {"an overlong line", newPackage, attemptOptions([&](auto& o) { o.inputLine = "INSTALLXX\n"; }), {}, 1, 22,
            ready + failed, 0, oldVersion},
        {"INSTALL as the last line without its newline", newPackage,
            attemptOptions([&](auto& o) { o.inputLine = "INSTALL"; }), {}, 0, 32, ready, 0, newVersion},
        {"60 s without input", newPackage, attemptOptions([&](auto& o) { o.keepInputOpen = true; }), {}, 1, 21,
            ready + failed, 0, oldVersion},
        {"client that does not exit", newPackage, attemptOptions([&](auto& o) { o.clientExits = false; }), {}, 1, 24,
            ready + failed, 1, oldVersion},
        {"another instance of the installed client", newPackage, {},
            [](auto& site, auto&) {
                // The spawned process is not kept. It runs the installed program and is ended with
                // the other processes under the site's root when the attempt and site are
                // destroyed.
                spawnProcess(site.app() + "/Contents/MacOS/Tovrin", {site.app() + "/Contents/MacOS/Tovrin"});
            },
            1, 25, ready + failed, 1, oldVersion},
        {"installed program replaced before the exchange", newPackage, {},
            [](auto& site, auto& a) {
                // onStep runs after the attempt's own checkpoint handling for the same step.
                a.onStep = [&site](int step) {
                    if (step == 26) {
                        // Another program that still carries a valid seal of the same key.
                        const std::string program = site.app() + "/Contents/MacOS/Tovrin";
                        // Appends bytes to the installed program and reseals the bundle with the
                        // build key, so the bundle still verifies even though its program changed;
                        // the run ends at step 28.
                        writeFile(program, readFile(program) + "another build", true);
                        sealBundle(site.app(), buildSealKey());
                    }
                };
            },
            1, 28, ready + failed, 1, oldVersion},
        {"new client not seen within 10 s", newPackage, {},
            [](auto& site, auto& a) {
                a.onStep = [&site](int step) {
                    if (step == 30) {
                        // At step 30 every process running the installed program is killed. The
                        // run then ends at step 30 with the new version installed and the old
                        // bundle still in staging, as checked below.
                        endInstalledClients(site);
                    }
                };
            },
            1, 30, ready + failed, 1, newVersion},
    };
    // For example, status 0 or step 24 gives "Installation", step 22 gives "HandShake", steps 15
    // to 19 give "Package" (so "mount folder exists" at step 15 falls there), and step 14 or below
    // gives "BeforeMounting".
    const auto phaseOf = [](const Case& c) -> std::string {
        if (c.status == 0 || c.lastStep >= 24) {
            return "Installation";
        }
        if (c.lastStep >= 20) {
            return "HandShake";
        }
        return c.lastStep >= 15 ? "Package" : "BeforeMounting";
    };
    // Counts the cases this instance actually ran.
    int run = 0;
    for (const auto& c : cases) {
        if (phaseOf(c) != GetParam()) {
            continue;
        }
        ++run;
        // Puts the case name on every failure reported below it.
        SCOPED_TRACE(c.name);
        // The attempt is declared after the site, so it is destroyed first, while the site it
        // refers to still exists.
        InstallationSite site;
        // Calling package here builds a variant on first use.
        const TestPackage& package = c.package();
        InstallationAttempt attempt(site, package, c.options);
        if (c.prepare) {
            c.prepare(site, attempt);
        }
        EXPECT_EQ(attempt.run(), c.status);
        EXPECT_EQ(attempt.lastStep(), c.lastStep);
        EXPECT_EQ(attempt.output(), c.output);
        EXPECT_EQ(attempt.alerts(), c.alerts);
        EXPECT_EQ(site.installedVersion(), c.installed);
        // The case ending at step 11 writes a file into the installed bundle, so its seal is not
        // expected to verify.
        if (c.lastStep != 11) {
            EXPECT_TRUE(site.installedSealVerifies());
        }
        const std::string mount = attempt.runFolder() + "/mount";
        if (c.status == 0) {
            // On success the staging folder is gone, and a process runs the installed program
            // again.
            EXPECT_FALSE(fs::exists(attempt.runFolder())) << "the staging folder is removed after success";
            EXPECT_FALSE(platform::processesRunning(site.app() + "/Contents/MacOS/Tovrin").empty())
                << "the new client runs";
        } else {
            // The renamed-request case writes request2.json, so either name shows that staging
            // survived.
            EXPECT_TRUE(
                fs::exists(attempt.runFolder() + "/request.json") || fs::exists(attempt.runFolder() + "/request2.json"))
                << "the staging folder stays after a failure";
            // A mount folder may remain after a failure but must be empty.
            if (fs::exists(mount)) {
                EXPECT_TRUE(fs::is_empty(mount)) << "the image is unmounted";
            }
            if (c.lastStep < 15) {
                EXPECT_FALSE(fs::exists(mount)) << "nothing was mounted";
            }
        }
        // Only the "new client not seen" case ends at step 30; the old version must wait in its
        // staging folder.
        if (c.lastStep == 30) {
            EXPECT_EQ(readFile(attempt.runFolder() + "/Tovrin.app/Contents/Resources/version.txt"),
                std::string(oldVersion) + "\n")
                << "the old bundle waits in the staging folder";
        }
    }
    // Catches a phase string that phaseOf never returns, which would otherwise pass with no cases
    // run.
    EXPECT_GT(run, 0);
}

// The name generator uses the phase string itself, giving names such as
// Phases/UpdaterRunTest.Outcomes/HandShake.
INSTANTIATE_TEST_SUITE_P(Phases, UpdaterRunTest,
    testing::Values("BeforeMounting", "Package", "HandShake", "Installation"),
    [](const testing::TestParamInfo<std::string>& phase) { return phase.param; });

} // namespace
