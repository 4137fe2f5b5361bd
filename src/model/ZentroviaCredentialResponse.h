#pragma once

#include "model/JSONValue.h"

#include <optional>
#include <string>

namespace tovrin {

// The answer of the anonymous-session call and of the login callback: the credential as
// the service confirms it, under one of three alternative keys.
struct ZentroviaCredentialResponse {
    std::optional<std::string> token;
    std::optional<std::string> apiToken;
    std::optional<std::string> accessToken;

    // Each key optional (absent or null gives none); a present non-string fails the answer.
    // Texts are kept exactly as sent.
    static ZentroviaCredentialResponse decodeOrThrow(const JSONValue& value);
    static std::optional<ZentroviaCredentialResponse> decode(const JSONValue& value);
    JSONValue encode() const;

    // The first of token, apiToken, accessToken that is not blank, trimmed of white space
    // and line breaks; the empty text when there is none.
    std::string credential() const;

    friend bool operator==(const ZentroviaCredentialResponse& lhs, const ZentroviaCredentialResponse& rhs);
};

} // namespace tovrin
