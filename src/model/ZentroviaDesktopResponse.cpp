/*
 * Decodes and encodes the bootstrap answer by handing each of its two optional members to the
 * decoder and encoder of ZentroviaItem or ZentroviaAllocation. A present member that fails its own
 * decoder throws out of decodeOrThrow, so one bad member fails the whole answer.
 */
#include "model/ZentroviaDesktopResponse.h"

#include "model/JSONReader.h"

namespace tovrin {

ZentroviaDesktopResponse ZentroviaDesktopResponse::decodeOrThrow(const JSONValue& value)
{
    const JSONReader reader(value, "desktop_response");
    ZentroviaDesktopResponse response;
    if (const auto* library = reader.present("current_library")) {
        response.currentLibrary = ZentroviaItem::decodeOrThrow(*library);
    }
    if (const auto* allocation = reader.present("allocation")) {
        response.allocation = ZentroviaAllocation::decodeOrThrow(*allocation);
    }
    return response;
}

std::optional<ZentroviaDesktopResponse> ZentroviaDesktopResponse::decode(const JSONValue& value)
{
    return decodeOrNone([&] { return decodeOrThrow(value); });
}

JSONValue ZentroviaDesktopResponse::encode() const
{
    JSONValue::Object out;
    // An empty member is left out, so encoding and then decoding keeps it empty.
    if (currentLibrary) {
        out.emplace("current_library", currentLibrary->encode());
    }
    if (allocation) {
        out.emplace("allocation", allocation->encode());
    }
    return out;
}

} // namespace tovrin
