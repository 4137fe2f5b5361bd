/*
 * Derives the display text of word items by chaining text cleanups built on the shared content
 * patterns. fullWordMeaning tries, in order, the compact body cleaned by cleanedWordBody and cut
 * at its detail sections, then the senses array, then fallbackMeaning over the plain text;
 * wordDetail reuses cleanedWordBody. Splitting and trimming step over decoded characters, equality
 * is taken canonically and prefixes are counted in graphemes. All state lives in locals; the
 * compiled patterns are the only shared data.
 */
#include "model/KVTContentText.h"

#include "model/KVTContentPattern.h"
#include "model/Unicode.h"

#include <vector>

namespace tovrin {

namespace {

using P = KVTContentPatterns;

// Text helpers. White space is Zs and the tab; newlines are U+000A–U+000D, U+0085,
// U+2028 and U+2029.

std::string_view trimmedWhitespace(std::string_view text) noexcept
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next = start;
        // decodeUTF8 advances `next` past one character, so start moves by whole characters; only
        // white space is trimmed, not line breaks.
        if (!isWhitespace(decodeUTF8(text, next))) {
            break;
        }
        start = next;
    }
    std::size_t end = start;
    for (std::size_t offset = start; offset < text.size();) {
        // end is taken after decoding, so it lies just past the last non-white-space character; an
        // all-white-space text leaves end at start and gives an empty view.
        if (!isWhitespace(decodeUTF8(text, offset))) {
            end = offset;
        }
    }
    return text.substr(start, end - start);
}

// Pieces of the text between separators, empty pieces included.
template <typename IsSeparator>
std::vector<std::string_view> splitting(std::string_view text, IsSeparator isSeparator)
{
    std::vector<std::string_view> pieces;
    std::size_t pieceStart = 0;
    for (std::size_t offset = 0; offset < text.size();) {
        const std::size_t characterStart = offset;
        if (isSeparator(decodeUTF8(text, offset))) {
            pieces.push_back(text.substr(pieceStart, characterStart - pieceStart));
            pieceStart = offset;
        }
    }
    // n separators give n + 1 pieces, so an empty text yields one empty piece and a trailing
    // separator a trailing empty piece.
    pieces.push_back(text.substr(pieceStart));
    return pieces;
}

std::vector<std::string_view> lineFeedLines(std::string_view text)
{
    return splitting(text, [](char32_t c) { return c == U'\n'; });
}

template <typename Texts>
std::string joined(const Texts& texts, std::string_view separator)
{
    std::string out;
    bool first = true;
    for (const auto& text : texts) {
        if (!first) {
            out += separator;
        }
        out += text;
        first = false;
    }
    return out;
}

std::string collapsed(std::string_view text)
{
    std::string out;
    // Empty pieces from runs of separators are dropped, so "  a \n\n b " becomes "a b".
    for (const auto piece : splitting(text, isWhitespaceOrLineBreak)) {
        if (piece.empty()) {
            continue;
        }
        if (!out.empty()) {
            out += ' ';
        }
        out += piece;
    }
    return out;
}

bool containsHan(std::string_view text)
{
    return P::han().isFound(text);
}

// Whether `text` begins with the characters of `prefix`, compared as whole characters.
bool startsWithCharacters(std::string_view text, std::string_view prefix)
{
    if (prefix.empty()) {
        return true;
    }
    // Both texts are counted in graphemes so the prefix is cut on character boundaries before the
    // canonical comparison; a text shorter than the prefix never starts with it.
    const std::size_t count = graphemeCount(prefix);
    return graphemeCount(text) >= count && canonicallyEqual(graphemePrefix(text, count), prefix);
}

} // namespace

std::string KVTContentText::multilineMeaning(std::string_view text)
{
    return collapsed(text);
}

