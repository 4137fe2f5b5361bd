/*
 * Tests attaching a signed update package: platform::attachPackage checks the package's signature
 * and manifest against a PackageExpectation, then unpacks its tar payload into an empty mount
 * folder, and detachPackage empties that folder again. The fixture builds every package from
 * CraftedEntry lists, writing the archive with writeCraftedArchive and signing it with the build's
 * key, so payloads can be validly signed yet malformed. Each refusing case checks that attach
 * fails, the mount folder stays empty and nothing appears outside it. All tests are skipped when
 * the build has no seal key.
 */
#include "platform/linux/PackageMount.h"
#include "BuildSettings.h"
#include "platform/linux/CraftedArchive.h"
#include "platform/linux/FileTree.h"
#include "platform/linux/PackageExtraction.h"
#include "platform/linux/PlatformError.h"
#include "platform/seal/PackageFile.h"
#include "updater/testbundle/TestBundle.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace tovrin;
using namespace tovrin::test;
using Kind = CraftedEntry::Kind;
namespace fs = std::filesystem;

namespace {

CraftedEntry folderEntry(std::string path)
{
    // Fields in CraftedEntry order: kind, path, contents, target, permissions, zeros; folders get
    // no contents and mode 0755.
    return CraftedEntry{Kind::folder, std::move(path), {}, {}, 0755, 0};
}

CraftedEntry fileEntry(std::string path, std::string contents, mode_t permissions = 0644)
{
    return CraftedEntry{Kind::file, std::move(path), std::move(contents), {}, permissions, 0};
}

CraftedEntry linkEntry(Kind kind, std::string path, std::string target)
{
    // Links get mode 0777 and no contents, so they add nothing to bytesOf.
    return CraftedEntry{kind, std::move(path), {}, std::move(target), 0777, 0};
}

// The smallest acceptable bundle.
std::vector<CraftedEntry> goodEntries()
{
    // A bundle folder, its Contents folder, two files and a relative symlink: five entries and 15
    // data bytes (8 + 7) for the manifest.
    return {folderEntry("Tovrin.app/"), folderEntry("Tovrin.app/Contents/"),
        fileEntry("Tovrin.app/Contents/Info.plist", "<plist/>"),
        fileEntry("Tovrin.app/Contents/Tovrin", "program", 0755),
        linkEntry(Kind::symlink, "Tovrin.app/Contents/alias", "Info.plist")};
}

// Sums the data the archive carries, contents plus zeros per entry, with folders and links
// counting 0; the manifest states this total as its unpacked bytes.
std::uint64_t bytesOf(const std::vector<CraftedEntry>& entries)
{
    std::uint64_t bytes = 0;
    for (const auto& entry : entries) {
        bytes += entry.contents.size() + entry.zeros;
    }
    return bytes;
}

class PackageMountTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Without a seal key no package can be signed, so every test of this fixture is skipped.
        if (sealKeyFile().empty()) {
            GTEST_SKIP() << "this build cannot sign packages";
        }
        // The mount folder must exist and be empty before attach, since extraction refuses a
        // folder that already holds something.
        fs::create_directories(mount);
        // Matches what makePackage writes, so only an adjust or a change to the file can make
        // package and expectation differ.
        expected = {"com.zentrovia.Tovrin", "6.20250315.2", TOVRIN_PLATFORM, TOVRIN_ARCH};
    }

    // Packs the entries into a package signed with the build's key; `adjust` may change the
    // manifest, which otherwise states the entries and bytes truly.
    void makePackage(
        const std::vector<CraftedEntry>& entries, const std::function<void(seal::PackageManifest&)>& adjust = {})
    {
        writeCraftedArchive(folder / "payload", entries);
        // The last two values are bytesOf and the entry count, the totals the unpacking is held
        // to; the adjust cases below call them unpackedBytes and entries.
        seal::PackageManifest manifest{"com.zentrovia.Tovrin", "", "6.20250315.2", TOVRIN_PLATFORM, TOVRIN_ARCH, 0, "",
            bytesOf(entries), entries.size()};
        if (adjust) {
            adjust(manifest);
        }
        // Signed with the build key, which attach trusts through SealTrust::builtIn, so the
        // CraftedArchives refusals come from the contents, not the signature.
        seal::PackageFile::write(package, manifest, folder / "payload", buildSealKey());
    }

    bool attach()
    {
        try {
            // Only PlatformError counts as a refusal; anything else propagates and fails the test.
            platform::attachPackage(package, mount, expected, seal::SealTrust::builtIn());
            return true;
        } catch (const platform::PlatformError&) {
            return false;
        }
    }

    std::vector<std::string> mountContents() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(mount)) {
            names.push_back(entry.path().filename());
        }
        return names;
    }

    TemporaryFolder folder;
    // Members initialise in declaration order, so folder exists before mount and package are built
    // from its path.
    std::string mount = folder / "run/mount";
    std::string package = folder / "update.tovrinpkg";
    platform::PackageExpectation expected;
};

