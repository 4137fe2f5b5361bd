/*
 * Decodes the members of one JSON object by key, with type checks and error messages that name the
 * key. The constructor keeps only a pointer to the object inside the given value, so that value
 * must outlive the reader. `present` treats a null member as absent, and every optional accessor
 * builds on it. Each required accessor calls its optional twin and fails with "missing" only when
 * that twin gives none, so a wrong type fails inside the optional call with that call's own
 * message.
 */
#include "model/JSONReader.h"

namespace tovrin {

// A JSON integer is returned as it is. A number is returned only when it is whole and within 64
// signed bits, so 5.0 gives 5 while 5.5 and 1e19 give none.
std::optional<std::int64_t> readInt(const JSONValue& value) noexcept
{
    if (auto integer = value.asInteger()) {
        return integer;
    }
    if (auto number = value.asNumber()) {
        return exactInt64(*number);
    }
    return std::nullopt;
}

// An integer is widened to double, which can lose precision for magnitudes above 2^53.
std::optional<double> readDouble(const JSONValue& value) noexcept
{
    if (auto number = value.asNumber()) {
        return number;
    }
    if (auto integer = value.asInteger()) {
        return static_cast<double>(*integer);
    }
    return std::nullopt;
}

JSONReader::JSONReader(const JSONValue& value, std::string_view context)
    : object_(value.asObject())
    , context_(context)
{
    if (object_ == nullptr) {
        throw DecodingError(context_ + ": expected a JSON object");
    }
}

// The message joins context, key and problem; with the default context a wrong-typed "count" gives
// "record.count: expected a number".
void JSONReader::fail(std::string_view key, std::string_view problem) const
{
    throw DecodingError(context_ + "." + std::string(key) + ": " + std::string(problem));
}

const JSONValue* JSONReader::present(std::string_view key) const noexcept
{
    const auto it = object_->find(key);
    if (it == object_->end() || it->second.isNull()) {
        return nullptr;
    }
    return &it->second;
}

bool JSONReader::contains(std::string_view key) const noexcept
{
    return object_->find(key) != object_->end();
}

const JSONValue* JSONReader::member(std::string_view key) const noexcept
{
    const auto it = object_->find(key);
    return it == object_->end() ? nullptr : &it->second;
}

const JSONValue& JSONReader::requiredMember(std::string_view key) const
{
    // Uses member, not present, so a key holding null is returned as the null value instead of
    // failing.
    const JSONValue* value = member(key);
    if (value == nullptr) {
        fail(key, "missing");
    }
    return *value;
}

const JSONValue& JSONReader::requiredValue(std::string_view key) const
{
    // Uses present, so a null member fails as "missing" just like an absent key.
    const JSONValue* value = present(key);
    if (value == nullptr) {
        fail(key, "missing");
    }
    return *value;
}

std::string JSONReader::requiredString(std::string_view key) const
{
    // A member of the wrong type has already thrown inside optionalString, so reaching fail means
    // the key is absent or null.
    if (auto value = optionalString(key)) {
        return std::move(*value);
    }
    fail(key, "missing");
}

std::int64_t JSONReader::requiredInt(std::string_view key) const
{
    if (auto value = optionalInt(key)) {
        return *value;
    }
    fail(key, "missing");
}

double JSONReader::requiredDouble(std::string_view key) const
{
    if (auto value = optionalDouble(key)) {
        return *value;
    }
    fail(key, "missing");
}

bool JSONReader::requiredBool(std::string_view key) const
{
    if (auto value = optionalBool(key)) {
        return *value;
    }
    fail(key, "missing");
}

const JSONValue::Object& JSONReader::requiredObject(std::string_view key) const
{
    if (const auto* value = optionalObject(key)) {
        return *value;
    }
    fail(key, "missing");
}

const JSONValue::Array& JSONReader::requiredArray(std::string_view key) const
{
    if (const auto* value = optionalArray(key)) {
        return *value;
    }
    fail(key, "missing");
}

std::optional<std::string> JSONReader::optionalString(std::string_view key) const
{
    const JSONValue* value = present(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (const auto* text = value->asString()) {
        return *text;
    }
    fail(key, "expected a string");
}

std::optional<std::int64_t> JSONReader::optionalInt(std::string_view key) const
{
    const JSONValue* value = present(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    // readInt applies the integer rule, so 2.0 passes while 2.5 fails here instead of being
    // truncated.
    if (auto integer = readInt(*value)) {
        return integer;
    }
    fail(key, "expected a 64-bit integer");
}

std::optional<double> JSONReader::optionalDouble(std::string_view key) const
{
    const JSONValue* value = present(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (auto number = readDouble(*value)) {
        return number;
    }
    fail(key, "expected a number");
}

std::optional<bool> JSONReader::optionalBool(std::string_view key) const
{
    const JSONValue* value = present(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (auto flag = value->asBool()) {
        return flag;
    }
    fail(key, "expected a boolean");
}

const JSONValue::Object* JSONReader::optionalObject(std::string_view key) const
{
    const JSONValue* value = present(key);
    if (value == nullptr) {
        return nullptr;
    }
    if (const auto* object = value->asObject()) {
        return object;
    }
    fail(key, "expected an object");
}

const JSONValue::Array* JSONReader::optionalArray(std::string_view key) const
{
    const JSONValue* value = present(key);
    if (value == nullptr) {
        return nullptr;
    }
    if (const auto* array = value->asArray()) {
        return array;
    }
    fail(key, "expected an array");
}

// Returns a copy of the member and leaves the reader's object unchanged.
std::optional<JSONValue> JSONReader::optionalValue(std::string_view key) const
{
    if (const JSONValue* value = present(key)) {
        return *value;
    }
    return std::nullopt;
}

} // namespace tovrin
