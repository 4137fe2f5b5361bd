/*
 * Checks that an update offer's validate accepts well-formed offers and throws a
 * ClientUpdateFailure of the expected kind for bad ones. It also checks that each failure kind
 * yields one fixed user text through both accessors, and that offer equality looks at every field.
 * Offers are built from addressIn, which places a file under the first production release host,
 * the platform's release prefix and a version folder, followed by a signed query.
 * validationFailure turns the thrown failure into an optional kind, so each table row compares in
 * one expression.
 */
#include "update/ClientUpdateOffer.h"

#include "ReleaseAddresses.h"
#include "update/ClientUpdateFailure.h"
#include "update/ClientUpdateResponse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace tovrin;

namespace {

// Sixty-four hex characters. The cases below show that 63 or 65 characters, a non-hex letter or a
// non-ASCII digit are refused, while upper and mixed case pass.
const std::string digest(64, 'a');

std::string addressIn(const std::string& folder, const std::string& file = "update.tovrinpkg")
{
    // The folder must be written exactly as the offer's version: addressIn("06.20250315.2") fits
    // only the version "06.20250315.2", and the same folder under "6.20250315.2" is refused.
    return "https://" + test::releaseHost() + test::releasePrefix + folder + "/" + file
        + "?sign=" + std::string(32, 'f') + "&t=1742000000";
}

ClientUpdateOffer offer(std::string version, std::string address, std::int64_t size, std::string sha256)
{
    return ClientUpdateOffer{std::move(version), boost::urls::url(address), size, std::move(sha256)};
}

// The failure `validate` throws, or none when it passes.
std::optional<ClientUpdateFailure::Kind> validationFailure(
    const ClientUpdateOffer& candidate, const ClientUpdateDownloadPolicy::HostSet& hosts)
{
    // Only ClientUpdateFailure is caught; any other exception escapes and fails the test instead
    // of reading as a pass.
    try {
        candidate.validate(hosts);
        return std::nullopt;
    } catch (const ClientUpdateFailure& failure) {
        return failure.kind();
    }
}

TEST(ClientUpdateOffer, Validation)
{
    using Kind = ClientUpdateFailure::Kind;
    const std::string version = "6.20250315.2";
    const std::string good = addressIn(version);
    struct Case {
        const char* what;
        ClientUpdateOffer offer;
        std::optional<Kind> failure;
    };
    const Case cases[] = {
        {"valid", offer(version, good, 1, digest), std::nullopt},
        {"upper-case digest", offer(version, good, 52'428'800, std::string(64, 'F')), std::nullopt},
        {"mixed digest", offer(version, good, 1, std::string(32, 'A') + std::string(32, '9')), std::nullopt},
        {"version with a leading zero, folder as written",
            offer("06.20250315.2", addressIn("06.20250315.2"), 1, digest), std::nullopt},
        {"version not a target", offer("6.20250315.0", addressIn("6.20250315.0"), 1, digest), Kind::invalidResponse},
        {"size 0", offer(version, good, 0, digest), Kind::invalidResponse},
        {"negative size", offer(version, good, -1, digest), Kind::invalidResponse},
        {"digest of 63", offer(version, good, 1, std::string(63, 'a')), Kind::invalidResponse},
        {"digest of 65", offer(version, good, 1, std::string(65, 'a')), Kind::invalidResponse},
        {"digest with g", offer(version, good, 1, std::string(63, 'a') + "g"), Kind::invalidResponse},
        {"digest with a full-width digit", offer(version, good, 1, std::string(63, 'a') + "１"), Kind::invalidResponse},
        {"host outside the set",
            offer(version,
                "https://other.example" + test::releasePrefix + version + "/u.tovrinpkg?sign=" + std::string(32, 'f')
                    + "&t=1",
                1, digest),
            Kind::untrustedURL},
        {"plain http", offer(version, "http" + good.substr(5), 1, digest), Kind::untrustedURL},
        {"other version folder", offer("6.20250315.3", addressIn(version), 1, digest), Kind::invalidResponse},
        {"folder with leading zero", offer(version, addressIn("06.20250315.2"), 1, digest), Kind::invalidResponse},
        // The form checks come before the address check.
        {"bad size on a bad host", offer(version, "https://other.example/x.tovrinpkg", 0, digest),
            Kind::invalidResponse},
    };
    for (const auto& c : cases) {
        // Every row is checked against the production host set, and the row's label is streamed so
        // that a failing row names itself.
        EXPECT_EQ(validationFailure(c.offer, ClientUpdateDownloadPolicy::productionHosts()), c.failure) << c.what;
    }

    // A valid offer is refused against a set that lacks its host.
    EXPECT_EQ(validationFailure(offer(version, good, 1, digest), {"other.example"}), Kind::untrustedURL);
}

// For each of the seven kinds, errorDescription and what must give the same text.
TEST(ClientUpdateFailure, Texts)
{
    using Kind = ClientUpdateFailure::Kind;
    const std::pair<Kind, const char*> texts[] = {
        {Kind::invalidResponse, "更新信息不完整，请稍后重新检查。"},
        {Kind::untrustedURL, "更新包地址不可用，请稍后重新检查。"},
        {Kind::unexpectedResponse, "未能下载更新包，请稍后重试。"},
        {Kind::sizeMismatch, "更新包大小不符，请重新下载。"},
        {Kind::checksumMismatch, "更新包校验失败，请重新下载。"},
        {Kind::cannotOpenPackage, "更新包已下载，但未能打开。请重试。"},
        {Kind::cannotInstall, "无法准备自动更新。请确认应用位于可写目录，并重新检查更新；旧应用保持不变。"},
    };
    for (const auto& [kind, text] : texts) {
        const ClientUpdateFailure failure(kind);
        EXPECT_EQ(failure.errorDescription(), text);
        EXPECT_STREQ(failure.what(), text);
    }
}

// Each unequal offer differs from base in one field only, so a field left out of the comparison
// would make its line fail. The last line shows that a response with an offer differs from one
// without.
TEST(ClientUpdateOffer, EqualityComparesAllFields)
{
    const auto base = offer("6.20250315.2", addressIn("6.20250315.2"), 10, digest);
    EXPECT_EQ(base, offer("6.20250315.2", addressIn("6.20250315.2"), 10, digest));
    EXPECT_NE(base, offer("6.20250315.3", addressIn("6.20250315.2"), 10, digest));
    EXPECT_NE(base, offer("6.20250315.2", addressIn("6.20250315.2", "other.tovrinpkg"), 10, digest));
    EXPECT_NE(base, offer("6.20250315.2", addressIn("6.20250315.2"), 11, digest));
    EXPECT_NE(base, offer("6.20250315.2", addressIn("6.20250315.2"), 10, std::string(64, 'b')));
    EXPECT_NE((ClientUpdateResponse{true, base}), (ClientUpdateResponse{true, std::nullopt}));
}

} // namespace
