#pragma once

#include "model/JSONValue.h"

#include <optional>
#include <string>

namespace tovrin {

// What the settings page's client-settings apply answers: "ok", the message for the page and,
// on success, the settings in the page's schema.
struct ClientSettingsOutcome {
    bool ok = false;
    std::string message;
    std::optional<JSONValue> data;

    friend bool operator==(const ClientSettingsOutcome&, const ClientSettingsOutcome&) = default;
};

// The result of the last submission of collected text, for the capture page.
struct TextCaptureResult {
    std::string captureID;
    JSONValue result;

    friend bool operator==(const TextCaptureResult&, const TextCaptureResult&) = default;
};

} // namespace tovrin
