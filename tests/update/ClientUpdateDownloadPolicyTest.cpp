/*
 * Checks ClientUpdateDownloadPolicy::accepts, which decides whether an update download address is
 * one the client will fetch. The helpers build addresses on test::releaseHost() under
 * test::releasePrefix, with a default query of a sign and a t value. One test pins the production
 * host list to a single entry. A table of cases then sorts variants of scheme, host, port, user,
 * path, file name and query into accepted and refused. A last test shows that the caller's allowed
 * host set takes part in the decision.
 */
#include "update/ClientUpdateDownloadPolicy.h"

#include "ReleaseAddresses.h"

#include "model/Unicode.h"

#include <gtest/gtest.h>

#include <string>

using namespace tovrin;

namespace {

// It has thirty-two characters, all hex digits in both cases. The length and non-hex cases below
// are made by dropping its first digit, adding one, or swapping the first for g.
const std::string sign = "0123456789abcdefABCDEF0123456789";

// Puts the path on the release host. The default query holds the two items an accepted address
// needs, sign first and t second. Cases pass their own query to reorder or break it.
std::string address(const std::string& path, const std::string& query = "sign=" + sign + "&t=1742000000")
{
    return "https://" + test::releaseHost() + path + "?" + query;
}

// Only a to z change, so the digits, dots and hyphens of a host stay as they are and the result
// differs from the host by letter case alone.
std::string uppercasedASCII(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// The host with its first character percent-encoded.
std::string encodedFirstCharacter(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(text.front());
    // The two hex digits come from the high and low halves of the first byte. For 'a' (0x61) the
    // result is "%61" followed by the rest of the text. The text must not be empty.
    return std::string("%") + digits[byte >> 4] + digits[byte & 0xF] + text.substr(1);
}

// This is the accepted path that most table cases change in one place: the release prefix, a
// version folder, and a file name with the package suffix.
const std::string goodPath = test::releasePrefix + "6.20250315.2/update-6.20250315.2.tovrinpkg";

TEST(ClientUpdateDownloadPolicy, ProductionHostsAreTheDownloadHost)
{
    const auto& hosts = ClientUpdateDownloadPolicy::productionHosts();
    // There is one production host, and address() builds on that host, so the good path must pass
    // against the list as shipped.
    ASSERT_EQ(hosts.size(), 1U);
    EXPECT_FALSE(test::releaseHost().empty());
    // The host is kept in lower case, so the "host in capitals" case really checks that hosts
    // compare without regard to case.
    EXPECT_EQ(test::releaseHost(), lowercased(test::releaseHost()));
    EXPECT_TRUE(ClientUpdateDownloadPolicy::accepts(address(goodPath), hosts));
}

TEST(ClientUpdateDownloadPolicy, AddressTable)
{
    const std::string h = test::releaseHost();
    // This is the same query as address()'s default, for cases that build the address by hand.
    const std::string query = "sign=" + sign + "&t=1742000000";
    // The table's query cases require exactly sign and t, once each and in either order. sign must
    // be exactly 32 hex digits. t must be one to nineteen digits with no leading zero and no sign,
    // so 7 and nineteen 9s pass while 0, 0123, +1 and twenty digits fail.
    struct Case {
        std::string what;
        std::string address;
        bool accepted;
    };
    // Scheme, host and package suffix match without regard to case. Percent-encoded letters in the
    // path and in query names are decoded, but an encoded host, slash, dot, backslash, percent,
    // control or invisible character is refused, as is invalid UTF-8. Only port 443 or an empty
    // port is allowed. 65979 is refused although 65979 − 65536 = 443, so the port is not cut to 16
    // bits. With ":x" before the prefix minus its slash, the authority runs to the first slash, so
    // the port text takes in the prefix's first folder.
    const Case cases[] = {
        // Accepted variants of the one shape.
        {"plain", address(goodPath), true},
        {"scheme in capitals", "HTTPS://" + h + goodPath + "?" + query, true},
        {"host in capitals", "https://" + uppercasedASCII(h) + goodPath + "?" + query, true},
        {"explicit 443", "https://" + h + ":443" + goodPath + "?" + query, true},
        {"empty port is the default", "https://" + h + ":" + goodPath + "?" + query, true},
        {"suffix in capitals", address(test::releasePrefix + "6.20250315.2/update.TOVRINPKG"), true},
        {"query in the other order", address(goodPath, "t=1742000000&sign=" + sign), true},
        {"file name of letters, digits and -_.", address(test::releasePrefix + "6.20250315.2/Update_1-b.tovrinpkg"),
            true},
        {"t of nineteen 9s", address(goodPath, "sign=" + sign + "&t=9999999999999999999"), true},
        {"t of one digit", address(goodPath, "sign=" + sign + "&t=7"), true},
        {"encoded letter in the path", address(test::releasePrefix + "6.20250315.2/upd%61te.tovrinpkg"), true},
        {"encoded query name", address(goodPath, "%73ign=" + sign + "&t=1742000000"), true},

        // Scheme, host, port, user, fragment.
        {"plain http", "http://" + h + goodPath + "?" + query, false},
        {"no scheme", "//" + h + goodPath + "?" + query, false},
        {"relative path", goodPath + "?" + query, false},
        {"other host", "https://other.example" + goodPath + "?" + query, false},
        {"subdomain of the host", "https://a." + h + goodPath + "?" + query, false},
        {"host with trailing dot", "https://" + h + "." + goodPath + "?" + query, false},
        {"encoded host", "https://" + encodedFirstCharacter(h) + goodPath + "?" + query, false},
        {"no host", "https://" + goodPath + "?" + query, false},
        {"port 8443", "https://" + h + ":8443" + goodPath + "?" + query, false},
        {"port 80", "https://" + h + ":80" + goodPath + "?" + query, false},
        {"port of letters", "https://" + h + ":abc" + goodPath + "?" + query, false},
        {"letters after port 443", "https://" + h + ":443x" + goodPath + "?" + query, false},
        {"port of letters before the prefix without its slash",
            "https://" + h + ":x" + goodPath.substr(1) + "?" + query, false},
        {"port beyond 16 bits", "https://" + h + ":65979" + goodPath + "?" + query, false},
        {"user", "https://user@" + h + goodPath + "?" + query, false},
        {"user and password", "https://user:pw@" + h + goodPath + "?" + query, false},
        {"empty user", "https://@" + h + goodPath + "?" + query, false},
        {"empty password", "https://:@" + h + goodPath + "?" + query, false},
        {"fragment", address(goodPath) + "#x", false},
        {"empty fragment", address(goodPath) + "#", false},

        // Path prefix and encoded characters.
        {"prefix in other case",
            address("/Desktop/releases/" TOVRIN_PLATFORM "/" TOVRIN_ARCH "/6.20250315.2/u.tovrinpkg"), false},
        {"other platform folder", address("/desktop/releases/other/" TOVRIN_ARCH "/6.20250315.2/u.tovrinpkg"), false},
        {"prefix without its last slash",
            address("/desktop/releases/" TOVRIN_PLATFORM "/" TOVRIN_ARCH "6.20250315.2/u.tovrinpkg"), false},
        {"encoded slash", address(test::releasePrefix + "6.20250315.2%2Fupdate.tovrinpkg"), false},
        {"encoded slash, lower case", address(test::releasePrefix + "6.20250315.2%2fupdate.tovrinpkg"), false},
        {"encoded dot", address(test::releasePrefix + "6.20250315.2/update%2Etovrinpkg"), false},
        {"encoded dot, lower case", address(test::releasePrefix + "6%2e20250315.2/update.tovrinpkg"), false},
        {"encoded backslash", address(test::releasePrefix + "6.20250315.2/a%5Cb.tovrinpkg"), false},
        {"encoded percent", address(test::releasePrefix + "6.20250315.2/a%2541.tovrinpkg"), false},
        {"encoded NUL", address(test::releasePrefix + "6.20250315.2/a%00.tovrinpkg"), false},
        {"not a disk image", address(test::releasePrefix + "6.20250315.2/update.zip"), false},
        {"disk image suffix", address(test::releasePrefix + "6.20250315.2/update.dmg"), false},
        {"package suffix followed by another", address(test::releasePrefix + "6.20250315.2/update.tovrinpkg.dmg"),
            false},
        {"no suffix", address(test::releasePrefix + "6.20250315.2/update"), false},
        {"suffix only in the query",
            address(test::releasePrefix + "6.20250315.2/update", "sign=" + sign + "&t=1&x=.tovrinpkg"), false},
        {"one more folder", address(test::releasePrefix + "6.20250315.2/extra/update.tovrinpkg"), false},
        {"no version folder", address(test::releasePrefix + "update.tovrinpkg"), false},
        {"doubled slash", address(test::releasePrefix + "6.20250315.2//update.tovrinpkg"), false},
        {"doubled slash in the prefix",
            address("/desktop//releases/" TOVRIN_PLATFORM "/" TOVRIN_ARCH "/6.20250315.2/u.tovrinpkg"), false},
        {"raw backslash", address(test::releasePrefix + "6.20250315.2\\update.tovrinpkg"), false},
        {"encoded tab", address(test::releasePrefix + "6.20250315.2/a%09b.tovrinpkg"), false},
        {"raw tab", address(test::releasePrefix + "6.20250315.2/a\tb.tovrinpkg"), false},
        {"zero-width space", address(test::releasePrefix + "6.20250315.2/a%E2%80%8Bb.tovrinpkg"), false},
        {"byte order mark", address(test::releasePrefix + "6.20250315.2/%EF%BB%BFa.tovrinpkg"), false},
        {"invalid UTF-8", address(test::releasePrefix + "6.20250315.2/a%FF.tovrinpkg"), false},
        {"dot segment", address(test::releasePrefix + "./6.20250315.2/update.tovrinpkg"), false},
        {"dot-dot segment", address(test::releasePrefix + "6.20250315.2/../6.20250315.2/update.tovrinpkg"), false},

        // Version folder.
        {"third part 0", address(test::releasePrefix + "6.20250315.0/update.tovrinpkg"), false},
        {"first part 5", address(test::releasePrefix + "5.20250315.2/update.tovrinpkg"), false},
        {"seven-digit date", address(test::releasePrefix + "6.2025031.2/update.tovrinpkg"), false},

        // File name.
        {"file name only a suffix", address(test::releasePrefix + "6.20250315.2/.tovrinpkg"), false},
        {"two dots", address(test::releasePrefix + "6.20250315.2/a..tovrinpkg"), false},
        {"blank", address(test::releasePrefix + "6.20250315.2/a%20b.tovrinpkg"), false},
        {"raw blank", address(test::releasePrefix + "6.20250315.2/a b.tovrinpkg"), false},
        {"non-ASCII letter", address(test::releasePrefix + "6.20250315.2/%C3%A9.tovrinpkg"), false},
        {"leading hyphen", address(test::releasePrefix + "6.20250315.2/-a.tovrinpkg"), false},
        {"plus sign", address(test::releasePrefix + "6.20250315.2/a+b.tovrinpkg"), false},
        {"trailing slash", address(test::releasePrefix + "6.20250315.2/update.tovrinpkg/"), false},

        // Query.
        {"no query", "https://" + h + goodPath, false},
        {"empty query", "https://" + h + goodPath + "?", false},
        {"third item", address(goodPath, query + "&x=1"), false},
        {"empty third item", address(goodPath, query + "&"), false},
        {"without t", address(goodPath, "sign=" + sign), false},
        {"without sign", address(goodPath, "t=1742000000"), false},
        {"sign twice", address(goodPath, "sign=" + sign + "&sign=" + sign), false},
        {"sign twice and t", address(goodPath, "sign=" + sign + "&sign=" + sign + "&t=1"), false},
        {"name written Sign", address(goodPath, "Sign=" + sign + "&t=1742000000"), false},
        {"sign of 31 digits", address(goodPath, "sign=" + sign.substr(1) + "&t=1742000000"), false},
        {"sign of 33 digits", address(goodPath, "sign=" + sign + "0&t=1742000000"), false},
        {"sign with a non-hex letter", address(goodPath, "sign=g" + sign.substr(1) + "&t=1742000000"), false},
        {"t of 0", address(goodPath, "sign=" + sign + "&t=0"), false},
        {"t of 0123", address(goodPath, "sign=" + sign + "&t=0123"), false},
        {"t of 20 digits", address(goodPath, "sign=" + sign + "&t=12345678901234567890"), false},
        {"t with a sign", address(goodPath, "sign=" + sign + "&t=+1"), false},
        {"t as a space", address(goodPath, "sign=" + sign + "&t=+"), false},
        {"t without a value", address(goodPath, "sign=" + sign + "&t"), false},
        {"t with an empty value", address(goodPath, "sign=" + sign + "&t="), false},
        {"sign without a value", address(goodPath, "sign&t=1742000000"), false},

        // Not an address at all.
        {"empty text", "", false},
        {"blank around", " " + address(goodPath), false},
    };
    // Each case is checked against the production hosts. EXPECT_EQ carries on after a failure, so
    // one run reports every wrong row together with its name and address.
    for (const auto& c : cases) {
        EXPECT_EQ(
            ClientUpdateDownloadPolicy::accepts(c.address, ClientUpdateDownloadPolicy::productionHosts()), c.accepted)
            << c.what << ": " << c.address;
    }
}

TEST(ClientUpdateDownloadPolicy, AllowedHostsDecide)
{
    // The same accepted address is used in every call, so only the allowed set changes between
    // them.
    const std::string good = address(goodPath);
    // The allowed set is the caller's: without the host, the address is refused.
    EXPECT_FALSE(ClientUpdateDownloadPolicy::accepts(good, {}));
    EXPECT_FALSE(ClientUpdateDownloadPolicy::accepts(good, {"other.example"}));
    // Adding the release host to the set is enough, so accepts matches the host against the set
    // passed in rather than against productionHosts().
    EXPECT_TRUE(ClientUpdateDownloadPolicy::accepts(good, {"other.example", test::releaseHost()}));

    // A host that is allowed but has no release path of its own is refused.
    const std::string other = "https://other.example" + goodPath + "?sign=" + sign + "&t=1742000000";
    EXPECT_FALSE(ClientUpdateDownloadPolicy::accepts(other, {"other.example", test::releaseHost()}));
}

} // namespace
