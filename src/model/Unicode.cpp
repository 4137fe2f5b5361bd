/*
 * Implements the shared text rules over ICU: byte checks for ASCII and UTF-8 validity, NFC
 * normalization that the canonical comparisons rest on, the white-space classes used by trimming,
 * and grapheme counting, splitting and prefixes through one character break iterator per thread.
 * Most functions take a pure-ASCII path that skips ICU, since ASCII text is already NFC.
 */
#include "model/Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace tovrin {

bool isASCII(std::string_view text) noexcept
{
    for (unsigned char c : text) {
        if (c >= 0x80) {
            return false;
        }
    }
    return true;
}

namespace {

// One NFC normalizer for the whole process, fetched on first use; a function-local static is
// initialized only once even across threads.
const icu::Normalizer2* nfc()
{
    static const icu::Normalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        return icu::Normalizer2::getNFCInstance(status);
    }();
    return instance;
}

icu::BreakIterator& characterIterator()
{
    // Break iterators are not thread-safe: one per thread, made once.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        // Without a break iterator no grapheme function can work, so failure ends the process.
        if (U_FAILURE(status) || !made) {
            std::abort();
        }
        return made;
    }();
    return *iterator;
}

} // namespace

char32_t decodeUTF8(std::string_view text, std::size_t& offset) noexcept
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    auto i = static_cast<std::int32_t>(offset);
    UChar32 c = 0;
    // U8_NEXT reads one code point at i, moves i past it and sets c negative for an ill-formed
    // sequence.
    U8_NEXT(bytes, i, length, c);
    offset = static_cast<std::size_t>(i);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

void appendUTF8(std::string& out, char32_t c)
{
    char buffer[4];
    std::int32_t length = 0;
    UBool error = false;
    // U8_APPEND sets error for surrogates and values above U+10FFFF; such a value is then written
    // as the UTF-8 of U+FFFD.
    U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), length, 4, static_cast<UChar32>(c), error);
    if (error) {
        out += "\xEF\xBF\xBD";
        return;
    }
    out.append(buffer, static_cast<std::size_t>(length));
}

bool isValidUTF8(std::string_view text) noexcept
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    // Walks the whole text; the first ill-formed sequence returns false, and an empty text is
    // valid.
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

std::string normalizedNFC(std::string_view text)
{
    // ASCII is already in NFC, and invalid UTF-8 cannot be converted without loss, so both come
    // back as they are.
    if (isASCII(text) || !isValidUTF8(text)) {
        return std::string(text);
    }
    UErrorCode status = U_ZERO_ERROR;
    const auto source
        = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // The quick check avoids building a normalized copy when the text already is NFC.
    if (nfc()->isNormalized(source, status) && U_SUCCESS(status)) {
        return std::string(text);
    }
    status = U_ZERO_ERROR;
    const icu::UnicodeString normalized = nfc()->normalize(source, status);
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

bool canonicallyEqual(std::string_view a, std::string_view b)
{
    // Equal bytes are equal texts without normalizing; two different ASCII texts can never become
    // equal under NFC, so ICU is only reached when one side holds non-ASCII bytes.
    if (a == b) {
        return true;
    }
    if (isASCII(a) && isASCII(b)) {
        return false;
    }
    return normalizedNFC(a) == normalizedNFC(b);
}

bool canonicallyEqualOptional(const std::optional<std::string>& a, const std::optional<std::string>& b)
{
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || canonicallyEqual(*a, *b);
}

bool canonicallyEqualLists(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    // The four-iterator std::equal also requires equal lengths, so lists of different length
    // differ.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](const std::string& x, const std::string& y) { return canonicallyEqual(x, y); });
}

bool canonicallyEqualLists(
    const std::optional<std::vector<std::string>>& a, const std::optional<std::vector<std::string>>& b)
{
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || canonicallyEqualLists(*a, *b);
}

bool isWhitespace(char32_t c) noexcept
{
    // Tab is added by hand because its category is Cc, not Zs; e.g. U+00A0, the no-break space, is
    // Zs and counts as white space.
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isLineBreak(char32_t c) noexcept
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::string_view trimmedView(std::string_view text) noexcept
{
    return trimmedView(text, isWhitespaceOrLineBreak);
}

std::string trimmed(std::string_view text)
{
    return std::string(trimmedView(text));
}

bool isBlank(std::string_view text) noexcept
{
    return trimmedView(text).empty();
}

std::size_t graphemeCount(std::string_view text)
{
    if (text.empty()) {
        return 0;
    }
    if (isASCII(text)) {
        // CR LF is the only ASCII pair that forms one cluster.
        std::size_t count = text.size();
        // Each CR directly before an LF takes one off the byte count; e.g. a, CR, LF, b is 4 bytes
        // and 3 clusters.
        for (std::size_t i = 1; i < text.size(); ++i) {
            if (text[i - 1] == '\r' && text[i] == '\n') {
                --count;
            }
        }
        return count;
    }
    const auto source
        = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    auto& iterator = characterIterator();
    iterator.setText(source);
    std::size_t count = 0;
    iterator.first();
    // Each boundary after the first ends one cluster, so counting next() calls until DONE gives
    // the count.
    while (iterator.next() != icu::BreakIterator::DONE) {
        ++count;
    }
    return count;
}

std::vector<std::string> graphemeClusters(std::string_view text)
{
    const auto source
        = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    auto& iterator = characterIterator();
    iterator.setText(source);
    std::vector<std::string> clusters;
    std::int32_t start = iterator.first();
    // Consecutive boundaries enclose each cluster, which is appended as UTF-8 into a new element;
    // an empty text yields no clusters.
    for (std::int32_t end = iterator.next(); end != icu::BreakIterator::DONE; start = end, end = iterator.next()) {
        source.tempSubStringBetween(start, end).toUTF8String(clusters.emplace_back());
    }
    return clusters;
}

std::string graphemePrefix(std::string_view text, std::size_t count)
{
    // No cluster is shorter than one scalar, nor a scalar than one byte: a short text is
    // all of its own prefix.
    if (text.size() <= count || (text.size() / 4 <= count && scalarCount(text) <= count)) {
        return std::string(text);
    }
    // The break iterator reads the UTF-8 text in place and only as far as it needs, so a
    // long text is never converted whole.
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    const std::unique_ptr<UText, decltype(&utext_close)> closer(utext, &utext_close);
    auto& iterator = characterIterator();
    iterator.setText(utext, status);
    // A failure to open or attach the UTF-8 text leaves nothing to iterate, so the process stops.
    if (U_FAILURE(status)) {
        std::abort();
    }
    std::int32_t end = iterator.first();
    // Advances at most count boundaries; DONE before that means the text has fewer clusters, and
    // end stays at the last boundary, the text's end.
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t next = iterator.next();
        if (next == icu::BreakIterator::DONE) {
            break;
        }
        end = next;
    }
    // Native indexes of a UTF-8 UText are byte offsets.
    return std::string(text.substr(0, static_cast<std::size_t>(end)));
}

std::size_t scalarCount(std::string_view text) noexcept
{
    std::size_t count = 0;
    for (unsigned char c : text) {
        // Counts every byte that is not a continuation byte (10xxxxxx); e.g. é, bytes C3 A9,
        // counts as 1.
        if ((c & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

std::string lowercased(std::string_view text)
{
    // Only A to Z change, which matches root lower-casing for ASCII without going through UTF-16.
    if (isASCII(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return out;
    }
    auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // The root locale makes the result independent of the user's locale settings.
    source.toLower(icu::Locale::getRoot());
    std::string out;
    source.toUTF8String(out);
    return out;
}

} // namespace tovrin