std::string KVTContentText::withoutLegacyLookup(std::string_view text, const std::optional<std::string>& title)
{
    const auto views = lineFeedLines(text);
    // The views are copied into strings because lines are rewritten in place.
    std::vector<std::string> lines(views.begin(), views.end());
    bool found = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto match = P::lookupMarker().search(lines[i]);
        if (!match) {
            continue;
        }
        found = true;
        // Only the trimmed text ahead of the marker stays; the marker and the rest of its line go.
        lines[i] = std::string(trimmedWhitespace(match->before));
        // A line right after the marker that equals the title is cleared, not removed, so an empty
        // line stays unless the final trim reaches it.
        if (title && i + 1 < lines.size() && canonicallyEqual(trimmedView(lines[i + 1]), *title)) {
            lines[i + 1].clear();
        }
    }
    if (!found) {
        // Without a marker the text comes back as given, untrimmed.
        return std::string(text);
    }
    return trimmed(joined(lines, "\n"));
}

std::string KVTContentText::deduplicatingMeaning(std::string_view text)
{
    const std::string collapsedText = collapsed(text);
    std::vector<std::string_view> parts;
    bool changed = false;
    // Splits on ASCII and full-width semicolons; after collapsing, the parts hold no line breaks.
    for (const auto part : splitting(collapsedText, [](char32_t c) { return c == U';' || c == U'\uFF1B'; })) {
        const auto trimmedPart = trimmedWhitespace(part);
        if (trimmedPart.empty()) {
            continue;
        }
        // Only a part repeating the part just kept and containing Han characters is dropped: with
        // A as Han text, "A; A; b" gives "A；b", while "x; x" stays as is.
        if (!parts.empty() && canonicallyEqual(trimmedPart, parts.back()) && containsHan(trimmedPart)) {
            changed = true;
            continue;
        }
        parts.push_back(trimmedPart);
    }
    // When nothing was dropped the collapsed text is kept, so its ASCII semicolons survive.
    std::string result = changed ? joined(parts, "\xEF\xBC\x9B") : collapsedText; // "；"

    std::vector<std::string_view> words;
    for (const auto word : splitting(result, isWhitespace)) {
        if (!word.empty()) {
            words.push_back(word);
        }
    }
    // Two or more copies of one Han word separated by white space shrink to one: "A A A" gives
    // "A".
    if (words.size() >= 2 && containsHan(words.front())) {
        bool allSame = true;
        for (const auto word : words) {
            if (!canonicallyEqual(word, words.front())) {
                allSame = false;
                break;
            }
        }
        if (allSame) {
            return std::string(words.front());
        }
    }
    return result;
}

std::string KVTContentText::cleanedWordBody(std::string_view text, const std::optional<std::string>& title)
{
    const std::string withoutLookup = withoutLegacyLookup(text, title);
    // The heading is removed on every line, and removing it counts as a change by itself.
    const std::string withoutHeading = P::keyMeaningHeading().replacingAll(withoutLookup, "");
    bool changed = withoutHeading != withoutLookup;

    std::vector<std::string> output;
    // Lines count as meaning lines until the first meaning-section line; from it on every line is
    // copied unchanged.
    bool inMeaning = true;
    std::optional<std::string> previousMeaning;
    for (const auto line : lineFeedLines(withoutHeading)) {
        const std::string normalized = collapsed(line);
        if (inMeaning && P::meaningSection().isFound(normalized)) {
            inMeaning = false;
        }
        // Only lines with Han characters are deduplicated; other lines are copied and, when not
        // blank, reset previousMeaning.
        if (inMeaning && containsHan(normalized)) {
            std::string meaning = deduplicatingMeaning(normalized);
            // A meaning equal to the one just before it is dropped; blank lines between them do
            // not reset previousMeaning, so the repeat is still caught.
            if (previousMeaning && canonicallyEqual(meaning, *previousMeaning)) {
                changed = true;
            } else if (!canonicallyEqual(meaning, normalized)) {
                output.push_back(meaning);
                changed = true;
                previousMeaning = std::move(meaning);
            } else {
                output.emplace_back(line);
                previousMeaning = std::move(meaning);
            }
            continue;
        }
        output.emplace_back(line);
        if (!normalized.empty()) {
            previousMeaning.reset();
        }
    }
    // With no change the lookup-free text is returned with its layout; otherwise the rebuilt lines
    // are trimmed as a whole.
    if (!changed) {
        return withoutLookup;
    }
    return trimmed(joined(output, "\n"));
}

