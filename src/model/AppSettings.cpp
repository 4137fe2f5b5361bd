/*
 * Reads the settings from a JSON object and writes them back. decodeOrThrow throws for a
 * non-object. It reads each key leniently: when the key is absent, null or of the wrong type, a
 * plain field takes its default or a fixed fallback, and an optional field stays unset.
 * requiresExplicitLogin is the strict exception and throws on a present non-boolean value. encode
 * writes the same keys, leaving out unset optional fields, so decoding its output gives the same
 * values. operator== compares most text fields through the canonical-equality helpers instead of
 * by raw bytes.
 */
#include "model/AppSettings.h"

#include "model/JSONReader.h"
#include "model/Unicode.h"

namespace tovrin {

namespace {

// Lenient member reads: absent, null and a value of another type all give none.
class LenientReader {
public:
    // Holds only a reference, so the reader must not outlive the object it reads; here both live
    // within one decodeOrThrow call.
    explicit LenientReader(const JSONValue::Object& object)
        : object_(object)
    { }

    // An absent key and an explicit null are treated alike, so a null never reaches the typed
    // reads below.
    const JSONValue* present(std::string_view key) const
    {
        const auto found = object_.find(key);
        if (found == object_.end() || found->second.isNull()) {
            return nullptr;
        }
        return &found->second;
    }

    std::optional<bool> boolean(std::string_view key) const
    {
        const auto* value = present(key);
        return value ? value->asBool() : std::nullopt;
    }

    std::optional<std::int64_t> integer(std::string_view key) const
    {
        const auto* value = present(key);
        return value ? readInt(*value) : std::nullopt;
    }

    std::optional<double> number(std::string_view key) const
    {
        const auto* value = present(key);
        return value ? readDouble(*value) : std::nullopt;
    }

