/*
 * Tests BundleInformation's reading of Info.plist-style XML into a map of strings. parse accepts a
 * plist root holding one flat dict of key/string pairs and rejects every other shape listed below.
 * write produces text that parse reads back to the same map. read loads Contents/Info.plist from a
 * bundle folder: a missing folder or file gives nothing, but a present file of another shape still
 * gives an object whose lookups come back empty.
 */
#include "installation/BundleInformation.h"
#include "updater/testbundle/TestBundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace tovrin;

namespace {

// Wraps a dict body in the XML declaration and the plist root, so each case varies only the part
// under test.
std::string plist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

TEST(BundleInformation, Parsing)
{
    struct Case {
        const char* name;
        std::string text;
        bool readable;
    };
    // Each unreadable case breaks one rule: a DTD (even one that only declares an entity), a value
    // other than string, markup inside a string, an unpaired or repeated key, an attribute, a
    // second dict, another root, stray text, an undeclared entity, text that is not XML, or a
    // document cut off after 60 characters.
    const Case cases[] = {
        {"pairs of key and string", plist("<dict><key>A</key><string>1</string><key>B</key><string>2</string></dict>"),
            true},
        {"empty dict", plist("<dict/>"), true},
        {"comments between pairs", plist("<dict><!-- c --><key>A</key><string>1</string></dict>"), true},
        {"escaped text", plist("<dict><key>A</key><string>a &amp; b</string></dict>"), true},
        {"document type declaration",
            "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x \"y\">]><plist><dict></dict></plist>", false},
        {"integer value", plist("<dict><key>A</key><integer>1</integer></dict>"), false},
        {"nested dict value", plist("<dict><key>A</key><dict/></dict>"), false},
        {"element inside a string", plist("<dict><key>A</key><string>1<b/></string></dict>"), false},
        {"key without value", plist("<dict><key>A</key></dict>"), false},
        {"repeated key", plist("<dict><key>A</key><string>1</string><key>A</key><string>2</string></dict>"), false},
        {"attribute on a key", plist("<dict><key x=\"1\">A</key><string>1</string></dict>"), false},
        {"second dict", plist("<dict/><dict/>"), false},
        {"other root", "<?xml version=\"1.0\"?><list><dict/></list>", false},
        {"text beside the dict", plist("<dict/>text"), false},
        {"undeclared entity", plist("<dict><key>A</key><string>&x;</string></dict>"), false},
        {"not XML", "CFBundleIdentifier=com.zentrovia.Tovrin", false},
        {"cut short", plist("<dict><key>A</key><string>1</string>").substr(0, 60), false},
    };
    for (const auto& c : cases) {
        // Only acceptance is compared here, with the case name printed on a mismatch; stored
        // values are checked just below.
        EXPECT_EQ(BundleInformation::parse(c.text).has_value(), c.readable) << c.name;
    }
    // The &amp; escape is resolved in the stored value, so the map holds the plain text "a & b".
    const auto values = BundleInformation::parse(plist("<dict><key>A</key><string>a &amp; b</string></dict>"));
    ASSERT_TRUE(values);
    EXPECT_EQ(values->at("A"), "a & b");
}

TEST(BundleInformation, WrittenTextReadsBack)
{
    // XML end-of-line handling would turn a bare \r or \r\n into \n unless the written text
    // protects them, so equality here shows that write keeps carriage returns in keys and values,
    // as well as markup characters, quotes and non-ASCII text.
    const std::map<std::string, std::string> values{{"CFBundleIdentifier", "com.zentrovia.Tovrin"},
        {"CFBundleShortVersionString", "6.20250315.2"}, {"Note", "<&>\"' 中文"}, {"Line ends\r", "a\rb\r\nc\n\r"}};
    EXPECT_EQ(BundleInformation::parse(BundleInformation::write(values)), values);
}

TEST(BundleInformation, ReadingABundle)
{
    test::TemporaryFolder folder;
    // A bundle folder that does not exist reads as an empty optional.
    EXPECT_FALSE(BundleInformation::read(folder / "missing.app"));
    std::filesystem::create_directories(folder / "empty.app/Contents");
    EXPECT_FALSE(BundleInformation::read(folder / "empty.app")) << "a bundle without its file";

    test::writeFile(folder / "bad.app/Contents/Info.plist", plist("<dict><key>A</key><integer>1</integer></dict>"));
    // The bundle still reads even though its file is not a dict of strings.
    const auto bad = BundleInformation::read(folder / "bad.app");
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->value("A")) << "a file of another shape reads as no values";

    test::writeFile(folder / "good.app/Contents/Info.plist",
        plist("<dict><key>CFBundleIdentifier</key><string>com.zentrovia.Tovrin</string></dict>"));
    const auto good = BundleInformation::read(folder / "good.app");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->value("CFBundleIdentifier"), "com.zentrovia.Tovrin");
    // A key absent from a readable file gives an empty value, not an error.
    EXPECT_FALSE(good->value("CFBundleExecutable"));
}

} // namespace
