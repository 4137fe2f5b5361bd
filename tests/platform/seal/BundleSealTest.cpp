/*
 * Tests BundleSeal, which writes a signed list of a bundle's contents into Contents/_CodeSignature
 * and verifies a bundle against a set of trusted public keys. The fixture builds a small bundle
 * with files, an executable, an empty folder and two relative links, then seals it with a fresh
 * key; verifyOutcome maps verification to "valid" or the SealError message. The tests show that
 * any change to bytes, sizes, modes, entries, links or the seal files breaks verification, and
 * that some bundles cannot be sealed at all.
 */
#include "platform/seal/BundleSeal.h"
#include "platform/linux/TreeCopy.h"
#include "platform/seal/PackageFile.h"
#include "platform/seal/SealError.h"
#include "updater/testbundle/TestBundle.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

using namespace tovrin;
using namespace tovrin::seal;
namespace fs = std::filesystem;

namespace {

class BundleSealTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Tests call SetUp again after deleting the bundle, so it rebuilds every file from scratch
        // and reseals with the same fixture key.
        test::writeFile(bundle + "/Contents/Info.plist", "<plist/>");
        test::writeFile(bundle + "/Contents/MacOS/Tovrin", "program", true);
        test::writeFile(bundle + "/Contents/Resources/a.txt", "resource a");
        test::writeFile(bundle + "/Contents/Resources/deep/b.txt", "resource b");
        fs::create_directories(bundle + "/Contents/Resources/empty");
        fs::create_symlink("a.txt", bundle + "/Contents/Resources/alias");
        fs::create_symlink("../MacOS", bundle + "/Contents/Resources/programs");
        BundleSeal::seal(bundle, "com.zentrovia.Tovrin", key);
    }

    std::string verifyOutcome()
    {
        try {
            BundleSeal::verify(bundle, trust);
            return "valid";
        } catch (const SealError& error) {
            return error.what();
        }
    }

    // Writes the seal list as given and signs it with `signingKey` under `prefix`.
    void resign(const std::string& list, const SealPrivateKey& signingKey, std::string_view prefix)
    {
        // Writes a list and signature by hand, outside BundleSeal, so a chosen list can be signed
        // with any key under any prefix.
        const std::string sealFolder = bundle + "/Contents/_CodeSignature/";
        test::writeFile(sealFolder + "CodeResources.json", list);
        // The signed message is the prefix followed by the list bytes, so the same list and key
        // under another prefix give another signature.
        std::string message(prefix);
        message += list;
        const auto signature = signingKey.sign(message);
        test::writeFile(sealFolder + "CodeResources.sig",
            std::string(reinterpret_cast<const char*>(signature.data()), signature.size()));
    }

    test::TemporaryFolder folder;
    std::string bundle = folder / "Tovrin.app";
    SealPrivateKey key = SealPrivateKey::generate();
    // Trust holds only this fixture's key, so anything signed by another key must be refused.
    SealTrust trust{{key.publicKey()}};
};

TEST_F(BundleSealTest, ASealedBundleVerifiesWhereverItIsCopied)
{
    const auto identity = BundleSeal::verify(bundle, trust);
    // The identity is the identifier given to seal plus the key ID of the signing key.
    EXPECT_EQ(identity, (BundleSealIdentity{"com.zentrovia.Tovrin", key.publicKey().keyID()}));
    platform::copyTree(bundle, folder / "copy.app");
    // A copy in another folder verifies with the same identity, so verification does not depend on
    // where the bundle lies.
    EXPECT_EQ(BundleSeal::verify(folder / "copy.app", trust), identity);
    // Sealing again changes no byte.
    const std::string list = test::readFile(bundle + "/Contents/_CodeSignature/CodeResources.json");
    // Resealing unchanged contents with the same key must write the same list bytes.
    BundleSeal::seal(bundle, "com.zentrovia.Tovrin", key);
    EXPECT_EQ(test::readFile(bundle + "/Contents/_CodeSignature/CodeResources.json"), list);
}

