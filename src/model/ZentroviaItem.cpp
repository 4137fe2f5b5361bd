/*
 * Decodes and encodes the general service item. Decoding reads the four required keys and keeps
 * their texts as sent. Encoding always writes the same four keys back, payload included, even when
 * it is null.
 */
#include "model/ZentroviaItem.h"

#include "model/JSONReader.h"
#include "model/Unicode.h"

namespace tovrin {

ZentroviaItem ZentroviaItem::decodeOrThrow(const JSONValue& value)
{
    const JSONReader reader(value, "item");
    ZentroviaItem item;
    item.itemID = reader.requiredString("item_id");
    item.itemType = reader.requiredString("item_type");
    item.title = reader.requiredString("title");
    // The payload stays raw JSON here; nothing in this file looks inside it.
    item.payload = reader.requiredMember("payload");
    return item;
}

std::optional<ZentroviaItem> ZentroviaItem::decode(const JSONValue& value)
{
    return decodeOrNone([&] { return decodeOrThrow(value); });
}

JSONValue ZentroviaItem::encode() const
{
    return JSONValue::Object{{"item_id", itemID}, {"item_type", itemType}, {"title", title}, {"payload", payload}};
}

bool operator==(const ZentroviaItem& lhs, const ZentroviaItem& rhs)
{
    return canonicallyEqual(lhs.itemID, rhs.itemID) && canonicallyEqual(lhs.itemType, rhs.itemType)
        && canonicallyEqual(lhs.title, rhs.title) && lhs.payload == rhs.payload;
}

} // namespace tovrin
