#pragma once

#include "model/JSONValue.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tovrin {

// The members shared by the service's success and failure envelopes. Every member is
// optional (absent and null give none); "ok" must be a boolean, "status" an integer,
// "message" and "msg" strings, else the envelope does not decode.
struct ZentroviaEnvelopeHead {
    std::optional<bool> ok;
    std::optional<std::int64_t> status;
    std::optional<std::string> message;
    std::optional<std::string> msg;

    static std::optional<ZentroviaEnvelopeHead> decode(const JSONValue& body);

    // "ok" false, or a "status" outside 200 to 299.
    bool reportsFailure() const noexcept;
    // "status" when present, else the HTTP status.
    std::int64_t failureStatus(std::int64_t httpStatus) const noexcept { return status.value_or(httpStatus); }
    // "message", else "msg".
    std::optional<std::string> text() const { return message ? message : msg; }
};

// The failure envelope: the head plus the machine code and the details.
struct ZentroviaErrorEnvelope {
    ZentroviaEnvelopeHead head;
    std::optional<JSONValue> code;
    std::optional<JSONValue> errorCode;
    std::optional<JSONValue> data;

    static std::optional<ZentroviaErrorEnvelope> decode(const JSONValue& body);

    // The text of "code", else of "error_code", else of the "code", "error_code" or
    // "reason_code" member of an object "data".
    std::optional<std::string> machineCode() const;
};

// The fallback failure texts: "… （状态 s）。" for 2xx answers, "… （HTTP s）。" for others.
std::string fallbackMessageWithState(std::int64_t status);
std::string fallbackMessageWithHTTP(std::int64_t status);

} // namespace tovrin
