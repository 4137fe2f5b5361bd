/*
 * Tests InstallationSafety, the checks and file steps around replacing an application bundle.
 * canonical resolves a local file URL to a path with no symbolic link on the way.
 * validateLocations checks the bundle's name and that the staging folder sits beside it, named
 * with the update prefix plus a UUID. digest streams a file through SHA-256, and replace swaps the
 * installed and staged bundles only when the installed program still matches the fingerprint taken
 * before. Refusals are compared by the name of the error that was thrown, through outcome, and the
 * fixture builds a small tree with a folder link, a dangling link and a plain file.
 */
#include "installation/InstallationSafety.h"
#include "installation/InstallationError.h"
#include "platform/seal/Sha256.h"
#include "updater/testbundle/TestBundle.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>

using namespace tovrin;
using tovrin::test::TemporaryFolder;
namespace Safety = InstallationSafety;

namespace {

// Fixed UUID for staging-folder names; tests also use its lower-case form and altered spellings of
// it.
const char* const uuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";

// Runs `action` and names the InstallationError it threw, "ok" when none, "other" for
// anything else.
template <typename Action>
std::string outcome(Action&& action)
{
    // InstallationError yields its what() text (such as unsafePath or changedApplication) as the
    // label; FileWriteError and std::system_error get fixed labels so that tests can tell them
    // apart.
    try {
        action();
        return "ok";
    } catch (const InstallationError& error) {
        return error.what();
    } catch (const FileWriteError&) {
        return "FileWriteError";
    } catch (const std::system_error&) {
        return "system_error";
    } catch (...) {
        return "other";
    }
}

class InstallationSafetyTest : public testing::Test {
protected:
    // Builds the tree a/b, a/file, link pointing to a/b and dangling pointing to the missing
    // nowhere; the cases resolve paths through these entries.
    void SetUp() override
    {
        std::filesystem::create_directories(folder / "a/b");
        // Because link points at a/b, root/link/x would reach a/b/x if links were followed;
        // canonical must refuse that instead.
        std::filesystem::create_directory_symlink(folder / "a/b", folder / "link");
        std::filesystem::create_symlink(folder / "nowhere", folder / "dangling");
        test::writeFile(folder / "a/file", "text");
    }

