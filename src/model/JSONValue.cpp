/*
 * Reads JSON text into JSONValue trees, writes trees back out as text, and converts between
 * numbers and texts. Parsing feeds the JSON library's event reader into TreeBuilder, which
 * assembles containers on an explicit stack and enforces the depth limit, so no library tree is
 * built. Writing goes through TextWriter, which walks the tree recursively in the library's dump
 * format and hands only text that is not strict UTF-8 back to the library. exactInt64,
 * parseStrictInt64 and formatDouble hold the number rules that the accessors, intValue and
 * stringValue use.
 */
#include "model/JSONValue.h"

#include "model/Unicode.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace tovrin {

namespace {

// 2^63 as an exact double, the first value past the int64 range; exactInt64 uses it as a bound.
constexpr double twoTo63 = 9223372036854775808.0;

// Builds a JSONValue directly from the reader's events, without an intermediate tree.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return put(JSONValue()); }
    bool boolean(bool value) override { return put(JSONValue(value)); }
    bool number_integer(number_integer_t value) override { return put(JSONValue(static_cast<std::int64_t>(value))); }
    // Unsigned values above the int64 maximum cannot be integers, so a literal such as
    // 10000000000000000000 is stored as a number.
    bool number_unsigned(number_unsigned_t value) override
    {
        if (value <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
            return put(JSONValue(static_cast<std::int64_t>(value)));
        }
        return put(JSONValue::number(static_cast<double>(value)));
    }
    bool number_float(number_float_t value, const string_t&) override
    {
        // Returning false stops the library's reader, so a non-finite value makes the whole parse
        // fail with this message.
        if (!std::isfinite(value)) {
            error_ = "number out of range";
            return false;
        }
        return put(JSONValue::number(value));
    }
    bool string(string_t& value) override { return put(JSONValue(std::move(value))); }
    bool binary(binary_t&) override
    {
        error_ = "binary values are not JSON";
        return false;
    }
    bool start_object(std::size_t) override { return open(JSONValue(JSONValue::Object{})); }
    // Each open container has one slot in keys_, and the key waits there until its member's value
    // arrives in put.
    bool key(string_t& value) override
    {
        keys_.back() = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JSONValue(JSONValue::Array{})); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override
    {
        error_ = ex.what();
        return false;
    }

    JSONValue takeResult() { return std::move(result_); }
    const std::string& error() const { return error_; }

private:
    bool open(JSONValue container)
    {
        // stack_ holds the containers not yet closed, so its size is the current depth; with
        // maxParseDepth at 512, the 513th nested bracket or brace fails.
        if (static_cast<int>(stack_.size()) >= JSONValue::maxParseDepth) {
            error_ = "nesting too deep";
            return false;
        }
        stack_.push_back(std::move(container));
        keys_.emplace_back();
        return true;
    }

    bool close()
    {
        // The finished container is popped before put, so put attaches it to its enclosing
        // container, or makes it the result when it was the outermost one.
        JSONValue done = std::move(stack_.back());
        stack_.pop_back();
        keys_.pop_back();
        return put(std::move(done));
    }

    bool put(JSONValue value)
    {
        // With no open container the value is the whole document. Otherwise it goes into the
        // innermost container: under the waiting key for an object, or appended for an array.
        if (stack_.empty()) {
            result_ = std::move(value);
            return true;
        }
        JSONValue& parent = stack_.back();
        if (auto* object = parent.asObject()) {
            // A repeated key keeps its last value.
            (*object)[std::move(keys_.back())] = std::move(value);
        } else {
            parent.asArray()->push_back(std::move(value));
        }
        return true;
    }

    std::vector<JSONValue> stack_;
    // Runs parallel to stack_, with one pending key per open container; the slot stays empty for
    // arrays.
    std::vector<std::string> keys_;
    JSONValue result_;
    std::string error_;
};

