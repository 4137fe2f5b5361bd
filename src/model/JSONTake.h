#pragma once

#include "model/JSONReader.h"
#include "model/JSONValue.h"

#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

// Decoding that takes the texts and values out of a parsed tree instead of copying them. The
// reader reads the tree through a const view; the tree itself belongs to the decoder, which
// leaves it valid but unspecified. Each rule is the reader's own: a member that breaks it is
// handed to the reader, which throws its own DecodingError.

// The member itself, moved out of a tree that the decoder owns.
inline JSONValue takeValue(const JSONValue& member)
{
    return std::move(const_cast<JSONValue&>(member));
}

// A required text member, moved out.
inline std::string takeRequiredString(const JSONReader& reader, std::string_view key)
{
    const JSONValue* member = reader.present(key);
    if (member == nullptr || member->asString() == nullptr) {
        return reader.requiredString(key);
    }
    return std::move(*const_cast<std::string*>(member->asString()));
}

// An optional text member (absent or null gives none), moved out.
inline std::optional<std::string> takeOptionalString(const JSONReader& reader, std::string_view key)
{
    const JSONValue* member = reader.present(key);
    if (member == nullptr) {
        return std::nullopt;
    }
    if (member->asString() == nullptr) {
        return reader.optionalString(key);
    }
    return std::move(*const_cast<std::string*>(member->asString()));
}

} // namespace tovrin