TEST_F(PackageMountTest, AttachUnpacksReadOnlyAndDetachRemovesIt)
{
    makePackage(goodEntries());
    ASSERT_TRUE(attach());
    const std::string bundle = mount + "/Tovrin.app";
    EXPECT_EQ(readFile(bundle + "/Contents/Tovrin"), "program");
    EXPECT_EQ(fs::read_symlink(bundle + "/Contents/alias"), "Info.plist");
    struct stat status { };
    ASSERT_EQ(::stat((bundle + "/Contents/Tovrin").c_str(), &status), 0);
    // Modes in the mount are read-only whatever the archive gave: the executable 0755 becomes
    // 0555, the 0644 file 0444, folders 0555.
    EXPECT_EQ(status.st_mode & 07777, 0555u);
    ASSERT_EQ(::stat((bundle + "/Contents/Info.plist").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0444u);
    ASSERT_EQ(::stat((bundle + "/Contents").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0555u);

    // Detaching empties the mount folder but keeps the folder itself for the next attach.
    platform::detachPackage(mount);
    EXPECT_TRUE(mountContents().empty());
    EXPECT_TRUE(fs::is_directory(mount));
}

// Archives signed with the build's key that the unpacking still refuses (defence in depth).
TEST_F(PackageMountTest, CraftedArchives)
{
    struct Case {
        const char* name;
        std::vector<CraftedEntry> entries;
        std::function<void(seal::PackageManifest&)> adjust;
    };
    auto withEntry = [](CraftedEntry extra) {
        auto entries = goodEntries();
        entries.push_back(std::move(extra));
        return entries;
    };
    // Compresses to little but unpacks to 64 MiB of zeros, paired below with a manifest that
    // claims 1024 bytes.
    auto bomb = goodEntries();
    bomb.push_back(fileEntry("Tovrin.app/Contents/zeros", ""));
    bomb.back().zeros = 64u << 20;
    // Tovrin.app followed by 32 "/d" parts makes 33 parts, one more than the limit the case name
    // states.
    std::string deepPath = "Tovrin.app";
    for (int i = 0; i < 32; ++i) {
        deepPath += "/d";
    }
    // Manifest cases: lowering entries or unpackedBytes by one makes the archive hold more than
    // stated; the cap cases ask for 1 GiB plus one byte and 100001 entries; the last four change
    // one identity field so it no longer matches expected.
    const Case cases[] = {
        {"a path with ..", withEntry(fileEntry("Tovrin.app/../escaped", "x")), {}},
        {"a path with .. inside", withEntry(fileEntry("Tovrin.app/Contents/../../escaped", "x")), {}},
        {"an absolute path", withEntry(fileEntry(folder / "escaped", "x")), {}},
        {"a path outside Tovrin.app", withEntry(fileEntry("Other.app/x", "x")), {}},
        {"a path beside Tovrin.app", withEntry(fileEntry("Tovrin.appx/x", "x")), {}},
        {"an empty path part", withEntry(fileEntry("Tovrin.app//x", "x")), {}},
        {"a link out, then a file through it",
            [&] {
                // From Contents/out, "../../.." resolves to the run folder above the mount, so the
                // next entry would land at run/escaped, which the loop checks.
                auto entries = withEntry(linkEntry(Kind::symlink, "Tovrin.app/Contents/out", "../../.."));
                entries.push_back(fileEntry("Tovrin.app/Contents/out/escaped", "x"));
                return entries;
            }(),
            {}},
        {"a link to the mount folder", withEntry(linkEntry(Kind::symlink, "Tovrin.app/Contents/up", "../..")), {}},
        {"an absolute link", withEntry(linkEntry(Kind::symlink, "Tovrin.app/Contents/passwd", "/etc/passwd")), {}},
        {"a file through a link inside",
            [&] {
                // The link points at Contents itself and a later entry writes through it; the
                // package must still be refused although nothing leaves the bundle.
                auto entries = withEntry(linkEntry(Kind::symlink, "Tovrin.app/Contents/in", "."));
                entries.push_back(fileEntry("Tovrin.app/Contents/in/x", "x"));
                return entries;
            }(),
            {}},
        {"a hard link", withEntry(linkEntry(Kind::hardlink, "Tovrin.app/Contents/hard", "Tovrin.app/Contents/Tovrin")),
            {}},
        {"a hard link to an absolute path",
            withEntry(linkEntry(Kind::hardlink, "Tovrin.app/Contents/hard", "/etc/passwd")), {}},
        {"a device", withEntry(CraftedEntry{Kind::characterDevice, "Tovrin.app/Contents/null", {}, {}, 0666, 0}), {}},
        {"a FIFO", withEntry(CraftedEntry{Kind::fifo, "Tovrin.app/Contents/pipe", {}, {}, 0666, 0}), {}},
        {"Tovrin.app as a file", {fileEntry("Tovrin.app", "x")}, {}},
        {"Tovrin.app as a link", {linkEntry(Kind::symlink, "Tovrin.app", "Contents")}, {}},
        {"no Tovrin.app at all", {}, {}},
        {"an entry twice", withEntry(fileEntry("Tovrin.app/Contents/Tovrin", "other")), {}},
        {"a path deeper than 32 parts", withEntry(fileEntry(deepPath, "x")), {}},
        {"a path longer than 1024 bytes", withEntry(fileEntry("Tovrin.app/" + std::string(1100, 'n'), "x")), {}},
        {"more entries than the manifest says", goodEntries(), [](auto& m) { m.entries -= 1; }},
        {"more bytes than the manifest says", goodEntries(), [](auto& m) { m.unpackedBytes -= 1; }},
        {"a gzip bomb", bomb, [](auto& m) { m.unpackedBytes = 1024; }},
        {"a manifest above the hard byte cap", goodEntries(), [](auto& m) { m.unpackedBytes = (1ull << 30) + 1; }},
        {"a manifest above the hard entry cap", goodEntries(), [](auto& m) { m.entries = 100001; }},
        {"another version", goodEntries(), [](auto& m) { m.version = "6.20250315.3"; }},
        {"another identifier", goodEntries(), [](auto& m) { m.identifier = "com.example.Other"; }},
        {"another platform", goodEntries(), [](auto& m) { m.platform = "another-platform"; }},
        {"another architecture", goodEntries(),
            [](auto& m) { m.arch = std::string(TOVRIN_ARCH) == "arm64" ? "x86_64" : "arm64"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears any file an earlier case managed to place, so each case's check stands alone.
        fs::remove_all(folder / "escaped");
        makePackage(c.entries, c.adjust);
        EXPECT_FALSE(attach());
        // A refused attach must leave the mount folder empty, with no part of the payload left
        // behind.
        EXPECT_TRUE(mountContents().empty());
        EXPECT_FALSE(fs::exists(folder / "escaped"));
        // run/escaped is where the Contents/out case would write, since three levels up from
        // Contents is the run folder.
        EXPECT_FALSE(fs::exists(folder / "run/escaped"));
    }
}

TEST_F(PackageMountTest, ModesAreMaskedNotRestored)
{
    auto entries = goodEntries();
    // 04777 with set-uid, 0666 world-writable and a 01777 sticky folder: the expected 0555, 0444
    // and 0555 show only the execute bit is taken from the archive.
    entries.push_back(fileEntry("Tovrin.app/Contents/setuid", "x", 04777));
    entries.push_back(fileEntry("Tovrin.app/Contents/writable", "x", 0666));
    entries.push_back(CraftedEntry{Kind::folder, "Tovrin.app/Contents/open/", {}, {}, 01777, 0});
    makePackage(entries);
    ASSERT_TRUE(attach());
    struct stat status { };
    ASSERT_EQ(::stat((mount + "/Tovrin.app/Contents/setuid").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0555u);
    ASSERT_EQ(::stat((mount + "/Tovrin.app/Contents/writable").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0444u);
    ASSERT_EQ(::stat((mount + "/Tovrin.app/Contents/open").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0555u);
}

TEST_F(PackageMountTest, RefusesTamperedOrForeignPackages)
{
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a flipped payload byte",
            [&] {
                std::string bytes = readFile(package);
                // Flips the low bit of the byte 10 from the end, which the signature covers.
                bytes[bytes.size() - 10] ^= 1;
                writeFile(package, bytes);
            }},
        {"signed by another key",
            [&] {
                writeCraftedArchive(folder / "payload", goodEntries());
                // A well-formed package whose signature comes from a fresh key that built-in trust
                // does not include.
                seal::PackageFile::write(package,
                    {"com.zentrovia.Tovrin", "", "6.20250315.2", TOVRIN_PLATFORM, TOVRIN_ARCH, 0, "",
                        bytesOf(goodEntries()), goodEntries().size()},
                    folder / "payload", seal::SealPrivateKey::generate());
            }},
        {"a package behind a link",
            [&] {
                // package now names a symlink to the real file, and attach must refuse to open it
                // through the link.
                fs::rename(package, folder / "real.tovrinpkg");
                fs::create_symlink(folder / "real.tovrinpkg", package);
            }},
        {"a missing package", [&] { fs::remove(package); }},
    };
    for (const auto& c : cases) {
        // Removes the real file the link case leaves, so each case starts from a plain package.
        fs::remove(folder / "real.tovrinpkg");
        makePackage(goodEntries());
        c.change();
        EXPECT_FALSE(attach()) << c.name;
        EXPECT_TRUE(mountContents().empty()) << c.name;
    }
}

TEST_F(PackageMountTest, ExtractionNeedsAnEmptyFolderAndKeepsWhatWasThere)
{
    makePackage(goodEntries());
    // A file already in the mount folder makes attach refuse, and that file is left as it was.
    writeFile(mount + "/keep", "mine");
    EXPECT_FALSE(attach());
    EXPECT_EQ(readFile(mount + "/keep"), "mine");
}

} // namespace
