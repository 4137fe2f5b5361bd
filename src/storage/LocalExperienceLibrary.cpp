/*
 * Parses the bundled sample words JSON into finished word cards and checks an optional cover
 * image, finding both files inside an application bundle. `loadBundled` locates each resource with
 * `resourceURL`, reads it within its size bound through `FileManager::standard()`, and passes the
 * bytes to the constructor. The constructor checks the root and the items array, then builds one
 * Entry per element with `readEntry`, which throws CorruptFile at the first rule an element
 * breaks. The cover is encoded last by `encodedCover`, which turns a bad cover into none instead
 * of throwing, and `loadBundled` turns any thrown exception into an empty result.
 */
#include "storage/LocalExperienceLibrary.h"

#include "model/JSONValue.h"
#include "model/KVTPhoneticPresentation.h"
#include "model/ZentroviaItemIdentity.h"
#include "storage/FileManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace tovrin {

namespace {

// The text of a present member through `stringValue`; none when it is absent or has none.
std::optional<std::string> text(const JSONValue& object, std::string_view key)
{
    const JSONValue* member = object.find(key);
    return member ? member->stringValue() : std::nullopt;
}

// Empty text passes, because all_of is true on an empty range; an empty title is refused earlier
// in readEntry, so only titles of one or more letters reach a card.
bool isASCIILetters(std::string_view text)
{
    return std::all_of(
        text.begin(), text.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

LocalExperienceLibrary::Entry readEntry(const JSONValue& element)
{
    if (!element.asObject()) {
        throw LocalExperienceLibrary::CorruptFile();
    }
    // Built before any check, from the "phonetic" member or a null pointer when it is absent; its
    // IPA text and speech language are checked only after the text members.
    const KVTPhoneticPresentation presentation(element.find("phonetic"));
    auto itemID = text(element, "item_id");
    if (!itemID || !ZentroviaItemIdentity::isValid(*itemID)) {
        throw LocalExperienceLibrary::CorruptFile();
    }
    auto title = text(element, "title");
    if (!title || title->empty()) {
        throw LocalExperienceLibrary::CorruptFile();
    }
    auto summary = text(element, "summary");
    if (!summary || summary->empty()) {
        throw LocalExperienceLibrary::CorruptFile();
    }
    auto localAudio = text(element, "local_audio");
    // The audio name must be exactly the title plus ".mp3": the title "apple" needs "apple.mp3",
    // while "Apple.mp3" or "apple.MP3" throw, because the comparison is byte for byte.
    if (!localAudio || *localAudio != *title + ".mp3") {
        throw LocalExperienceLibrary::CorruptFile();
    }
    // Together with the audio rule, this limits the audio file name to ASCII letters followed by
    // ".mp3".
    if (!isASCIILetters(*title)) {
        throw LocalExperienceLibrary::CorruptFile();
    }
    if (presentation.ipa.empty() || !presentation.speechLanguage) {
        throw LocalExperienceLibrary::CorruptFile();
    }
    // "definition" is optional: when it is absent or not text, the card's detail repeats the
    // summary.
    std::string detail = text(element, "definition").value_or(*summary);

    WordDisplay display;
    display.word = std::move(*title);
    display.phonetic = presentation.ipa;
    display.meaning = std::move(*summary);
    display.detailText = std::move(detail);
    display.prefersManualAdvance = false;
    display.speechLanguage = presentation.speechLanguage;
    display.localPronunciationResource = std::move(*localAudio);
    return {std::move(*itemID), std::move(display)};
}

} // namespace

LocalExperienceLibrary::CorruptFile::CorruptFile()
    : std::runtime_error("the sample words file is corrupt")
{ }

LocalExperienceLibrary::LocalExperienceLibrary(std::string_view data, const std::optional<QByteArray>& coverData)
{
    const JSONValue root = JSONValue::parse(data);
    const JSONValue::Object* object = root.asObject();
    // A parse failure has already thrown from `parse` as a different exception; here a root that
    // is not an object, or an object with no members, is corrupt.
    if (!object || object->empty()) {
        throw CorruptFile();
    }
    const JSONValue* schemaVersion = root.find("schema_version");
    const JSONValue* items = root.find("items");
    // Only schema version 1 is accepted, and items must be a non-empty array, which is what gives
    // `entries()` at least one element.
    if (!schemaVersion || schemaVersion->intValue() != 1 || !items || !items->asArray() || items->asArray()->empty()) {
        throw CorruptFile();
    }
    // Entries keep file order; one bad element throws out of the constructor, so the entries
    // already read are lost with it.
    for (const JSONValue& element : *items->asArray()) {
        entries_.push_back(readEntry(element));
    }
    // The cover is encoded only after every entry has passed, and a bad cover never throws.
    coverDataURL_ = encodedCover(coverData);
}

std::optional<std::string> LocalExperienceLibrary::encodedCover(const std::optional<QByteArray>& data)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    // Data outside 9 to 524288 bytes, or not starting with the eight PNG signature bytes, gives no
    // cover: a 600000-byte PNG yields none rather than an error. Only the signature is checked,
    // not the rest of the image.
    if (!data || data->size() < minimumCoverSize || data->size() > maximumCoverSize || !data->startsWith(signature)) {
        return std::nullopt;
    }
    // Base64 adds a third: a cover of the maximum 524288 bytes becomes 699052 characters after the
    // prefix.
    return "data:image/png;base64," + data->toBase64().toStdString();
}

std::optional<QString> LocalExperienceLibrary::resourceURL(
    const QString& mainBundleURL, const QString& name, const QString& extension)
{
    const QString fileName = name + QLatin1Char('.') + extension;
    const QDir bundle(mainBundleURL);
    // The candidates are tried in this order and the first regular file wins, so a copy in
    // Contents/Resources hides the ones in the resource bundle.
    const QString candidates[] = {
        bundle.filePath(QStringLiteral("Contents/Resources/") + fileName),
        bundle.filePath(QString::fromLatin1(resourceBundleName) + QStringLiteral("/Contents/Resources/") + fileName),
        bundle.filePath(QString::fromLatin1(resourceBundleName) + QLatin1Char('/') + fileName),
    };
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isFile()) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<LocalExperienceLibrary> LocalExperienceLibrary::loadBundled(const QString& mainBundleURL)
{
    const auto wordsURL = resourceURL(mainBundleURL, QStringLiteral("ClientExperience"), QStringLiteral("json"));
    if (!wordsURL) {
        return std::nullopt;
    }
    const auto words
        = FileManager::standard()->read(*wordsURL, maximumWordsFileSize, FileManager::LinkAtPath::followed);
    if (!words) {
        return std::nullopt;
    }
    std::optional<QByteArray> cover;
    if (auto coverURL = resourceURL(mainBundleURL, QStringLiteral("ClientExperienceCover"), QStringLiteral("png"))) {
        // A cover that cannot be read leaves `cover` empty, which only leaves the cover out; the
        // words file alone decides whether a library results.
        cover = FileManager::standard()->read(*coverURL, maximumCoverSize, FileManager::LinkAtPath::followed);
    }
    // CorruptFile, and any other std::exception the parse throws, becomes none.
    try {
        return LocalExperienceLibrary(
            std::string_view(words->constData(), static_cast<std::size_t>(words->size())), cover);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<LocalExperienceLibrary> LocalExperienceLibrary::loadBundled()
{
    // Two folders above the executable's folder: for an executable in <bundle>/Contents/MacOS,
    // that is the bundle itself.
    return loadBundled(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../..")));
}

} // namespace tovrin