    std::optional<std::string> text(std::string_view key) const
    {
        const auto* value = present(key);
        // asString gives null for a non-string value; the text is then copied out, so the result
        // does not point into the JSON.
        if (value == nullptr || value->asString() == nullptr) {
            return std::nullopt;
        }
        return *value->asString();
    }

private:
    const JSONValue::Object& object_;
};

// An unset optional writes no key at all rather than a null, and decoding reads the missing key
// back as unset.
template <typename T>
void put(JSONValue::Object& object, const char* key, const std::optional<T>& value)
{
    if (value) {
        object.emplace(key, JSONValue(*value));
    }
}

// Taken for plain values, which are always written; for std::optional fields, overload resolution
// prefers the more specialised version above.
template <typename T>
void put(JSONValue::Object& object, const char* key, const T& value)
{
    object.emplace(key, JSONValue(value));
}

} // namespace

AppSettings AppSettings::decodeOrThrow(const JSONValue& value)
{
    const auto* object = value.asObject();
    if (object == nullptr) {
        // Any non-object, such as an array or null, throws instead of giving the default settings.
        throw DecodingError("settings: expected a JSON object");
    }
    const LenientReader in(*object);
    // The fallbacks come from a default-constructed value, and s starts from the same defaults, so
    // it keeps them in any field not assigned below.
    const AppSettings defaults;
    AppSettings s;

    // Fields read with value_or fall back to the default; optional fields such as
    // autoPlayPronunciation, the shortcuts and the transparencies take the read value directly and
    // become unset when the key is unusable.
    s.floatingWindowEnabled = in.boolean("floatingWindowEnabled").value_or(defaults.floatingWindowEnabled);
    s.followCursor = in.boolean("followCursor").value_or(defaults.followCursor);
    // Only an absent key or null leaves the sensitivity unset; anything else unreadable is high.
    if (const auto* sensitivity = in.present("shakeSensitivity")) {
        s.shakeSensitivity = decodeShakeSensitivity(*sensitivity);
    } else {
        // The reset makes an absent or null key leave the sensitivity unset, whatever the default
        // value holds.
        s.shakeSensitivity.reset();
    }
    s.randomOrder = in.boolean("randomOrder").value_or(defaults.randomOrder);
    s.paused = in.boolean("paused").value_or(defaults.paused);
    s.flashOnWordChange = in.boolean("flashOnWordChange").value_or(defaults.flashOnWordChange);
    s.autoPlayPronunciation = in.boolean("autoPlayPronunciation");
    s.followToggleShortcut = in.text("followToggleShortcut");
    s.hideAllShortcut = in.text("hideAllShortcut");
    s.hideFollowShortcut = in.text("hideFollowShortcut");
    s.hideAllOnBottomLeftCorner = in.boolean("hideAllOnBottomLeftCorner").value_or(defaults.hideAllOnBottomLeftCorner);
    s.followDegreeVisible = in.boolean("followDegreeVisible").value_or(defaults.followDegreeVisible);
    s.followWindowTransparency = in.integer("followWindowTransparency");
    s.floatingWindowTransparency = in.integer("floatingWindowTransparency");
    s.flashCount = in.integer("flashCount");
    s.playbackControlsVisible = in.boolean("playbackControlsVisible");
    // The mode starts at the default and changes only for a string that
    // floatingDisplayModeFromRawValue accepts; an unknown name keeps the default too.
    s.displayMode = defaults.displayMode;
    if (const auto mode = in.text("displayMode")) {
        s.displayMode = floatingDisplayModeFromRawValue(*mode).value_or(defaults.displayMode);
    }
    s.intervalSeconds = in.integer("intervalSeconds").value_or(defaults.intervalSeconds);
    // The window offsets fall back to the fixed windowOffsetXFallback and windowOffsetYFallback,
    // not to the default-constructed value.
    s.windowOffsetX = in.integer("windowOffsetX").value_or(windowOffsetXFallback);
    s.windowOffsetY = in.integer("windowOffsetY").value_or(windowOffsetYFallback);
    s.fontFamily = in.text("fontFamily").value_or(defaults.fontFamily);
    s.fontSize = in.integer("fontSize").value_or(defaults.fontSize);
    s.meaningFontSize = in.integer("meaningFontSize");
    s.wordColor = in.text("wordColor").value_or(defaults.wordColor);
    s.phoneticColor = in.text("phoneticColor").value_or(defaults.phoneticColor);
    s.meaningColor = in.text("meaningColor").value_or(defaults.meaningColor);
    s.degreeColor = in.text("degreeColor");
    s.backgroundColor = in.text("backgroundColor").value_or(defaults.backgroundColor);
    // Window positions and sizes are read as doubles and stay unset when absent or unusable.
    s.meaningWindowX = in.number("meaningWindowX");
    s.meaningWindowY = in.number("meaningWindowY");
    s.meaningWindowScreenID = in.text("meaningWindowScreenID");
    s.meaningWindowRelativeX = in.number("meaningWindowRelativeX");
    s.meaningWindowRelativeY = in.number("meaningWindowRelativeY");
    s.floatingWindowCompactWidth = in.number("floatingWindowCompactWidth");
    s.floatingWindowCompactHeight = in.number("floatingWindowCompactHeight");
    s.floatingWindowExpandedWidth = in.number("floatingWindowExpandedWidth");
    s.floatingWindowExpandedHeight = in.number("floatingWindowExpandedHeight");
    s.automaticUpdateChecks = in.boolean("automaticUpdateChecks").value_or(defaults.automaticUpdateChecks);

    // The explicit-login flag is the one field read strictly.
    s.requiresExplicitLogin.reset();
    // The flag is unset first, so an absent or null key leaves it unset.
    if (const auto* login = in.present("requiresExplicitLogin")) {
        s.requiresExplicitLogin = login->asBool();
        // A present non-boolean, such as the string "true", throws DecodingError out of
        // decodeOrThrow instead of reading as unset.
        if (!s.requiresExplicitLogin) {
            throw DecodingError("settings: requiresExplicitLogin: expected a boolean");
        }
    }
    return s;
}

std::optional<AppSettings> AppSettings::decode(const JSONValue& value)
{
    // The throwing reader runs inside decodeOrNone, so this entry point returns an optional
    // instead of passing the exception on.
    return decodeOrNone([&] { return decodeOrThrow(value); });
}

JSONValue AppSettings::encode() const
{
    JSONValue::Object out;
    put(out, "floatingWindowEnabled", floatingWindowEnabled);
    put(out, "followCursor", followCursor);
    if (shakeSensitivity) {
        // Qualified as tovrin::encode because the member encode would otherwise hide the free
        // function inside this member.
        out.emplace("shakeSensitivity", tovrin::encode(*shakeSensitivity));
    }
    put(out, "randomOrder", randomOrder);
    put(out, "paused", paused);
    put(out, "flashOnWordChange", flashOnWordChange);
    put(out, "autoPlayPronunciation", autoPlayPronunciation);
    put(out, "followToggleShortcut", followToggleShortcut);
    put(out, "hideAllShortcut", hideAllShortcut);
    put(out, "hideAllOnBottomLeftCorner", hideAllOnBottomLeftCorner);
    put(out, "hideFollowShortcut", hideFollowShortcut);
    put(out, "followWindowTransparency", followWindowTransparency);
    put(out, "floatingWindowTransparency", floatingWindowTransparency);
    put(out, "followDegreeVisible", followDegreeVisible);
    put(out, "flashCount", flashCount);
    put(out, "playbackControlsVisible", playbackControlsVisible);
    // displayMode is always written, as the raw text that floatingDisplayModeFromRawValue reads
    // back.
    out.emplace("displayMode", JSONValue(rawValue(displayMode)));
    put(out, "intervalSeconds", intervalSeconds);
    put(out, "windowOffsetX", windowOffsetX);
    put(out, "windowOffsetY", windowOffsetY);
    put(out, "fontFamily", fontFamily);
    put(out, "fontSize", fontSize);
    put(out, "meaningFontSize", meaningFontSize);
    put(out, "wordColor", wordColor);
    put(out, "phoneticColor", phoneticColor);
    put(out, "meaningColor", meaningColor);
    put(out, "degreeColor", degreeColor);
    put(out, "backgroundColor", backgroundColor);
    put(out, "meaningWindowX", meaningWindowX);
    put(out, "meaningWindowY", meaningWindowY);
    put(out, "meaningWindowScreenID", meaningWindowScreenID);
    put(out, "meaningWindowRelativeX", meaningWindowRelativeX);
    put(out, "meaningWindowRelativeY", meaningWindowRelativeY);
    put(out, "floatingWindowCompactWidth", floatingWindowCompactWidth);
    put(out, "floatingWindowCompactHeight", floatingWindowCompactHeight);
    put(out, "floatingWindowExpandedWidth", floatingWindowExpandedWidth);
    put(out, "floatingWindowExpandedHeight", floatingWindowExpandedHeight);
    put(out, "automaticUpdateChecks", automaticUpdateChecks);
    // Written only when set, so a flag that was absent on input stays absent on output.
    put(out, "requiresExplicitLogin", requiresExplicitLogin);
    return JSONValue(std::move(out));
}

bool operator==(const AppSettings& lhs, const AppSettings& rhs)
{
    // The shortcuts, font family, colours and screen id are compared through canonicallyEqual and
    // canonicallyEqualOptional, so texts those helpers treat as equal give equal settings; every
    // other field uses its own ==.
    return lhs.floatingWindowEnabled == rhs.floatingWindowEnabled && lhs.followCursor == rhs.followCursor
        && lhs.shakeSensitivity == rhs.shakeSensitivity && lhs.randomOrder == rhs.randomOrder
        && lhs.paused == rhs.paused && lhs.flashOnWordChange == rhs.flashOnWordChange
        && lhs.autoPlayPronunciation == rhs.autoPlayPronunciation
        && canonicallyEqualOptional(lhs.followToggleShortcut, rhs.followToggleShortcut)
        && canonicallyEqualOptional(lhs.hideAllShortcut, rhs.hideAllShortcut)
        && canonicallyEqualOptional(lhs.hideFollowShortcut, rhs.hideFollowShortcut)
        && lhs.hideAllOnBottomLeftCorner == rhs.hideAllOnBottomLeftCorner
        && lhs.followDegreeVisible == rhs.followDegreeVisible
        && lhs.followWindowTransparency == rhs.followWindowTransparency
        && lhs.floatingWindowTransparency == rhs.floatingWindowTransparency && lhs.flashCount == rhs.flashCount
        && lhs.playbackControlsVisible == rhs.playbackControlsVisible && lhs.displayMode == rhs.displayMode
        && lhs.intervalSeconds == rhs.intervalSeconds && lhs.windowOffsetX == rhs.windowOffsetX
        && lhs.windowOffsetY == rhs.windowOffsetY && canonicallyEqual(lhs.fontFamily, rhs.fontFamily)
        && lhs.fontSize == rhs.fontSize && lhs.meaningFontSize == rhs.meaningFontSize
        && canonicallyEqual(lhs.wordColor, rhs.wordColor) && canonicallyEqual(lhs.phoneticColor, rhs.phoneticColor)
        && canonicallyEqual(lhs.meaningColor, rhs.meaningColor)
        && canonicallyEqualOptional(lhs.degreeColor, rhs.degreeColor)
        && canonicallyEqual(lhs.backgroundColor, rhs.backgroundColor) && lhs.meaningWindowX == rhs.meaningWindowX
        && lhs.meaningWindowY == rhs.meaningWindowY
        && canonicallyEqualOptional(lhs.meaningWindowScreenID, rhs.meaningWindowScreenID)
        && lhs.meaningWindowRelativeX == rhs.meaningWindowRelativeX
        && lhs.meaningWindowRelativeY == rhs.meaningWindowRelativeY
        && lhs.floatingWindowCompactWidth == rhs.floatingWindowCompactWidth
        && lhs.floatingWindowCompactHeight == rhs.floatingWindowCompactHeight
        && lhs.floatingWindowExpandedWidth == rhs.floatingWindowExpandedWidth
        && lhs.floatingWindowExpandedHeight == rhs.floatingWindowExpandedHeight
        && lhs.automaticUpdateChecks == rhs.automaticUpdateChecks
        && lhs.requiresExplicitLogin == rhs.requiresExplicitLogin;
}

} // namespace tovrin
