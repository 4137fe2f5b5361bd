/*
 * Derives what a text capture sends: a one-line title, a markdown document headed by a timestamped
 * source line, a validation message and the JSON body. Every value is recomputed from the struct's
 * fields on each call. body() calls title() and markdown(), and markdown() calls sourceLabel(),
 * which formats capturedAt in timeZone.
 */
#include "capture/KVTTextCapture.h"

#include "model/Unicode.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <chrono>
#include <memory>

namespace tovrin {

namespace {

// These limits count Unicode scalars, not bytes: a three-byte Chinese character counts once.
constexpr std::size_t titleScalarLimit = 180;
constexpr std::size_t textScalarLimit = 10'000;

bool isBlankOrTab(char c) noexcept
{
    return c == ' ' || c == '\t';
}
bool isCROrLF(char c) noexcept
{
    return c == '\r' || c == '\n';
}

// Every run of CR/LF, with the spaces and tabs on both sides of it, becomes one space.
std::string foldLineBreaks(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    std::size_t i = 0;
    // Each step does one of three things: it folds a break together with the blanks around it,
    // copies a run of blanks that no break follows, or copies one other byte. For example, "a \r\n
    // b" gives "a b", while "a  b" stays as it is.
    while (i < text.size()) {
        std::size_t j = i;
        while (j < text.size() && isBlankOrTab(text[j])) {
            ++j;
        }
        if (j < text.size() && isCROrLF(text[j])) {
            while (j < text.size() && isCROrLF(text[j])) {
                ++j;
            }
            while (j < text.size() && isBlankOrTab(text[j])) {
                ++j;
            }
            result += ' ';
            i = j;
        } else if (j > i) {
            result.append(text.substr(i, j - i));
            i = j;
        } else {
            result += text[i];
            ++i;
        }
    }
    return result;
}

// The first `count` scalars of valid UTF-8 (all of it when it is shorter).
std::string_view scalarPrefix(std::string_view text, std::size_t count) noexcept
{
    std::size_t offset = 0;
    // Stops after `count` decodes or at the end of the text; the prefix ends where the last decode
    // left offset.
    for (std::size_t n = 0; n < count && offset < text.size(); ++n) {
        decodeUTF8(text, offset);
    }
    return text.substr(0, offset);
}

bool isASCIIPunctuation(unsigned char c) noexcept
{
    // These ranges cover every printable ASCII character except letters, digits and space.
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// More than `limit` scalars; counts no further than one past the limit.
bool hasMoreScalarsThan(std::string_view text, std::size_t limit) noexcept
{
    std::size_t count = 0;
    for (const char c : text) {
        // Every byte that does not continue a sequence starts a scalar.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++count > limit) {
            return true;
        }
    }
    return false;
}

std::string toUTF8(const icu::UnicodeString& text)
{
    std::string result;
    text.toUTF8String(result);
    return result;
}

} // namespace

std::string KVTTextCapture::systemTimeZone()
{
    // detectHostTimeZone hands over a new zone, owned here; with no zone, or with an empty
    // identifier, the answer is "UTC".
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (zone) {
        zone->getID(id);
    }
    return id.isEmpty() ? std::string("UTC") : toUTF8(id);
}

std::string KVTTextCapture::title() const
{
    const std::string folded = foldLineBreaks(trimmedView(text));
    // The second trim drops a blank left at the cut, such as a folded line break that landed at
    // scalar 180.
    return trimmed(scalarPrefix(folded, titleScalarLimit));
}

std::string KVTTextCapture::sourceLabel() const
{
    std::string label = "来自鼠标划圈取词 · ";
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale("en_US_POSIX");
    icu::SimpleDateFormat format(icu::UnicodeString("yyyy-MM-dd HH:mm:ss", -1, US_INV), locale, status);
    auto* calendar = new icu::GregorianCalendar(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)), locale, status);
    // The format takes ownership of the calendar.
    format.adoptCalendar(calendar);
    // On any failure, the label is returned without a time.
    if (U_FAILURE(status)) {
        return label;
    }
    // ICU takes a double count of milliseconds since the epoch; for example, 1.5 s after the epoch
    // becomes 1500.
    const auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(capturedAt.time_since_epoch()).count();
    icu::UnicodeString written;
    format.format(static_cast<UDate>(milliseconds), written);
    return label + toUTF8(written);
}

std::string KVTTextCapture::markdown() const
{
    std::string escaped;
    escaped.reserve(text.size() + text.size() / 8);
    // ASCII bytes never occur inside a multi-byte UTF-8 sequence, so walking bytes walks
    // the ASCII scalars exactly.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A CRLF pair and a lone CR both become one LF.
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            escaped += '\n';
            continue;
        }
        // For example, "a*b" becomes "a\*b".
        if (isASCIIPunctuation(static_cast<unsigned char>(c))) {
            escaped += '\\';
        }
        escaped += c;
    }
    return "> [" + sourceLabel() + "](zv-color:#636e72)\n\n" + escaped;
}

std::optional<std::string> KVTTextCapture::validationMessage() const
{
    // Length is checked first, then the title, then the bytes, so oversized text reports the
    // length message whatever else is wrong.
    if (hasMoreScalarsThan(text, textScalarLimit)) {
        return "选中文字不能超过 10,000 字符，请缩小选区后重新收集。";
    }
    if (title().empty()) {
        return "没有可收集的文字，请重新选择。";
    }
    // Bytes that are no UTF-8 text cannot be sent as JSON either.
    if (text.find('\0') != std::string::npos || !isValidUTF8(text)) {
        return "选区包含不支持的字符，请重新选择。";
    }
    return std::nullopt;
}

JSONValue KVTTextCapture::body() const
{
    // The same id goes out on every call, so a repeated submission carries the same idempotency
    // key.
    return JSONValue(JSONValue::Object{
        {"idempotency_key", id},
        {"title", title()},
        {"b_format", "markdown_v1"},
        {"b_document", markdown()},
    });
}

} // namespace tovrin
