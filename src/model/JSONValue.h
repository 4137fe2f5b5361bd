#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace tovrin {

// A JSON text that could not be read.
class JSONParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The general JSON tree: object, array, string, integer, number, bool or null.
// Integers are 64-bit signed; a whole number outside that range is a `number`.
class JSONValue {
public:
    using Object = std::map<std::string, JSONValue, std::less<>>;
    using Array = std::vector<JSONValue>;

    enum class Kind { object, array, string, integer, number, boolean, null };

    // Nesting deeper than this is refused by `parse`, so that reading, comparing and
    // destroying a parsed tree never exhausts the stack.
    static constexpr int maxParseDepth = 512;

    JSONValue() noexcept = default;
    JSONValue(std::nullptr_t) noexcept { }
    JSONValue(Object value)
        : storage_(std::move(value))
    { }
    JSONValue(Array value)
        : storage_(std::move(value))
    { }
    JSONValue(std::string value)
        : storage_(std::move(value))
    { }
    JSONValue(std::string_view value)
        : storage_(std::string(value))
    { }
    JSONValue(const char* value)
        : storage_(std::string(value))
    { }
    JSONValue(bool value) noexcept
        : storage_(value)
    { }
    JSONValue(double value) noexcept
        : storage_(value)
    { }
    template <typename T>
    requires(
        std::is_integral_v<
            T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> && (std::is_signed_v<T> || sizeof(T) < sizeof(std::int64_t)))
        JSONValue(T value)
    noexcept
        : storage_(static_cast<std::int64_t>(value))
    { }

    static JSONValue number(double value) { return JSONValue(value); }
    static JSONValue integer(std::int64_t value) { return JSONValue(value); }

    Kind kind() const noexcept { return static_cast<Kind>(storage_.index()); }
    bool isNull() const noexcept { return kind() == Kind::null; }

    // Direct access to one case; nullptr / none for every other case.
    const Object* asObject() const noexcept { return std::get_if<Object>(&storage_); }
    Object* asObject() noexcept { return std::get_if<Object>(&storage_); }
    const Array* asArray() const noexcept { return std::get_if<Array>(&storage_); }
    Array* asArray() noexcept { return std::get_if<Array>(&storage_); }
    const std::string* asString() const noexcept { return std::get_if<std::string>(&storage_); }
    std::optional<std::int64_t> asInteger() const noexcept;
    std::optional<double> asNumber() const noexcept;
    std::optional<bool> asBool() const noexcept;

    // The value as text: strings unchanged, integers and numbers in decimal, booleans as
    // "true"/"false"; none for objects, arrays and null.
    std::optional<std::string> stringValue() const;
    // The members of an object; nullptr for every other case.
    const Object* objectValue() const noexcept { return asObject(); }
    // The value as a 64-bit integer: integers, whole numbers in range, strict decimal texts.
    std::optional<std::int64_t> intValue() const noexcept;

    // Member of an object, or nullptr when this is no object or has no such key.
    const JSONValue* find(std::string_view key) const noexcept;

    // Structural equality: same case and equal payloads, texts compared as canonically
    // equivalent Unicode strings, object members in any order.
    friend bool operator==(const JSONValue& lhs, const JSONValue& rhs);

    // Reads one JSON text. Throws JSONParseError for invalid JSON, invalid UTF-8, trailing
    // content or nesting deeper than `maxParseDepth`.
    static JSONValue parse(std::string_view text);
    static std::optional<JSONValue> tryParse(std::string_view text) noexcept;

    // Compact JSON text.
    std::string dump() const;
    // Pretty-printed JSON text with sorted keys, as the client's files are written.
    std::string dumpPretty() const;

private:
    std::variant<Object, Array, std::string, std::int64_t, double, bool, std::nullptr_t> storage_{nullptr};
};

// Text of a double as the read accessors give it: whole values in the 64-bit range as
// integers, others as the shortest text that reads back as the same double.
std::string formatDouble(double value);

// Strict base-10 integer: one optional sign, ASCII digits only, within 64 signed bits.
std::optional<std::int64_t> parseStrictInt64(std::string_view text) noexcept;

// The double as a 64-bit integer when it is whole and within [-2^63, 2^63).
std::optional<std::int64_t> exactInt64(double value) noexcept;

} // namespace tovrin
