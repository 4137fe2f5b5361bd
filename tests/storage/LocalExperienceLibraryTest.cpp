/*
 * Checks how LocalExperienceLibrary turns a words file and optional cover bytes into WordDisplay
 * entries and a data URL. The words file is a JSON object with schema_version and items. The tests
 * also check how loadBundled finds those two resources inside an application bundle. The helpers
 * only build text: entry() emits one valid item with chosen members replaced, file() wraps items
 * with a schema version, and png() makes cover bytes of an exact size. The BundledLibrary fixture
 * plants files under a temporary Tovrin.app folder before each loadBundled call, and a single bad
 * item refuses the whole library.
 */
#include "storage/LocalExperienceLibrary.h"
#include "model/JSONValue.h"
#include "model/ZentroviaItemIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace tovrin;

namespace {

// This is the folder of the authored resources, supplied through the TOVRIN_SOURCE_RESOURCES
// macro. The sample test reads the real words file and cover from here.
const QString kSourceResources = QStringLiteral(TOVRIN_SOURCE_RESOURCES);
// These are the eight bytes the cover check requires at the start; png() and the signature-only
// case build on them.
const QByteArray kPNGSignature("\x89PNG\r\n\x1a\n", 8);

// Parses text that must be a JSON object. Anything else records a non-fatal failure and yields an
// empty object, so the calling test still reaches its checks.
JSONValue::Object objectOf(const std::string& text)
{
    const JSONValue value = JSONValue::parse(text);
    if (const JSONValue::Object* object = value.objectValue()) {
        return *object;
    }
    ADD_FAILURE() << "not an object: " << text;
    return {};
}

// One valid entry; `extra` members are added to it or replace its own.
std::string entry(const std::string& extra = "")
{
    // The base item obeys every rule that the refusal cases below break one at a time. Its id is
    // 20 lower-case characters, its title is ASCII letters, its audio is named exactly title plus
    // ".mp3", its summary is not empty, and its phonetic is English with "uk" and "us" readings.
    std::string members = R"("item_id": "abcdefghij0123456789", "title": "apple", "summary": "n. 苹果",
        "local_audio": "apple.mp3",
        "phonetic": {"language": "en", "readings": [{"variant": "uk", "ipa": "/ˈæp.əl/"}, {"variant": "us", "ipa": "[ˈæpəl]"}]})";
    JSONValue::Object object = objectOf("{" + members + "}");
    if (!extra.empty()) {
        JSONValue::Object changes = objectOf("{" + extra + "}");
        for (auto& [key, value] : changes) {
            // insert_or_assign lets an extra member replace the base one. Passing null, as in
            // "local_audio": null, keeps the key with a null value instead of removing it.
            object.insert_or_assign(key, std::move(value));
        }
    }
    return JSONValue(std::move(object)).dump();
}

std::string file(const std::string& items, const std::string& schema = "1")
{
    // The schema is pasted in unquoted, so callers can pass 1, 1.0 or the quoted "1". An empty
    // items string gives an empty array.
    return R"({"schema_version": )" + schema + R"(, "items": [)" + items + "]}";
}

QByteArray png(qsizetype size)
{
    QByteArray data = kPNGSignature;
    // resize pads past the signature with 'x', so png(9) is the signature plus one byte, and
    // png(n) is exactly n bytes for any n of 8 or more.
    data.resize(size, 'x');
    return data;
}