// Whether the bytes are UTF-8 as the JSON library's writer reads it (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF).
bool isStrictUTF8(std::string_view text) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The lead byte fixes the sequence length and the allowed range of the second byte; every
        // later byte must be a continuation byte in 0x80..0xBF.
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // 0xC0 and 0xC1 are left out because they only start overlong two-byte forms; leads from
        // 0xF5 up and stray continuation bytes fall to the else branch.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // After 0xE0 the second byte must be at least 0xA0, which excludes overlong forms;
            // after 0xED it must be at most 0x9F, which excludes the surrogates U+D800..U+DFFF.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // After 0xF0 the second byte must be at least 0x90, which excludes overlong forms;
            // after 0xF4 it must be at most 0x8F, which keeps code points at or below U+10FFFF.
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // The size check comes first, so a sequence cut off by the end of the text fails before
        // any byte past the end is read.
        if (size - i < length || bytes[i + 1] < low || bytes[i + 1] > high) {
            return false;
        }
        for (std::size_t k = 2; k < length; ++k) {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// Writes JSON text straight from the tree, byte for byte as the JSON library writes it
// (`dump(indent, ' ', false, replace)`): keys in the map's order (sorted), "\"key\": " and
// one member or element per line when pretty, control characters escaped as "\u00xx",
// other text as it is, numbers in the library's shortest round-trip form.
class TextWriter {
public:
    TextWriter(std::string& out, bool pretty)
        : out_(out)
        , pretty_(pretty)
    { }

    // indent is the column of the enclosing bracket and matters only for pretty output; containers
    // recurse with indent + step.
    void write(const JSONValue& value, std::size_t indent)
    {
        switch (value.kind()) {
        case JSONValue::Kind::object:
            writeObject(*value.asObject(), indent);
            return;
        case JSONValue::Kind::array:
            writeArray(*value.asArray(), indent);
            return;
        case JSONValue::Kind::string:
            writeString(*value.asString());
            return;
        case JSONValue::Kind::integer: {
            char buffer[24];
            const auto result = std::to_chars(buffer, buffer + sizeof buffer, *value.asInteger());
            out_.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
            return;
        }
        case JSONValue::Kind::number: {
            const double number = *value.asNumber();
            // Non-finite numbers cannot come from parse but can be constructed. They are written
            // as null, as the library's dump writes them.
            if (!std::isfinite(number)) {
                out_.append("null");
                return;
            }
            std::array<char, 64> buffer{};
            // Uses the library's own shortest round-trip formatter, so numbers match its dump
            // exactly.
            const char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
            out_.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
            return;
        }
        case JSONValue::Kind::boolean:
            out_.append(*value.asBool() ? "true" : "false");
            return;
        case JSONValue::Kind::null:
            out_.append("null");
            return;
        }
    }

private:
    static constexpr std::size_t step = 2;

    void newLine(std::size_t indent)
    {
        out_.push_back('\n');
        out_.append(indent, ' ');
    }

    void writeObject(const JSONValue::Object& object, std::size_t indent)
    {
        if (object.empty()) {
            out_.append("{}");
            return;
        }
        out_.push_back('{');
        bool first = true;
        for (const auto& [key, member] : object) {
            if (!first) {
                out_.push_back(',');
            }
            first = false;
            if (pretty_) {
                newLine(indent + step);
            }
            writeString(key);
            out_.append(pretty_ ? ": " : ":");
            write(member, indent + step);
        }
        if (pretty_) {
            newLine(indent);
        }
        out_.push_back('}');
    }

    void writeArray(const JSONValue::Array& array, std::size_t indent)
    {
        if (array.empty()) {
            out_.append("[]");
            return;
        }
        out_.push_back('[');
        bool first = true;
        for (const auto& element : array) {
            if (!first) {
                out_.push_back(',');
            }
            first = false;
            if (pretty_) {
                newLine(indent + step);
            }
            write(element, indent + step);
        }
        if (pretty_) {
            newLine(indent);
        }
        out_.push_back(']');
    }

    void writeString(const std::string& text)
    {
        if (!isStrictUTF8(text)) {
            // Invalid UTF-8 is rare (parsed texts never hold it): the library's own writer
            // replaces it, with its own rules on where a broken sequence ends.
            out_.append(nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            return;
        }
        static constexpr char hex[] = "0123456789abcdef";
        out_.push_back('"');
        // plain marks the start of the bytes not yet copied, so each run of unescaped bytes is
        // appended in one call when an escape or the end is reached.
        std::size_t plain = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            // Only control bytes below 0x20, the quote and the backslash are escaped. Bytes of
            // 0x80 and above pass through, so non-ASCII text stays UTF-8.
            if (c >= 0x20 && c != '"' && c != '\\') {
                continue;
            }
            out_.append(text, plain, i - plain);
            plain = i + 1;
            out_.push_back('\\');
            switch (c) {
            case '"':
                out_.push_back('"');
                break;
            case '\\':
                out_.push_back('\\');
                break;
            case '\b':
                out_.push_back('b');
                break;
            case '\t':
                out_.push_back('t');
                break;
            case '\n':
                out_.push_back('n');
                break;
            case '\f':
                out_.push_back('f');
                break;
            case '\r':
                out_.push_back('r');
                break;
            default:
                out_.append("u00");
                out_.push_back(hex[c >> 4]);
                out_.push_back(hex[c & 0xF]);
                break;
            }
        }
        out_.append(text, plain, text.size() - plain);
        out_.push_back('"');
    }

    std::string& out_;
    bool pretty_;
};

std::string dumpWith(const JSONValue& value, bool pretty)
{
    std::string text;
    TextWriter(text, pretty).write(value, 0);
    return text;
}

} // namespace