std::string KVTContentText::withoutDetailSections(std::string_view text)
{
    const auto match = P::detailSection().search(text);
    if (!match) {
        return std::string(text);
    }
    // A lone detail heading with nothing after it is kept: "meaning\nExamples" comes back
    // unchanged, while "meaning\nExamples: x" gives "meaning".
    if (P::bareDetailHeading().isFound(trimmedView(match->matched)) && isBlank(match->after)) {
        return std::string(text);
    }
    // A detail section at the very start leaves an empty result.
    return trimmed(match->before);
}

std::string KVTContentText::senseMeaning(const std::optional<JSONValue>& senses)
{
    const JSONValue::Array* elements = senses ? senses->asArray() : nullptr;
    if (!elements) {
        return {};
    }
    std::vector<std::string> lines;
    for (const auto& element : *elements) {
        const JSONValue::Object* sense = element.asObject();
        // Elements that are not objects or are empty, and senses whose definition_zh is not text
        // or is blank, are skipped.
        if (!sense || sense->empty()) {
            continue;
        }
        const JSONValue* definitionValue = element.find("definition_zh");
        const std::string* definitionText = definitionValue ? definitionValue->asString() : nullptr;
        if (!definitionText) {
            continue;
        }
        std::string definition = collapsed(*definitionText);
        if (definition.empty()) {
            continue;
        }
        const JSONValue* partValue = element.find("part_of_speech");
        const std::string* partText = partValue ? partValue->asString() : nullptr;
        const std::string_view part = partText ? trimmedView(*partText) : std::string_view();
        // The part of speech is prefixed unless the definition already begins with it: part "n."
        // and definition "x" give "n. x", and a definition "n. x" stays as is.
        std::string line = !part.empty() && !startsWithCharacters(definition, part)
            ? std::string(part) + " " + definition
            : std::move(definition);
        // Only a line equal to the previous kept line is dropped; repeats further apart stay.
        if (!lines.empty() && canonicallyEqual(line, lines.back())) {
            continue;
        }
        lines.push_back(std::move(line));
    }
    return joined(lines, "\xEF\xBC\x9B"); // "；"
}

std::string KVTContentText::meaningLine(std::string_view line)
{
    std::string text = trimmed(line);
    // The markup steps run in their fixed order, each over the previous step's output.
    for (std::size_t i = 0; i < P::meaningLineStepCount; ++i) {
        const auto step = P::meaningLineStep(i);
        text = step.pattern.replacingAll(text, step.replacement);
    }
    // The text is cut at the look-up marker first and then at an inline section label, keeping
    // what comes before each.
    if (auto match = P::lookupMarker().search(text)) {
        text = std::move(match->before);
    }
    if (auto match = P::inlineSection().search(text)) {
        text = std::move(match->before);
    }
    return trimmed(text);
}

