#include "platform/seal/SealKey.h"
#include "platform/seal/SealError.h"
#include "platform/seal/SealTrust.h"
#include "platform/seal/Sha256.h"
#include "updater/testbundle/TestBundle.h"

#include <gtest/gtest.h>

using namespace tovrin::seal;

namespace {

TEST(SealKey, SignatureCoversEveryByte)
{
    const auto key = SealPrivateKey::generate();
    const std::string message = "tovrin-bundle-seal-v1\0{\"items\":[]}";
    auto signature = key.sign(message);
    EXPECT_TRUE(key.publicKey().verify(message, signature));
    EXPECT_FALSE(SealPrivateKey::generate().publicKey().verify(message, signature)) << "another key";
    std::string changed = message;
    changed[3] ^= 1;
    EXPECT_FALSE(key.publicKey().verify(changed, signature)) << "a flipped message byte";
    signature[10] ^= 1;
    EXPECT_FALSE(key.publicKey().verify(message, signature)) << "a flipped signature byte";
    EXPECT_FALSE(key.publicKey().verify(message, std::span(signature.data(), 63))) << "a short signature";
}

TEST(SealKey, KeyIDIsTheStartOfTheKeysDigest)
{
    const auto key = SealPrivateKey::generate().publicKey();
    EXPECT_EQ(key.keyID(), hexText(Sha256::of(key.bytes())).substr(0, 16));
    EXPECT_TRUE(isLowercaseHex(key.keyID(), 16));
    EXPECT_EQ(SealPublicKey::fromHex(key.hex()), key);
    EXPECT_THROW(SealPublicKey::fromHex(key.hex().substr(1)), SealError);
    EXPECT_THROW(SealPublicKey::fromHex("zz" + key.hex().substr(2)), SealError);
}

TEST(SealKey, TheBuildTrustsItsOwnKeyOnly)
{
    if (tovrin::test::sealKeyFile().empty()) {
        GTEST_SKIP() << "this build was given a public key only";
    }
    const auto key = tovrin::test::buildSealKey();
    const auto& trust = SealTrust::builtIn();
    ASSERT_EQ(trust.keys().size(), 1u);
    EXPECT_EQ(trust.keys().front(), key.publicKey());
    EXPECT_NE(trust.keyNamed(key.publicKey().keyID()), nullptr);
    EXPECT_EQ(trust.keyNamed(SealPrivateKey::generate().publicKey().keyID()), nullptr);
}

TEST(SealKey, RefusesKeyFilesThatHoldNoEd25519Key)
{
    tovrin::test::TemporaryFolder folder;
    tovrin::test::writeFile(folder / "garbage.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    EXPECT_THROW(SealPrivateKey::loadPEM(folder / "garbage.pem"), SealError);
    EXPECT_THROW(SealPrivateKey::loadPEM(folder / "missing.pem"), SealError);
}

} // namespace
