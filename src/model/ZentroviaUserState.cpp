/*
 * Decodes and encodes a user's learning state and turns its level into display labels. The state
 * key selects the scale: with "degree" the level is the optional degree 1–5, otherwise it is the
 * required familiarity 0–5. Both label methods print level − 1 through kvtFamiliarityLabelText and
 * fall back to kvtNotRecordedLabel.
 */
#include "model/ZentroviaUserState.h"

#include "model/JSONReader.h"
#include "model/Unicode.h"

namespace tovrin {

namespace {

bool isDegreeKey(const std::optional<std::string>& stateKey)
{
    // Only the exact text "degree" counts; the key is not trimmed or case-folded.
    return stateKey && *stateKey == "degree";
}

bool inRange(std::int64_t value, std::int64_t low, std::int64_t high)
{
    return value >= low && value <= high;
}

} // namespace

std::string kvtFamiliarityLabelText(std::int64_t level)
{
    // For example, level 3 gives the label with 2 and level 1 gives it with 0. There is no range
    // check here, so the callers pass only levels they have checked.
    return "熟悉度 " + std::to_string(level - 1);
}

ZentroviaUserState ZentroviaUserState::decodeOrThrow(const JSONValue& value)
{
    const JSONReader reader(value, "user_state");
    ZentroviaUserState state;
    state.itemID = reader.requiredString("item_id");
    state.stateKey = reader.optionalString("state_key");
    state.degree = reader.optionalInt("degree");
    // Under the degree key a missing familiarity becomes 0. Under any other key, or with no key,
    // familiarity is required and its absence fails the decode.
    state.familiarity = isDegreeKey(state.stateKey) ? reader.optionalInt("familiarity").value_or(0)
                                                    : reader.requiredInt("familiarity");
    state.isFavorite = reader.optionalBool("is_favorite").value_or(false);
    state.seenCount = reader.optionalInt("seen_count").value_or(0);
    state.lastSeenAt = reader.optionalInt("last_seen_at").value_or(0);
    state.remindAt = reader.optionalInt("remind_at").value_or(0);
    // persisted is the one required boolean; the other counters and time stamps become 0 when
    // absent.
    state.persisted = reader.requiredBool("persisted");
    state.createdAt = reader.optionalInt("created_at").value_or(0);
    state.updatedAt = reader.optionalInt("updated_at").value_or(0);
    return state;
}

std::optional<ZentroviaUserState> ZentroviaUserState::decode(const JSONValue& value)
{
    return decodeOrNone([&] { return decodeOrThrow(value); });
}

JSONValue ZentroviaUserState::encode() const
{
    // familiarity and every defaulted member are always written, so a state decoded with defaults
    // encodes them explicitly. degree and state_key are written only when set.
    JSONValue::Object out{
        {"item_id", itemID},
        {"familiarity", familiarity},
        {"is_favorite", isFavorite},
        {"seen_count", seenCount},
        {"last_seen_at", lastSeenAt},
        {"remind_at", remindAt},
        {"persisted", persisted},
        {"created_at", createdAt},
        {"updated_at", updatedAt},
    };
    if (degree) {
        out.emplace("degree", *degree);
    }
    if (stateKey) {
        out.emplace("state_key", *stateKey);
    }
    return out;
}

bool ZentroviaUserState::hasValidLevel() const noexcept
{
    if (isDegreeKey(stateKey)) {
        // Under the degree key, a missing degree fails even when familiarity is in range.
        return degree && inRange(*degree, 1, 5);
    }
    return inRange(familiarity, 0, 5);
}

std::string ZentroviaUserState::kvtDegreeLabel() const
{
    if (isDegreeKey(stateKey) && degree && inRange(*degree, 1, 5)) {
        return kvtFamiliarityLabelText(*degree);
    }
    return kvtNotRecordedLabel;
}

std::string ZentroviaUserState::familiarityLabel() const
{
    if (isDegreeKey(stateKey) && degree && inRange(*degree, 1, 5)) {
        return kvtFamiliarityLabelText(*degree);
    }
    // This is also reached under the degree key when the degree is missing or out of range.
    // Familiarity 0 passes hasValidLevel but is still labelled not recorded, as is any level of a
    // state that is not persisted. For example, persisted familiarity 4 gives the label with 3.
    if (persisted && inRange(familiarity, 1, 5)) {
        return kvtFamiliarityLabelText(familiarity);
    }
    return kvtNotRecordedLabel;
}

bool operator==(const ZentroviaUserState& lhs, const ZentroviaUserState& rhs)
{
    return canonicallyEqual(lhs.itemID, rhs.itemID) && lhs.familiarity == rhs.familiarity
        && lhs.isFavorite == rhs.isFavorite && lhs.seenCount == rhs.seenCount && lhs.lastSeenAt == rhs.lastSeenAt
        && lhs.remindAt == rhs.remindAt && lhs.persisted == rhs.persisted && lhs.createdAt == rhs.createdAt
        && lhs.updatedAt == rhs.updatedAt && lhs.degree == rhs.degree
        && canonicallyEqualOptional(lhs.stateKey, rhs.stateKey);
}

} // namespace tovrin