std::string KVTContentText::fallbackMeaning(std::string_view text, const std::optional<std::string>& title)
{
    const std::string trimmedTitle = title ? trimmed(*title) : std::string();
    // The limit counts graphemes; the leading run of labelled transcriptions is removed before
    // detail sections are cut.
    std::string bounded = P::pronunciationLines().replacingAll(graphemePrefix(text, fallbackTextLimit), "");
    bounded = withoutDetailSections(bounded);

    std::vector<std::string> lines;
    // Splits on every kind of line break, unlike lineFeedLines; lines empty after cleanup or equal
    // to the trimmed title are dropped.
    for (const auto rawLine : splitting(bounded, isLineBreak)) {
        std::string line = meaningLine(rawLine);
        if (line.empty() || canonicallyEqual(line, trimmedTitle)) {
            continue;
        }
        lines.push_back(std::move(line));
    }

    // Only the first key-meaning line is used: the function returns from inside this loop.
    for (std::size_t keyIndex = 0; keyIndex < lines.size(); ++keyIndex) {
        const auto keyMatch = P::keyMeaningLine().search(lines[keyIndex]);
        if (!keyMatch) {
            continue;
        }
        std::vector<std::string> collected;
        const auto rest = trimmedWhitespace(keyMatch->after);
        // Text after the heading's colon on the same line becomes the first meaning.
        if (!rest.empty()) {
            collected.push_back(deduplicatingMeaning(rest));
        }
        for (std::size_t i = keyIndex + 1; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            // Collection stops at a line that opens a detail section, which cutting leaves empty,
            // or at another key-meaning heading.
            if (withoutDetailSections(line).empty() || P::keyMeaningStart().isFound(line)) {
                break;
            }
            std::string meaning = deduplicatingMeaning(line);
            // The first collected meaning is taken whatever it is; after that, repeats of the last
            // meaning are skipped and any line not starting with a part of speech ends collection.
            if (!collected.empty()) {
                if (canonicallyEqual(meaning, collected.back())) {
                    continue;
                }
                if (!P::partOfSpeech().isFound(line)) {
                    break;
                }
            }
            collected.push_back(std::move(meaning));
        }
        // The joined meanings are cut once more at a detail section.
        return withoutDetailSections(joined(collected, "\n"));
    }

    // Without a key-meaning line, consecutive repeats collapse to one before the shape of the
    // lines is judged.
    std::vector<std::string> distinct;
    for (auto& line : lines) {
        if (distinct.empty() || !canonicallyEqual(line, distinct.back())) {
            distinct.push_back(std::move(line));
        }
    }
    if (distinct.empty()) {
        return {};
    }
    bool allPartsOfSpeech = true;
    for (const auto& line : distinct) {
        if (!P::partOfSpeech().isFound(line)) {
            allPartsOfSpeech = false;
            break;
        }
    }
    // When every line starts with a part of speech, all are kept, one per line, each deduplicated.
    if (allPartsOfSpeech) {
        std::vector<std::string> meanings;
        meanings.reserve(distinct.size());
        for (const auto& line : distinct) {
            meanings.push_back(deduplicatingMeaning(line));
        }
        return joined(meanings, "\n");
    }
    // Otherwise only a single line is used, and not when it is just a section label or a bare
    // key-meaning heading; several unlabelled lines give an empty meaning.
    if (distinct.size() == 1 && !P::lonelyLine().isFound(distinct.front())) {
        return withoutDetailSections(deduplicatingMeaning(distinct.front()));
    }
    return {};
}

std::string KVTContentText::fullWordMeaning(const std::optional<std::string>& compact, std::string_view plainText,
    const std::optional<JSONValue>& senses, const std::optional<std::string>& title)
{
    // A compact body wins unless its cleaned meaning is blank; senses come next, then the plain
    // text.
    if (compact) {
        std::string meaning = withoutDetailSections(cleanedWordBody(*compact, title));
        if (!isBlank(meaning)) {
            return meaning;
        }
    }
    std::string fromSenses = senseMeaning(senses);
    if (!fromSenses.empty()) {
        return fromSenses;
    }
    return fallbackMeaning(plainText, title);
}

std::string KVTContentText::wordDetail(
    const std::optional<std::string>& compact, std::string_view plainText, const std::optional<std::string>& title)
{
    // A present compact body is used even when empty; only an absent one falls back to the plain
    // text, which is cleaned, stripped of its leading transcriptions and collapsed to one line.
    if (compact) {
        return cleanedWordBody(*compact, title);
    }
    return collapsed(P::pronunciationLines().replacingAll(cleanedWordBody(plainText, title), ""));
}

} // namespace tovrin