    TemporaryFolder folder;
};

TEST_F(InstallationSafetyTest, Canonical)
{
    const std::string root = folder.path();
    struct Case {
        const char* name;
        QUrl url;
        std::optional<std::string> canonical;
    };
    // A path that does not exist yet is accepted as long as its existing part has no link, and dot
    // segments in the missing tail are resolved as text (a/new/../other becomes a/other). Any link
    // on the way is refused, even a dangling one or one followed by ... So is a path running
    // through a regular file, and any URL that is not a plain absolute local file URL: a host, a
    // query, a relative form, a web URL or an empty URL.
    const Case cases[] = {
        {"existing folder", Safety::fileURL(root + "/a/b"), root + "/a/b"},
        {"existing file", Safety::fileURL(root + "/a/file"), root + "/a/file"},
        {"trailing slash", Safety::fileURL(root + "/a/b/"), root + "/a/b"},
        {"dot segments without a link", Safety::fileURL(root + "/a/./b/../b"), root + "/a/b"},
        {"tail that does not exist yet", Safety::fileURL(root + "/a/b/.zentrovia-update-x/mount"),
            root + "/a/b/.zentrovia-update-x/mount"},
        {"missing tail with dot segments", Safety::fileURL(root + "/a/new/../other"), root + "/a/other"},
        {"linked parent", Safety::fileURL(root + "/link/x"), std::nullopt},
        {"the link itself", Safety::fileURL(root + "/link"), std::nullopt},
        {"dot-dot after a link", Safety::fileURL(root + "/link/../b"), std::nullopt},
        {"missing tail under a link", Safety::fileURL(root + "/link/new/deeper"), std::nullopt},
        {"dangling link", Safety::fileURL(root + "/dangling"), std::nullopt},
        {"through a file", Safety::fileURL(root + "/a/file/x"), std::nullopt},
        {"web URL", QUrl("https://example.com/Tovrin.app"), std::nullopt},
        {"file URL with a host", QUrl("file://server/share/Tovrin.app"), std::nullopt},
        {"file URL with a query", QUrl(QString::fromStdString("file://" + root + "/a?x=1")), std::nullopt},
        {"relative file URL", QUrl("file:a/b"), std::nullopt},
        {"empty URL", QUrl(), std::nullopt},
    };
    for (const auto& c : cases) {
        // Accepted results are compared as local paths, so trailing slashes and dot segments must
        // already be gone.
        if (c.canonical) {
            QUrl result;
            EXPECT_EQ(outcome([&] { result = Safety::canonical(c.url); }), "ok") << c.name;
            EXPECT_EQ(Safety::localPath(result), *c.canonical) << c.name;
        } else {
            // The returned URL is discarded; only the error name counts.
            EXPECT_EQ(outcome([&] { Safety::canonical(c.url); }), "unsafePath") << c.name;
        }
    }
}

TEST_F(InstallationSafetyTest, ValidateLocations)
{
    const std::string root = folder.path();
    const std::string app = root + "/Tovrin.app";
    // The staging folder is the update prefix followed by the UUID, placed directly in the folder
    // that holds the bundle.
    const std::string run = root + "/.zentrovia-update-" + uuid;
    struct Case {
        const char* name;
        std::string application;
        std::string run;
        bool valid;
    };
    // Among these names, only Tovrin.app is accepted; added prefixes, suffixes or a different
    // extension are refused. The staging folder must be a sibling of the bundle named with the
    // prefix followed by a UUID in 8-4-4-4-12 grouping, in either letter case. A path through link
    // and a bundle under /Volumes are refused too.
    const Case cases[] = {
        {"upper-case UUID", app, run, true},
        {"lower-case UUID", app, root + "/.zentrovia-update-0f8fad5b-d9cb-469f-a165-70867728950e", true},
        {"name with something added", root + "/Tovrin.app2", run, false},
        {"longer extension", root + "/Tovrin.apps", run, false},
        {"prefix added to the name", root + "/MyTovrin.app", run, false},
        {"another bundle named .app", root + "/Tovrin.app.app", run, false},
        {"extension other than app", root + "/Tovrin.bundle", run, false},
        {"no extension", root + "/Tovrin", run, false},
        {"staging folder elsewhere", app, root + "/a/.zentrovia-update-" + uuid, false},
        {"staging folder inside the bundle", app, app + "/.zentrovia-update-" + uuid, false},
        {"prefix alone", app, root + "/.zentrovia-update-", false},
        {"prefix and no UUID", app, root + "/.zentrovia-update-not-a-uuid-at-all-but-36-chars!", false},
        {"UUID with something added", app, run + "0", false},
        {"UUID without the prefix", app, root + "/" + uuid, false},
        {"UUID with misplaced dashes", app, root + "/.zentrovia-update-0F8FAD5BD-9CB-469F-A165-70867728950E", false},
        {"bundle under a link", root + "/link/Tovrin.app", root + "/link/.zentrovia-update-" + uuid, false},
        {"bundle on a mounted volume", "/Volumes/Tovrin/Tovrin.app",
            "/Volumes/Tovrin/.zentrovia-update-" + std::string(uuid), false},
    };
    for (const auto& c : cases) {
        // Each case must end in exactly ok or unsafePath; any other error type fails the
        // expectation.
        EXPECT_EQ(outcome([&] { Safety::validateLocations(Safety::fileURL(c.application), Safety::fileURL(c.run)); }),
            c.valid ? "ok" : "unsafePath")
            << c.name;
    }
}

TEST_F(InstallationSafetyTest, DigestStreamsInChunks)
{
    // A fixed seed gives the same file contents on every run.
    std::mt19937 random(7);
    // Sizes 0, 1048576 (1 MiB) and 1048577 test an empty file and a reader that meets an exact 1
    // MiB multiple and then one byte past it.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1} << 20, (std::size_t{1} << 20) + 1}) {
        std::string contents(size, '\0');
        for (auto& byte : contents) {
            // Only the low byte of each engine value is kept.
            byte = static_cast<char>(random());
        }
        const std::string path = folder / ("file-" + std::to_string(size));
        test::writeFile(path, contents);
        // The streamed digest must equal a one-shot SHA-256 of the same bytes in hex.
        EXPECT_EQ(Safety::digest(Safety::fileURL(path)), seal::hexText(seal::Sha256::of(contents))) << size;
    }
    // The well-known SHA-256 of empty input, which also pins lower-case hex output.
    EXPECT_EQ(Safety::digest(Safety::fileURL(folder / "file-0")),
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(InstallationSafetyTest, DigestFailures)
{
    std::filesystem::create_symlink(folder / "a/file", folder / "file-link");
    // A link as the file itself, or in a parent folder on the next line, is refused as unsafePath;
    // a missing file fails with system_error instead.
    EXPECT_EQ(outcome([&] { Safety::digest(Safety::fileURL(folder / "file-link")); }), "unsafePath");
    EXPECT_EQ(outcome([&] { Safety::digest(Safety::fileURL(folder / "link/file")); }), "unsafePath");
    EXPECT_EQ(outcome([&] { Safety::digest(Safety::fileURL(folder / "missing")); }), "system_error");
}

class ReplaceTest : public InstallationSafetyTest {
protected:
    void SetUp() override
    {
        InstallationSafetyTest::SetUp();
        // The installed bundle holds "old program" and the staged bundle inside the staging folder
        // holds "new program", so a program's text shows which bundle ended up where.
        test::writeFile(app + "/Contents/MacOS/Tovrin", "old program", true);
        test::writeFile(run + "/Tovrin.app/Contents/MacOS/Tovrin", "new program", true);
    }

    std::string program(const std::string& bundle) const { return test::readFile(bundle + "/Contents/MacOS/Tovrin"); }

    // These members are initialized from folder, which belongs to the base class and so already
    // exists when they are built.
    std::string app = folder / "Tovrin.app";
    std::string run = folder / (".zentrovia-update-" + std::string(uuid));
};

TEST_F(ReplaceTest, ExchangesTheBundles)
{
    // The fingerprint is the hex SHA-256 of the bundle's program file, as the next line shows, and
    // must be taken before replace runs.
    const std::string fingerprint = Safety::fingerprint(Safety::fileURL(app));
    EXPECT_EQ(fingerprint, seal::hexText(seal::Sha256::of(std::string("old program"))));
    // After replace the bundles have traded places: the old bundle now sits in the staging folder
    // under the bundle's name.
    Safety::replace(Safety::fileURL(app), Safety::fileURL(run), fingerprint);
    EXPECT_EQ(program(app), "new program");
    EXPECT_EQ(program(run + "/Tovrin.app"), "old program");
}

TEST_F(ReplaceTest, RefusesAChangedProgram)
{
    const std::string fingerprint = Safety::fingerprint(Safety::fileURL(app));
    // Changing the program after taking the fingerprint makes replace throw changedApplication and
    // leave both bundles as they were.
    test::writeFile(app + "/Contents/MacOS/Tovrin", "replaced program", true);
    EXPECT_EQ(outcome([&] { Safety::replace(Safety::fileURL(app), Safety::fileURL(run), fingerprint); }),
        "changedApplication");
    EXPECT_EQ(program(app), "replaced program");
    EXPECT_EQ(program(run + "/Tovrin.app"), "new program");
}

TEST_F(ReplaceTest, MissingStagedBundleChangesNothing)
{
    const std::string fingerprint = Safety::fingerprint(Safety::fileURL(app));
    // With the staged bundle gone, replace fails with FileWriteError, and the installed bundle
    // stays in place rather than moving into the staging folder.
    std::filesystem::remove_all(run + "/Tovrin.app");
    EXPECT_EQ(
        outcome([&] { Safety::replace(Safety::fileURL(app), Safety::fileURL(run), fingerprint); }), "FileWriteError");
    EXPECT_EQ(program(app), "old program");
    EXPECT_FALSE(std::filesystem::exists(run + "/Tovrin.app"));
}

TEST_F(ReplaceTest, RefusesAStagedBundleBehindALink)
{
    const std::string fingerprint = Safety::fingerprint(Safety::fileURL(app));
    // The staged bundle becomes a link to a real bundle elsewhere; replace must refuse it as
    // unsafePath and leave the installed program untouched.
    std::filesystem::rename(run + "/Tovrin.app", folder / "elsewhere");
    std::filesystem::create_directory_symlink(folder / "elsewhere", run + "/Tovrin.app");
    EXPECT_EQ(outcome([&] { Safety::replace(Safety::fileURL(app), Safety::fileURL(run), fingerprint); }), "unsafePath");
    EXPECT_EQ(program(app), "old program");
}

} // namespace
