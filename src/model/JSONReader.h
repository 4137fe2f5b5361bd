#pragma once

#include "model/JSONValue.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tovrin {

// A record that could not be decoded: a required key absent or null, a value of the
// wrong JSON type, or a value that breaks the record's own rule.
class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the members of one JSON object under the records' decoding discipline:
// - required: absent or null fails, wrong type fails;
// - optional: absent or null gives none, wrong type fails;
// - unknown keys are ignored.
// Integers accept JSON integers and whole numbers within 64 signed bits; doubles accept
// integers and numbers; booleans only true/false; strings only strings.
// Every failure throws DecodingError naming the key.
class JSONReader {
public:
    // Throws DecodingError when the value is not an object.
    explicit JSONReader(const JSONValue& value, std::string_view context = "record");

    const JSONValue::Object& object() const noexcept { return *object_; }

    // The member when present and not null; nullptr otherwise.
    const JSONValue* present(std::string_view key) const noexcept;
    // True when the key exists, even with null.
    bool contains(std::string_view key) const noexcept;
    // The member when the key exists, null included; nullptr when it is absent.
    const JSONValue* member(std::string_view key) const noexcept;
    // A member whose null is a value of its own: only absence fails.
    const JSONValue& requiredMember(std::string_view key) const;

    std::string requiredString(std::string_view key) const;
    std::int64_t requiredInt(std::string_view key) const;
    double requiredDouble(std::string_view key) const;
    bool requiredBool(std::string_view key) const;
    const JSONValue::Object& requiredObject(std::string_view key) const;
    const JSONValue::Array& requiredArray(std::string_view key) const;
    // Any JSON value but null.
    const JSONValue& requiredValue(std::string_view key) const;

    std::optional<std::string> optionalString(std::string_view key) const;
    std::optional<std::int64_t> optionalInt(std::string_view key) const;
    std::optional<double> optionalDouble(std::string_view key) const;
    std::optional<bool> optionalBool(std::string_view key) const;
    const JSONValue::Object* optionalObject(std::string_view key) const;
    const JSONValue::Array* optionalArray(std::string_view key) const;
    // The member when present and not null, of any type.
    std::optional<JSONValue> optionalValue(std::string_view key) const;

    [[noreturn]] void fail(std::string_view key, std::string_view problem) const;

private:
    const JSONValue::Object* object_;
    std::string context_;
};

// Single values under the same rules, for list elements and nested values.
std::optional<std::int64_t> readInt(const JSONValue& value) noexcept;
std::optional<double> readDouble(const JSONValue& value) noexcept;

// Runs a throwing decoder and turns DecodingError into none.
template <typename Decoder>
auto decodeOrNone(Decoder&& decoder) -> std::optional<decltype(decoder())>
{
    try {
        return decoder();
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

} // namespace tovrin
