/*
 * Decodes and encodes the credential answer and picks one credential out of its three optional
 * text keys. Decoding reads each key on its own and keeps the text untrimmed. Encoding writes only
 * the keys that are set. credential() scans the three keys in a fixed order and trims only the
 * text it returns.
 */
#include "model/ZentroviaCredentialResponse.h"

#include "model/JSONReader.h"
#include "model/Unicode.h"

namespace tovrin {

ZentroviaCredentialResponse ZentroviaCredentialResponse::decodeOrThrow(const JSONValue& value)
{
    const JSONReader reader(value, "credential_response");
    ZentroviaCredentialResponse response;
    response.token = reader.optionalString("token");
    response.apiToken = reader.optionalString("api_token");
    response.accessToken = reader.optionalString("access_token");
    return response;
}

std::optional<ZentroviaCredentialResponse> ZentroviaCredentialResponse::decode(const JSONValue& value)
{
    return decodeOrNone([&] { return decodeOrThrow(value); });
}

JSONValue ZentroviaCredentialResponse::encode() const
{
    JSONValue::Object out;
    // An unset field is left out rather than written as null; decoding also reads an absent key as
    // none.
    if (token) {
        out.emplace("token", *token);
    }
    if (apiToken) {
        out.emplace("api_token", *apiToken);
    }
    if (accessToken) {
        out.emplace("access_token", *accessToken);
    }
    return out;
}

std::string ZentroviaCredentialResponse::credential() const
{
    // The pointers fix the scan order as token, apiToken, accessToken. For example, token "  " and
    // apiToken " abc" give "abc", because the blank token is skipped.
    for (const auto* candidate : {&token, &apiToken, &accessToken}) {
        if (!candidate->has_value()) {
            continue;
        }
        const auto text = trimmedView(**candidate);
        if (!text.empty()) {
            return std::string(text);
        }
    }
    return {};
}

bool operator==(const ZentroviaCredentialResponse& lhs, const ZentroviaCredentialResponse& rhs)
{
    return canonicallyEqualOptional(lhs.token, rhs.token) && canonicallyEqualOptional(lhs.apiToken, rhs.apiToken)
        && canonicallyEqualOptional(lhs.accessToken, rhs.accessToken);
}

} // namespace tovrin