TEST(LocalExperienceLibrary, AnEntryBecomesAFinishedWordCard)
{
    const LocalExperienceLibrary library(file(entry() + "," + entry(R"("item_id": "zzzzzzzzzz0000000000",
        "definition": "a round fruit")")),
        std::nullopt);
    ASSERT_EQ(library.entries().size(), 2u);
    const auto& first = library.entries()[0];
    EXPECT_EQ(first.sourceItemID, "abcdefghij0123456789");
    WordDisplay expected;
    expected.word = "apple";
    expected.phonetic = "ˈæpəl"; // the "us" reading, cleaned
    expected.meaning = "n. 苹果";
    expected.detailText = "n. 苹果"; // no definition: the summary
    expected.speechLanguage = "en-US";
    expected.localPronunciationResource = "apple.mp3";
    EXPECT_EQ(first.display, expected);
    EXPECT_EQ(library.entries()[1].sourceItemID, "zzzzzzzzzz0000000000");
    EXPECT_EQ(library.entries()[1].display.detailText, "a round fruit");
    EXPECT_EQ(library.coverDataURL(), std::nullopt);
}

TEST(LocalExperienceLibrary, TheDetailTextIsTheDefinitionWhenItHasAText)
{
    struct Case {
        const char* definition;
        const char* detail;
    };
    // Strings, numbers and booleans become the detail text in their JSON spelling, so 42 gives
    // "42". Objects, arrays and null fall back to the summary "n. 苹果".
    const Case cases[] = {
        {R"("definition": "the fruit of the apple tree")", "the fruit of the apple tree"},
        {R"("definition": 42)", "42"},
        {R"("definition": true)", "true"},
        {R"("definition": {"text": "x"})", "n. 苹果"},
        {R"("definition": ["x"])", "n. 苹果"},
        {R"("definition": null)", "n. 苹果"},
    };
    for (const Case& c : cases) {
        const LocalExperienceLibrary library(file(entry(c.definition)), std::nullopt);
        EXPECT_EQ(library.entries()[0].display.detailText, c.detail) << c.definition;
    }
}

TEST(LocalExperienceLibrary, OneBadEntryOrAWrongFileRefusesTheWholeLibrary)
{
    struct Case {
        const char* name;
        std::string data;
        bool accepted;
    };
    // The schema version compares as a value, so the string "1" and 1.0 both pass. The item rules
    // are strict: an id given as a large number, an audio name differing in case, or an English
    // reading with a variant other than uk or us refuses everything. A reading in another language
    // such as fr passes.
    const Case cases[] = {
        {"schema version 1 as a string", file(entry(), R"("1")"), true},
        {"schema version 1.0", file(entry(), "1.0"), true},
        {"an item id as a number too large to keep its digits", file(entry(R"("item_id": 12345678901234567890)")),
            false},
        {"schema version 2", file(entry(), "2"), false},
        {"no schema version", R"({"items": [)" + entry() + "]}", false},
        {"no items", file(""), false},
        {"items not an array", R"({"schema_version": 1, "items": {}})", false},
        {"an element that is not an object", file(entry() + ", 1"), false},
        {"a title with a space", file(entry(R"("title": "apple pie", "local_audio": "apple pie.mp3")")), false},
        {"a title with a digit", file(entry(R"("title": "apple2", "local_audio": "apple2.mp3")")), false},
        {"a title outside ASCII", file(entry(R"("title": "café", "local_audio": "café.mp3")")), false},
        {"an empty title", file(entry(R"("title": "", "local_audio": ".mp3")")), false},
        {"audio differing in letter case", file(entry(R"("local_audio": "Apple.mp3")")), false},
        {"no audio", file(entry(R"("local_audio": null)")), false},
        {"an empty summary", file(entry(R"("summary": "")")), false},
        {"an item id of 19 characters", file(entry(R"("item_id": "abcdefghij012345678")")), false},
        {"an item id with a capital", file(entry(R"("item_id": "Abcdefghij0123456789")")), false},
        {"a Chinese reading gives no IPA",
            file(entry(R"("phonetic": {"language": "zh", "readings": [{"variant": "general", "ipa": "píng guǒ"}]})")),
            false},
        {"an English reading of an unknown variant",
            file(entry(R"("phonetic": {"language": "en", "readings": [{"variant": "au", "ipa": "/a/"}]})")), false},
        {"no phonetic member", file(entry(R"("phonetic": null)")), false},
        {"a French reading",
            file(entry(R"("phonetic": {"language": "fr", "readings": [{"variant": "x", "ipa": "/pɔm/"}]})")), true},
        {"a top-level array", "[" + entry() + "]", false},
        {"an empty object", "{}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.accepted) {
            EXPECT_NO_THROW(LocalExperienceLibrary(c.data, std::nullopt));
        } else {
            EXPECT_THROW(LocalExperienceLibrary(c.data, std::nullopt), LocalExperienceLibrary::CorruptFile);
        }
    }
    // Text that is not JSON fails earlier, in the parser, so the exception type is JSONParseError
    // rather than CorruptFile.
    EXPECT_THROW(LocalExperienceLibrary("not json", std::nullopt), JSONParseError);
}

TEST(LocalExperienceLibrary, TheCoverIsUsedOnlyWhenItIsAPNGOfAcceptableSize)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> cover;
        bool used;
    };
    // The accepted range is more than the eight signature bytes, up to and including 524,288
    // bytes. A mismatch in the leading bytes refuses the cover whatever its size.
    const Case cases[] = {
        {"none", std::nullopt, false},
        {"the signature alone (8 bytes)", kPNGSignature, false},
        {"9 bytes", png(9), true},
        {"exactly 524,288 bytes", png(524288), true},
        {"one byte more", png(524289), false},
        {"a JPEG", QByteArray("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01", 12), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LocalExperienceLibrary library(file(entry()), c.cover);
        ASSERT_EQ(library.coverDataURL().has_value(), c.used);
        if (c.used) {
            EXPECT_EQ(*library.coverDataURL(), "data:image/png;base64," + c.cover->toBase64().toStdString());
        }
    }
    // Worked size: 524,288 bytes make ceil(524288/3) = 174,763 base64 groups of 4 characters,
    // which is 699,052 characters. Adding the 22-character "data:image/png;base64," prefix gives
    // 699,074.
    EXPECT_EQ(LocalExperienceLibrary(file(entry()), png(524288)).coverDataURL()->size(), 699074u);
    // Nine bytes are exactly three whole groups, so the encoding is 12 characters with no padding.
    EXPECT_EQ(LocalExperienceLibrary(file(entry()), png(9)).coverDataURL(), "data:image/png;base64,iVBORw0KGgp4");
}