std::optional<std::int64_t> exactInt64(double value) noexcept
{
    // The range check comes before the cast because converting an out-of-range double to int64 is
    // undefined. -2^63 passes and 2^63 does not, so 9.3e18 and NaN give none while -3.0 gives -3.
    if (!std::isfinite(value) || value != std::trunc(value) || value < -twoTo63 || value >= twoTo63) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

std::optional<std::int64_t> parseStrictInt64(std::string_view text) noexcept
{
    std::string_view digits = text;
    bool negative = false;
    // Accepts one leading + or - and then at least one ASCII digit, with leading zeros allowed, so
    // "+007" gives 7 while "-", "" and "1e3" give none.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    // Accumulate as a negative number so that -2^63 fits.
    std::int64_t result = 0;
    constexpr std::int64_t minimum = std::numeric_limits<std::int64_t>::min();
    for (char c : digits) {
        const int digit = c - '0';
        // This check makes sure result * 10 - digit stays at or above the minimum. For
        // "-9223372036854775808" the last step has result -922337203685477580 and digit 8, which
        // just fits; a final 9 would not.
        if (result < (minimum + digit) / 10) {
            return std::nullopt;
        }
        result = result * 10 - digit;
    }
    if (negative) {
        return result;
    }
    // The minimum has no positive counterpart, so "9223372036854775808" without a minus sign gives
    // none.
    if (result == minimum) {
        return std::nullopt;
    }
    return -result;
}

std::string formatDouble(double value)
{
    // Whole values in the int64 range are written as integers, so 2.0 gives "2" and -0.0 gives
    // "0".
    if (auto whole = exactInt64(value)) {
        return std::to_string(*whole);
    }
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // Shortest round-trip digits, laid out in fixed form for moderate magnitudes and in
    // exponent form ("1e+20", "1.5e-07") for large and tiny ones.
    char buffer[64];
    // Scientific mode without a precision gives the shortest digits that read back as the same
    // double, for example "1.2345e+02" for 123.45.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    (void)ec;
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const bool negative = text.front() == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    const auto ePos = text.find('e');
    std::string digits;
    for (char c : text.substr(0, ePos)) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    int exponent = 0;
    // The '+' is skipped because std::from_chars does not accept a leading plus sign.
    std::from_chars(text.data() + ePos + 1 + (text[ePos + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);

    std::string out = negative ? "-" : "";
    // Exponent form is used below 1e-4 and from 1e16 up, with at least two exponent digits:
    // 1.5e-07 stays "1.5e-07", and 1e20, too large for int64, becomes "1e+20".
    if (exponent < -4 || exponent >= 16) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10) {
            out += '0';
        }
        out += std::to_string(magnitude);
    } else if (exponent < 0) {
        // 0.001234 has digits 1234 and exponent -3, so it becomes "0.", then two zeros, then 1234.
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else {
        // The first exponent + 1 digits form the integer part: 123.45 has digits 12345 and
        // exponent 2, giving "123", ".", "45"; a shorter digit string is padded with zeros.
        const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= integerDigits) {
            out += digits;
            out.append(integerDigits - digits.size(), '0');
        } else {
            out += digits.substr(0, integerDigits);
            out += '.';
            out += digits.substr(integerDigits);
        }
    }
    return out;
}

std::optional<std::int64_t> JSONValue::asInteger() const noexcept
{
    if (const auto* value = std::get_if<std::int64_t>(&storage_)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<double> JSONValue::asNumber() const noexcept
{
    if (const auto* value = std::get_if<double>(&storage_)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<bool> JSONValue::asBool() const noexcept
{
    if (const auto* value = std::get_if<bool>(&storage_)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<std::string> JSONValue::stringValue() const
{
    // Numbers go through formatDouble, so 3.0 gives "3" and 0.5 gives "0.5".
    switch (kind()) {
    case Kind::string:
        return *asString();
    case Kind::integer:
        return std::to_string(*asInteger());
    case Kind::number:
        return formatDouble(*asNumber());
    case Kind::boolean:
        return *asBool() ? "true" : "false";
    case Kind::object:
    case Kind::array:
    case Kind::null:
        break;
    }
    return std::nullopt;
}

std::optional<std::int64_t> JSONValue::intValue() const noexcept
{
    // Unlike readInt, this also accepts strict decimal text: "42" gives 42, while "4.2", the
    // number 4.5 and booleans give none.
    switch (kind()) {
    case Kind::integer:
        return asInteger();
    case Kind::number:
        return exactInt64(*asNumber());
    case Kind::string:
        return parseStrictInt64(*asString());
    case Kind::boolean:
    case Kind::object:
    case Kind::array:
    case Kind::null:
        break;
    }
    return std::nullopt;
}

const JSONValue* JSONValue::find(std::string_view key) const noexcept
{
    const auto* object = asObject();
    if (object == nullptr) {
        return nullptr;
    }
    // The map's transparent comparator lets the lookup use the string_view without building a
    // std::string.
    const auto it = object->find(key);
    return it == object->end() ? nullptr : &it->second;
}

bool operator==(const JSONValue& lhs, const JSONValue& rhs)
{
    // Different kinds are never equal, so the integer 1 and the number 1.0 compare unequal.
    if (lhs.kind() != rhs.kind()) {
        return false;
    }
    switch (lhs.kind()) {
    case JSONValue::Kind::object: {
        const auto& a = *lhs.asObject();
        const auto& b = *rhs.asObject();
        if (a.size() != b.size()) {
            return false;
        }
        // Both maps are sorted by key, so walking them side by side pairs equal keys. Keys are
        // compared byte for byte, unlike string values.
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
            if (ia->first != ib->first || !(ia->second == ib->second)) {
                return false;
            }
        }
        return true;
    }
    case JSONValue::Kind::array:
        // Vector equality calls this operator element by element, so strings nested in arrays are
        // compared canonically too.
        return *lhs.asArray() == *rhs.asArray();
    case JSONValue::Kind::string:
        return canonicallyEqual(*lhs.asString(), *rhs.asString());
    case JSONValue::Kind::integer:
        return *lhs.asInteger() == *rhs.asInteger();
    case JSONValue::Kind::number:
        return *lhs.asNumber() == *rhs.asNumber();
    case JSONValue::Kind::boolean:
        return *lhs.asBool() == *rhs.asBool();
    case JSONValue::Kind::null:
        return true;
    }
    return false;
}

JSONValue JSONValue::parse(std::string_view text)
{
    TreeBuilder builder;
    // Strict mode makes any text after the first value an error, and comments are refused. The
    // builder sees every event, so the depth and number rules apply while parsing.
    const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
        /*strict=*/true, /*ignore_comments=*/false);
    if (!ok) {
        throw JSONParseError(builder.error().empty() ? "invalid JSON" : builder.error());
    }
    return builder.takeResult();
}

std::optional<JSONValue> JSONValue::tryParse(std::string_view text) noexcept
{
    try {
        return parse(text);
    } catch (...) {
        // Any exception, not only JSONParseError, becomes none.
        return std::nullopt;
    }
}

std::string JSONValue::dump() const
{
    return dumpWith(*this, false);
}

std::string JSONValue::dumpPretty() const
{
    return dumpWith(*this, true);
}

} // namespace tovrin
