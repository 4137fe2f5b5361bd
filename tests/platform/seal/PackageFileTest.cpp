#include "platform/seal/PackageFile.h"
#include "platform/seal/BundleSeal.h"
#include "platform/seal/BundleTree.h"
#include "platform/seal/SealError.h"
#include "updater/testbundle/TestBundle.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>

using namespace tovrin;
using namespace tovrin::seal;

namespace {

class PackageFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        test::writeFile(folder / "payload", "not really a tar, but bytes all the same");
        manifest.identifier = "com.zentrovia.Tovrin";
        manifest.version = "6.20250315.2";
        manifest.platform = "linux";
        manifest.arch = "x86_64";
        manifest.entries = 3;
        manifest.unpackedBytes = 40;
        PackageFile::write(package, manifest, folder / "payload", key);
    }

    std::string verifyOutcome()
    {
        const FileDescriptor file(::open(package.c_str(), O_RDONLY | O_CLOEXEC));
        try {
            const auto verified = PackageFile::verify(file.get(), trust);
            return verified.manifest.version;
        } catch (const SealError& error) {
            return std::string("refused: ") + error.what();
        }
    }

    // The package's bytes with a change.
    void rewrite(const std::function<void(std::string&)>& change)
    {
        std::string bytes = test::readFile(package);
        change(bytes);
        test::writeFile(package, bytes);
    }

    test::TemporaryFolder folder;
    std::string package = folder / "update.tovrinpkg";
    SealPrivateKey key = SealPrivateKey::generate();
    SealTrust trust{{key.publicKey()}};
    PackageManifest manifest;
};

TEST_F(PackageFileTest, AWrittenPackageVerifies)
{
    const FileDescriptor file(::open(package.c_str(), O_RDONLY | O_CLOEXEC));
    const auto verified = PackageFile::verify(file.get(), trust);
    EXPECT_EQ(verified.manifest.keyID, key.publicKey().keyID());
    EXPECT_EQ(verified.manifest.payloadSize, 40u);
    EXPECT_EQ(verified.manifest.entries, 3u);
    EXPECT_EQ(test::readFile(package).substr(verified.payloadOffset), test::readFile(folder / "payload"));
}

TEST_F(PackageFileTest, Refusals)
{
    const std::size_t manifestStart = PackageFile::magic.size() + 4;
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a flipped payload byte", [&] { rewrite([](std::string& b) { b.back() ^= 1; }); }},
        {"a payload byte more", [&] { rewrite([](std::string& b) { b += 'x'; }); }},
        {"a payload byte less", [&] { rewrite([](std::string& b) { b.pop_back(); }); }},
        {"a flipped manifest byte", [&] { rewrite([&](std::string& b) { b[manifestStart + 5] ^= 1; }); }},
        {"a flipped signature byte",
            [&] { rewrite([&](std::string& b) { b[manifestStart + manifest.encode().size() + 100] ^= 1; }); }},
        {"another magic", [&] { rewrite([](std::string& b) { b[0] = 'X'; }); }},
        {"a manifest length above 16384",
            [&] { rewrite([](std::string& b) { b[PackageFile::magic.size() + 1] = 1; }); }},
        {"a zero manifest length",
            [&] {
                rewrite([](std::string& b) {
                    for (int i = 0; i < 4; ++i) {
                        b[PackageFile::magic.size() + i] = 0;
                    }
                });
            }},
        {"cut inside the header", [&] { rewrite([](std::string& b) { b.resize(20); }); }},
        {"signed by a key that is not trusted",
            [&] { PackageFile::write(package, manifest, folder / "payload", SealPrivateKey::generate()); }},
        {"a bundle seal signature over the manifest",
            [&] {
                auto manifestText = manifest;
                manifestText.keyID = key.publicKey().keyID();
                std::string payload = test::readFile(folder / "payload");
                manifestText.payloadSize = payload.size();
                const auto bytes = test::readFile(package);
                const auto length = bytes.size() - payload.size() - 64 - manifestStart;
                const std::string text = bytes.substr(manifestStart, length);
                std::string message(BundleSeal::signaturePrefix);
                message += text;
                const auto signature = key.sign(message);
                rewrite([&](std::string& b) {
                    b.replace(manifestStart + length, 64, reinterpret_cast<const char*>(signature.data()), 64);
                });
            }},
        {"a manifest that lacks a key",
            [&] {
                PackageFile::writeSigned(package,
                    R"({"identifier":"com.zentrovia.Tovrin","key_id":")" + key.publicKey().keyID() + R"("})",
                    folder / "payload", key);
            }},
    };
    ASSERT_EQ(verifyOutcome(), "6.20250315.2");
    for (const auto& c : cases) {
        SetUp();
        ASSERT_EQ(verifyOutcome(), "6.20250315.2") << c.name;
        c.change();
        EXPECT_EQ(verifyOutcome().rfind("refused: ", 0), 0u) << c.name;
    }
}

TEST(PackageManifest, Decoding)
{
    PackageManifest manifest{
        "com.zentrovia.Tovrin", "0123456789abcdef", "6.20250315.2", "linux", "x86_64", 10, std::string(64, 'a'), 20, 3};
    EXPECT_EQ(PackageManifest::decode(manifest.encode()), manifest);
    auto upper = manifest;
    upper.payloadSHA256 = std::string(64, 'A');
    EXPECT_FALSE(PackageManifest::decode(upper.encode())) << "digest in upper case";
    auto shortKey = manifest;
    shortKey.keyID = "0123";
    EXPECT_FALSE(PackageManifest::decode(shortKey.encode()));
    EXPECT_FALSE(PackageManifest::decode(R"({"identifier":"x"})"));
    EXPECT_FALSE(PackageManifest::decode("[]"));
}

} // namespace