// Gives each test a fresh temporary directory. bundle names a Tovrin.app folder inside it, which
// does not exist until install or a case creates it.
class BundledLibrary : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Creates the folder chain, then writes content to folder/name below the bundle. ASSERT_TRUE
    // here only leaves this helper on failure, and the calling test carries on.
    void install(const QString& folder, const QString& name, const QByteArray& content) const
    {
        QDir().mkpath(QDir(bundle).filePath(folder));
        QFile out(QDir(bundle).filePath(folder + "/" + name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    // Reads a resource from the source tree. A missing file is reported through EXPECT and yields
    // empty bytes.
    static QByteArray authored(const QString& name)
    {
        QFile in(QDir(kSourceResources).filePath(name));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << name.toStdString();
        return in.readAll();
    }

    QTemporaryDir dir;
    // This is initialized after dir because members are built in declaration order, so
    // dir.filePath sees a constructed QTemporaryDir.
    QString bundle = dir.filePath("Tovrin.app");
};

TEST_F(BundledLibrary, TheAuthoredSampleExperienceLoads)
{
    install("Contents/Resources", "ClientExperience.json", authored("ClientExperience.json"));
    install("Contents/Resources", "ClientExperienceCover.png", authored("ClientExperienceCover.png"));
    const auto library = LocalExperienceLibrary::loadBundled(bundle);
    ASSERT_TRUE(library);
    ASSERT_TRUE(library->coverDataURL());
    EXPECT_EQ(library->entries().size(), 20u);

    std::set<std::string> ids;
    std::set<std::string> words;
    for (const auto& e : library->entries()) {
        SCOPED_TRACE(e.display.word);
        EXPECT_TRUE(ids.insert(e.sourceItemID).second);
        EXPECT_TRUE(words.insert(e.display.word).second);
        EXPECT_EQ(e.display.speechLanguage, "en-US");
        // find_first_of over "/[]" confirms that the IPA delimiters were stripped from every
        // reading shown.
        EXPECT_EQ(e.display.phonetic.find_first_of("/[]"), std::string::npos);
        EXPECT_NE(e.display.detailText, e.display.meaning) << "every sample has its own detail text";
    }
    const WordDisplay& first = library->entries().front().display;
    EXPECT_EQ(first.word, "serendipity");
    EXPECT_EQ(first.phonetic, "ˌsɛrənˈdɪpəti");
    EXPECT_EQ(first.localPronunciationResource, "serendipity.mp3");
}

TEST_F(BundledLibrary, ResourcesAreFoundInTheMainBundleFirstThenInTheResourceBundle)
{
    const std::string other = file(entry(R"("item_id": "zzzzzzzzzz0000000000")"));
    install("Tovrin_Tovrin.bundle/Contents/Resources", "ClientExperience.json", QByteArray::fromStdString(other));
    install("Tovrin_Tovrin.bundle/Contents/Resources", "ClientExperienceCover.png", png(64));
    // At first only the resource bundle holds files, so both the words and the cover come from
    // Tovrin_Tovrin.bundle.
    auto fromResourceBundle = LocalExperienceLibrary::loadBundled(bundle);
    ASSERT_TRUE(fromResourceBundle);
    EXPECT_EQ(fromResourceBundle->entries()[0].sourceItemID, "zzzzzzzzzz0000000000");
    EXPECT_TRUE(fromResourceBundle->coverDataURL());

    // Planting words in the main bundle switches the words source but not the cover, which still
    // exists only in the resource bundle.
    install("Contents/Resources", "ClientExperience.json", QByteArray::fromStdString(file(entry())));
    auto fromMainBundle = LocalExperienceLibrary::loadBundled(bundle);
    ASSERT_TRUE(fromMainBundle);
    EXPECT_EQ(fromMainBundle->entries()[0].sourceItemID, "abcdefghij0123456789");
    EXPECT_TRUE(fromMainBundle->coverDataURL()) << "each resource is looked up on its own";
}

TEST_F(BundledLibrary, MissingOrBadResourcesGiveNoLibraryOrNoCover)
{
    // loadBundled reports each failure shown here as nullopt instead of throwing, including an
    // items array that is empty.
    EXPECT_EQ(LocalExperienceLibrary::loadBundled(bundle), std::nullopt);

    install("Contents/Resources", "ClientExperienceCover.png", png(64));
    EXPECT_EQ(LocalExperienceLibrary::loadBundled(bundle), std::nullopt) << "a cover without words";

    install("Contents/Resources", "ClientExperience.json", "{\"schema_version\": 1, \"items\": []}");
    EXPECT_EQ(LocalExperienceLibrary::loadBundled(bundle), std::nullopt);

    install("Contents/Resources", "ClientExperience.json", QByteArray::fromStdString(file(entry())));
    // A cover that fails the PNG check drops only the cover; the words still load.
    install("Contents/Resources", "ClientExperienceCover.png", "GIF89a not a png");
    const auto withoutCover = LocalExperienceLibrary::loadBundled(bundle);
    ASSERT_TRUE(withoutCover);
    EXPECT_EQ(withoutCover->coverDataURL(), std::nullopt);
}

TEST_F(BundledLibrary, TheWordsAreReadOnlyFromARegularFileWithinTheBound)
{
    const QString words = QDir(bundle).filePath("Contents/Resources/ClientExperience.json");
    const QByteArray valid = QByteArray::fromStdString(file(entry()));
    // Pads the valid file with trailing spaces, which JSON ignores, so only the size differs
    // between the exact-bound case and the one-byte-over case.
    const auto padded = [&](qsizetype size) { return valid + QByteArray(size - valid.size(), ' '); };
    struct Case {
        const char* what;
        std::function<void()> plant;
        bool loads;
    };
    const std::vector<Case> cases = {
        {"a file of exactly the bound",
            [&] {
                install("Contents/Resources", "ClientExperience.json",
                    padded(LocalExperienceLibrary::maximumWordsFileSize));
            },
            true},
        {"a file one byte over the bound",
            [&] {
                install("Contents/Resources", "ClientExperience.json",
                    padded(LocalExperienceLibrary::maximumWordsFileSize + 1));
            },
            false},
        {"a link to a regular file",
            [&] {
                install("elsewhere", "words.json", valid);
                // The link target is a regular file and is accepted, so the check is about what
                // the path resolves to and not whether it is a link.
                ASSERT_TRUE(QFile::link(QDir(bundle).filePath("elsewhere/words.json"), words));
            },
            true},
        {"a link to /dev/zero", [&] { ASSERT_TRUE(QFile::link("/dev/zero", words)); }, false},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(words).constData(), 0600), 0); }, false},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(words)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the bundle each round keeps one case's link, FIFO or folder from standing in
        // the way of the next plant.
        QDir(bundle).removeRecursively();
        // Recreates Contents/Resources so that each plant only has to put its item at the words
        // path.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(words).path()));
        c.plant();
        EXPECT_EQ(LocalExperienceLibrary::loadBundled(bundle).has_value(), c.loads);
    }
}

} // namespace