TEST_F(BundleSealTest, Tampering)
{
    struct Case {
        const char* name;
        std::function<void()> tamper;
    };
    const std::string contents = bundle + "/Contents";
    const Case cases[] = {
        {"a changed byte", [&] { test::writeFile(contents + "/Resources/a.txt", "resource A"); }},
        {"a file grown by a byte", [&] { test::writeFile(contents + "/Resources/a.txt", "resource a!"); }},
        {"an extra file", [&] { test::writeFile(contents + "/Resources/extra.txt", ""); }},
        {"an extra hidden file", [&] { test::writeFile(contents + "/MacOS/.hidden", "x"); }},
        {"an extra folder", [&] { fs::create_directories(contents + "/Plugins"); }},
        {"a missing file", [&] { fs::remove(contents + "/Resources/deep/b.txt"); }},
        {"a missing empty folder", [&] { fs::remove(contents + "/Resources/empty"); }},
        {"a flipped executable bit", [&] { ::chmod((contents + "/MacOS/Tovrin").c_str(), 0644); }},
        {"a set-uid bit", [&] { ::chmod((contents + "/MacOS/Tovrin").c_str(), 04755); }},
        {"a link retargeted outside",
            [&] {
                fs::remove(contents + "/Resources/alias");
                fs::create_symlink("../../../outside", contents + "/Resources/alias");
            }},
        {"a link retargeted inside",
            [&] {
                fs::remove(contents + "/Resources/alias");
                fs::create_symlink("deep/b.txt", contents + "/Resources/alias");
            }},
        {"a file replaced by a link to the same contents",
            [&] {
                fs::rename(contents + "/Resources/a.txt", folder / "a.txt");
                fs::create_symlink(folder / "a.txt", contents + "/Resources/a.txt");
            }},
        {"a FIFO added", [&] { ::mkfifo((contents + "/Resources/pipe").c_str(), 0644); }},
        {"a seal signed by another key",
            [&] { BundleSeal::seal(bundle, "com.zentrovia.Tovrin", SealPrivateKey::generate()); }},
        {"a list signed by another key that names the trusted key",
            [&] {
                // The list still names the trusted key, but its signature comes from another key,
                // so it is the signature that decides.
                resign(test::readFile(contents + "/_CodeSignature/CodeResources.json"), SealPrivateKey::generate(),
                    BundleSeal::signaturePrefix);
            }},
        {"a list signed as a package manifest",
            [&] {
                // Same list and key, but under the package-manifest prefix: a signature made for
                // packages is not accepted for a bundle seal.
                resign(
                    test::readFile(contents + "/_CodeSignature/CodeResources.json"), key, PackageFile::signaturePrefix);
            }},
        {"a list changed after signing",
            [&] {
                auto list = test::readFile(contents + "/_CodeSignature/CodeResources.json");
                // Replaces exactly the 10 characters of "\"size\": 10", the first size of 10
                // (a.txt and b.txt both hold 10 bytes), with 11, while the signature still covers
                // the old list.
                list.replace(list.find("\"size\": 10"), 10, "\"size\": 11");
                test::writeFile(contents + "/_CodeSignature/CodeResources.json", list);
            }},
        {"a list re-signed after a file was added to it",
            [&] {
                test::writeFile(contents + "/Resources/extra.txt", "");
                // Resealing gives a list that matches the bundle, but a key outside trust signed
                // it.
                BundleSeal::seal(bundle, "com.zentrovia.Tovrin", SealPrivateKey::generate());
            }},
        {"a file at the bundle root beside Contents", [&] { test::writeFile(bundle + "/README", "x"); }},
        {"a third file in the seal folder", [&] { test::writeFile(contents + "/_CodeSignature/extra", "x"); }},
        {"a missing signature", [&] { fs::remove(contents + "/_CodeSignature/CodeResources.sig"); }},
        {"a truncated signature",
            [&] {
                // Keeps only the first 63 bytes of the signature.
                test::writeFile(contents + "/_CodeSignature/CodeResources.sig",
                    test::readFile(contents + "/_CodeSignature/CodeResources.sig").substr(0, 63));
            }},
        {"Contents behind a link",
            [&] {
                fs::rename(contents, folder / "RealContents");
                fs::create_directory_symlink(folder / "RealContents", contents);
            }},
    };
    // The untouched bundle must verify first, or the refusals below would show nothing.
    ASSERT_EQ(verifyOutcome(), "valid");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what an earlier case moved outside the bundle, then SetUp rebuilds and reseals
        // it, so each tamper starts from a valid bundle.
        fs::remove_all(folder / "RealContents");
        fs::remove_all(bundle);
        fs::remove(folder / "a.txt");
        SetUp();
        ASSERT_EQ(verifyOutcome(), "valid");
        c.tamper();
        EXPECT_NE(verifyOutcome(), "valid");
    }
}

// The signature is checked over the list's bytes before they are read as JSON: a damaged list
// is refused by its signature, however it is damaged, and a list above the bound is not read.
TEST_F(BundleSealTest, ADamagedListIsRefusedByItsSignatureBeforeItIsRead)
{
    const std::string listPath = bundle + "/Contents/_CodeSignature/CodeResources.json";
    struct Case {
        const char* name;
        std::string list;
        const char* refusal;
    };
    // The first two lists are refused by their signature, not by a parse error; the 5 MiB list is
    // refused by its size.
    const Case cases[] = {
        {"bytes that are no JSON", "{\"items\": [", "the seal signature does not verify under a trusted key"},
        {"JSON naming no key", "{}", "the seal signature does not verify under a trusted key"},
        {"a list far above what a bundle holds", std::string(5u << 20, ' ') + "{}",
            "the seal file CodeResources.json is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(listPath, c.list);
        EXPECT_EQ(verifyOutcome(), c.refusal);
    }
}

TEST_F(BundleSealTest, TheBundleItselfBehindALinkIsRefused)
{
    fs::create_directory_symlink(bundle, folder / "Alias.app");
    // A bundle path that is itself a symlink is refused, even though it leads to a valid bundle.
    EXPECT_THROW(BundleSeal::verify(folder / "Alias.app", trust), SealError);
}

TEST_F(BundleSealTest, BundlesThatCannotBeSealed)
{
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    // Sealing refuses links that lead outside the bundle, absolute links, FIFOs and anything at
    // the bundle root beside Contents.
    const Case cases[] = {
        {"a link that leads outside", [&] { fs::create_symlink("../../..", bundle + "/Contents/Resources/out"); }},
        {"an absolute link", [&] { fs::create_symlink("/etc/passwd", bundle + "/Contents/Resources/out"); }},
        {"a FIFO", [&] { ::mkfifo((bundle + "/Contents/Resources/pipe").c_str(), 0644); }},
        {"something beside Contents", [&] { test::writeFile(bundle + "/extra", ""); }},
    };
    for (const auto& c : cases) {
        // Each change starts from a fresh sealed bundle, so only that change can cause the
        // refusal.
        fs::remove_all(bundle);
        SetUp();
        c.change();
        EXPECT_THROW(BundleSeal::seal(bundle, "com.zentrovia.Tovrin", key), SealError) << c.name;
    }
}

} // namespace
