#pragma once

#include "model/DateTime.h"
#include "model/JSONValue.h"

#include <optional>
#include <string>

namespace tovrin {

// One piece of selected text on its way to the collection inbox. Every derived value is
// computed afresh from the fields.
struct KVTTextCapture {
    // Lower-case UUID text; the submission's idempotency key.
    std::string id;
    // The selected text exactly as read (UTF-8).
    std::string text;
    // When the selection read began.
    Date capturedAt;
    // The learning session of the moment; empty when there was none.
    std::string sessionID;
    // IANA identifier of the time zone the source line is written in (e.g. "Asia/Shanghai").
    std::string timeZone;

    // The system's current time zone identifier.
    static std::string systemTimeZone();

    // The one-line title: trimmed, line breaks with the blanks around them folded to one
    // space, cut to 180 Unicode scalars, trimmed again.
    std::string title() const;
    // "来自鼠标划圈取词 · " and the capture time as "yyyy-MM-dd HH:mm:ss" in `timeZone`.
    std::string sourceLabel() const;
    // The "markdown_v1" document: a grey source line, a blank line, then the text with its
    // line breaks normalised and every ASCII punctuation character escaped.
    std::string markdown() const;
    // Why the capture cannot be sent, or none when it can.
    std::optional<std::string> validationMessage() const;
    // The request body that creates the inbox item.
    JSONValue body() const;
};

} // namespace tovrin
