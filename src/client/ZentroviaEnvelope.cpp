/*
 * Decodes the service's JSON envelopes, lenient about presence but strict about type. A member
 * that is absent or null counts as missing, while a present member of the wrong type makes the
 * whole decode fail. The failure envelope reuses the head decode and keeps code, error_code and
 * data as raw JSON, leaving machineCode to pick the first candidate that gives text. Also builds
 * the two fallback failure texts around a status number.
 */
#include "client/ZentroviaEnvelope.h"

#include "model/JSONReader.h"

namespace tovrin {

namespace {

// JSON null is treated exactly like absence, so "ok": null leaves ok unset rather than failing.
const JSONValue* member(const JSONValue::Object& object, std::string_view key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->second.isNull()) {
        return nullptr;
    }
    return &it->second;
}

} // namespace

std::optional<ZentroviaEnvelopeHead> ZentroviaEnvelopeHead::decode(const JSONValue& body)
{
    const auto* object = body.asObject();
    if (!object) {
        return std::nullopt;
    }
    ZentroviaEnvelopeHead head;
    if (const auto* ok = member(*object, "ok")) {
        // A non-boolean such as "ok": "true" gives none here, and the whole envelope then fails to
        // decode.
        head.ok = ok->asBool();
        if (!head.ok) {
            return std::nullopt;
        }
    }
    if (const auto* status = member(*object, "status")) {
        head.status = readInt(*status);
        if (!head.status) {
            return std::nullopt;
        }
    }
    // The same rule holds for both text members: a present value that is not a string makes the
    // decode fail.
    for (auto [key, field] : {std::pair{"message", &head.message}, std::pair{"msg", &head.msg}}) {
        if (const auto* value = member(*object, key)) {
            const auto* text = value->asString();
            if (!text) {
                return std::nullopt;
            }
            *field = *text;
        }
    }
    return head;
}

bool ZentroviaEnvelopeHead::reportsFailure() const noexcept
{
    // An absent ok is not a failure. For example, a status of 404 alone reports failure, and an
    // envelope with neither member does not.
    return ok == false || (status && (*status < 200 || *status > 299));
}

std::optional<ZentroviaErrorEnvelope> ZentroviaErrorEnvelope::decode(const JSONValue& body)
{
    auto head = ZentroviaEnvelopeHead::decode(body);
    if (!head) {
        return std::nullopt;
    }
    ZentroviaErrorEnvelope envelope{*head, {}, {}, {}};
    // Safe to dereference because the head decode succeeds only for objects.
    const auto& object = *body.asObject();
    if (const auto* code = member(object, "code")) {
        envelope.code = *code;
    }
    if (const auto* errorCode = member(object, "error_code")) {
        envelope.errorCode = *errorCode;
    }
    if (const auto* data = member(object, "data")) {
        envelope.data = *data;
    }
    return envelope;
}

std::optional<std::string> ZentroviaErrorEnvelope::machineCode() const
{
    if (code) {
        // When code gives no text, error_code is tried, and after it the members of data in the
        // listed order.
        if (auto text = code->stringValue()) {
            return text;
        }
    }
    if (errorCode) {
        if (auto text = errorCode->stringValue()) {
            return text;
        }
    }
    if (data && data->asObject()) {
        for (const char* key : {"code", "error_code", "reason_code"}) {
            if (const auto* value = data->find(key)) {
                if (auto text = value->stringValue()) {
                    return text;
                }
            }
        }
    }
    return std::nullopt;
}

// For example, a status of 200 yields the text with "状态 200".
std::string fallbackMessageWithState(std::int64_t status)
{
    return "Zentrovia 请求失败（状态 " + std::to_string(status) + "）。";
}

std::string fallbackMessageWithHTTP(std::int64_t status)
{
    return "Zentrovia 请求失败（HTTP " + std::to_string(status) + "）。";
}

} // namespace tovrin
