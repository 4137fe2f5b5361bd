/*
 * Reads, writes, checks and compares the stored cursor record. `decodeOrThrow` reads all ten keys
 * through a JSONReader labelled "kvt_cursor", and `decode` wraps it in `decodeOrNone` to give an
 * optional result. `encode` writes the same keys back, so encoding and then decoding gives back
 * the same fields. `isUsable` checks ranges, with the service origin parsed by
 * `parseStrictAddress`. Equality compares the texts through `canonicallyEqual` and the numbers
 * exactly.
 */
#include "model/KVTLocalCursor.h"

#include "model/JSONReader.h"
#include "model/StrictAddress.h"
#include "model/Unicode.h"
#include "model/ZentroviaItemIdentity.h"

namespace tovrin {

namespace {

// The text reads as an RFC 3986 address whose authority names a non-empty host: a bare
// host name without a scheme is a relative path, and "https://" has an empty host.
bool isAddressWithHost(std::string_view text)
{
    // A text that `parseStrictAddress` refuses is never an address with host.
    const auto parsed = parseStrictAddress(text);
    if (!parsed) {
        return false;
    }
    return parsed->has_authority() && !parsed->encoded_host().empty();
}

} // namespace

KVTLocalCursor KVTLocalCursor::decodeOrThrow(const JSONValue& value)
{
    // Keys are read in field order; each is required, so the first absent or mistyped key ends the
    // decoding.
    const JSONReader reader(value, "kvt_cursor");
    KVTLocalCursor cursor;
    cursor.sessionID = reader.requiredString("sessionID");
    cursor.deviceID = reader.requiredString("deviceID");
    cursor.serviceOrigin = reader.requiredString("serviceOrigin");
    cursor.selectionRevision = reader.requiredInt("selectionRevision");
    cursor.batchRequestID = reader.requiredString("batchRequestID");
    cursor.currentItemID = reader.requiredString("currentItemID");
    cursor.currentIndex = reader.requiredInt("currentIndex");
    cursor.displayCount = reader.requiredInt("displayCount");
    cursor.cursorSequence = reader.requiredInt("cursorSequence");
    cursor.progressSequence = reader.requiredInt("progressSequence");
    return cursor;
}

std::optional<KVTLocalCursor> KVTLocalCursor::decode(const JSONValue& value)
{
    return decodeOrNone([&] { return decodeOrThrow(value); });
}

JSONValue KVTLocalCursor::encode() const
{
    return JSONValue::Object{
        {"sessionID", sessionID},
        {"deviceID", deviceID},
        {"serviceOrigin", serviceOrigin},
        {"selectionRevision", selectionRevision},
        {"batchRequestID", batchRequestID},
        {"currentItemID", currentItemID},
        {"currentIndex", currentIndex},
        {"displayCount", displayCount},
        {"cursorSequence", cursorSequence},
        {"progressSequence", progressSequence},
    };
}

bool KVTLocalCursor::isUsable() const
{
    // Both sequences may be 0 here, unlike a progress request whose sequence must be at least 1.
    // The display count must be at least 1, and the index at least 0.
    return !sessionID.empty() && !deviceID.empty() && isAddressWithHost(serviceOrigin) && selectionRevision >= 1
        && !batchRequestID.empty() && ZentroviaItemIdentity::isValid(currentItemID) && currentIndex >= 0
        && displayCount >= 1 && cursorSequence >= 0 && progressSequence >= 0;
}

bool operator==(const KVTLocalCursor& lhs, const KVTLocalCursor& rhs)
{
    // Text fields go through `canonicallyEqual`, not byte equality; numeric fields must match
    // exactly.
    return canonicallyEqual(lhs.sessionID, rhs.sessionID) && canonicallyEqual(lhs.deviceID, rhs.deviceID)
        && canonicallyEqual(lhs.serviceOrigin, rhs.serviceOrigin) && lhs.selectionRevision == rhs.selectionRevision
        && canonicallyEqual(lhs.batchRequestID, rhs.batchRequestID)
        && canonicallyEqual(lhs.currentItemID, rhs.currentItemID) && lhs.currentIndex == rhs.currentIndex
        && lhs.displayCount == rhs.displayCount && lhs.cursorSequence == rhs.cursorSequence
        && lhs.progressSequence == rhs.progressSequence;
}

} // namespace tovrin
