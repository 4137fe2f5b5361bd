/*
 * Tests InstallationRequest's JSON form. decode takes an object with six required, type-checked
 * fields: application and package as file URLs, version and sha256 as text, and size and parentPID
 * as integers. It returns nothing when any field is missing, mistyped, out of range or
 * unparseable, while extra keys and key order make no difference. encode writes compact JSON that
 * decodes to an equal request, and InstallationSafety::fileURL and localPath convert between paths
 * and URLs around it.
 */
#include "installation/InstallationRequest.h"
#include "installation/InstallationSafety.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

using namespace tovrin;

namespace {

// Reference request that every mutated case starts from: absolute file URLs with an empty host,
// and integer size and parentPID.
const char* const validRequest
    = R"({"application":"file:///Users/a/Tovrin.app","package":"file:///tmp/u/Zentrovia.dmg",)"
      R"("version":"6.20250315.2","size":1234,"sha256":"ABCDEF","parentPID":4321})";

// Removes one key from the reference and reserializes it, for the missing-field cases.
std::string without(const char* key)
{
    auto document = nlohmann::json::parse(validRequest);
    document.erase(key);
    return document.dump();
}

// Sets or replaces one key with any JSON value; for example, with("size", "1234") turns the number
// into a string.
std::string with(const char* key, nlohmann::json value)
{
    auto document = nlohmann::json::parse(validRequest);
    document[key] = std::move(value);
    return document.dump();
}

TEST(InstallationRequest, Decoding)
{
    struct Case {
        const char* name;
        std::string json;
        bool decodes;
    };
    // The ranges: a size of -1 decodes, but 18446744073709551615, the largest unsigned 64-bit
    // value, does not; a parentPID of 2147483648 (2^31) is refused. Decoding does not check the
    // URL scheme. A URL must also come back unchanged after it is parsed and written again, so a
    // raw '#' inside the fragment is refused while the encoded %23 passes.
    const Case cases[] = {
        {"complete", validRequest, true},
        {"extra key", with("extra", "ignored"), true},
        {"keys in another order",
            R"({"parentPID":1,"sha256":"a","size":0,"version":"v","package":"file:///p","application":"file:///a"})",
            true},
        {"non-file URL still decodes", with("package", "https://example.com/p"), true},
        {"negative size is an integer", with("size", -1), true},
        {"without application", without("application"), false},
        {"without package", without("package"), false},
        {"without version", without("version"), false},
        {"without size", without("size"), false},
        {"without sha256", without("sha256"), false},
        {"without parentPID", without("parentPID"), false},
        {"size as string", with("size", "1234"), false},
        {"size as fraction", with("size", 12.5), false},
        {"size above 64 bits",
            R"({"application":"file:///a","package":"file:///p","version":"v",)"
            R"("size":18446744073709551615,"sha256":"a","parentPID":1})",
            false},
        {"parentPID above 32 bits", with("parentPID", 2147483648LL), false},
        {"parentPID as string", with("parentPID", "4321"), false},
        {"version as number", with("version", 6), false},
        {"sha256 null", with("sha256", nullptr), false},
        {"application not text", with("application", 5), false},
        {"application empty", with("application", ""), false},
        {"application that does not parse", with("application", "file:///a b%zz"), false},
        // Texts the parser takes but writes back as another URL.
        {"a '#' inside the fragment", with("application", "file:///opt/Tovrin/Tovrin.app##"), false},
        {"a run of '#'", with("application", "file:///opt/Tovrin/Tovrin.app" + std::string(70, '#')), false},
        {"a '#' later in the fragment", with("package", "file:///tmp/p#a#b"), false},
        {"an encoded '#' in the fragment", with("package", "file:///tmp/p#%23"), true},
        {"not an object", "[1,2]", false},
        {"not JSON", "{\"application\":", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        // Only acceptance is checked here; DecodedFields checks the values.
        EXPECT_EQ(InstallationRequest::decode(c.json).has_value(), c.decodes) << c.name;
    }
}

TEST(InstallationRequest, DecodedFields)
{
    const auto request = InstallationRequest::decode(validRequest);
    ASSERT_TRUE(request);
    // localPath turns the decoded URL back into a path, so the check compares paths rather than
    // URL spellings.
    EXPECT_EQ(InstallationSafety::localPath(request->application()), "/Users/a/Tovrin.app");
    EXPECT_EQ(InstallationSafety::localPath(request->package()), "/tmp/u/Zentrovia.dmg");
    EXPECT_EQ(request->version(), "6.20250315.2");
    EXPECT_EQ(request->size(), 1234);
    EXPECT_EQ(request->sha256(), "ABCDEF");
    EXPECT_EQ(request->parentPID(), 4321);
}

TEST(InstallationRequest, FileURLsRoundTrip)
{
    // These paths contain spaces, non-ASCII text and the URL-special characters '#', '?' and '%',
    // and each must come back unchanged after going to a URL, to JSON and back.
    const char* const paths[] = {
        "/home/user/Applications/Tovrin.app",
        "/home/user/My Apps/Tovrin.app",
        "/home/用户/应用程序/Tovrin.app",
        "/tmp/odd #name?/100% sure/Tovrin.app",
        "/tmp/cache/3F2C-ABCD/Zentrovia.dmg",
    };
    for (const char* path : paths) {
        // The same URL serves as application and package; size 99, sha256 "abc" and parentPID 7
        // only need to survive the round trip.
        const InstallationRequest request(
            InstallationSafety::fileURL(path), InstallationSafety::fileURL(path), "6.20250315.2", 99, "abc", 7);
        const std::string json = request.encode();
        const auto document = nlohmann::json::parse(json);
        EXPECT_EQ(document["application"].get<std::string>().rfind("file:///", 0), 0u) << json;
        // Exactly the six fields are written, with nothing added.
        EXPECT_EQ(document.size(), 6u);
        EXPECT_EQ(json.find('\n'), std::string::npos) << "written compactly";
        const auto decoded = InstallationRequest::decode(json);
        ASSERT_TRUE(decoded) << json;
        // Compares the whole request through InstallationRequest's operator==, then the
        // application path once more as text.
        EXPECT_EQ(*decoded, request) << path;
        EXPECT_EQ(InstallationSafety::localPath(decoded->application()), path);
    }
}

} // namespace
