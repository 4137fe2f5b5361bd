// Feeds arbitrary JSON text as a hosted page's message to the bridge's readers: the page
// message itself, the schema of a settings read request, the settings page's form and the
// payload reader of every command that examines its payload (each given the whole message as
// well as its payload). Besides crashes and undefined behaviour it checks that the two forms of
// each reader agree, that a read request names only a schema the client writes, that a form,
// once applied to the settings, reads back from the page's form of those settings as the same
// form, that merged floating settings keep their bounds, touch no other field and read back from
// the client's own floating-settings object, and that each command reader accepts only a payload
// of its one shape and answers what the payload holds.
//
//   cmake --build build/fuzz --target fuzz_BridgeRequests
//   build/fuzz/fuzz/fuzz_BridgeRequests -max_len=4096 fuzz/corpus/BridgeRequests

#include "FuzzSupport.h"

#include "app/bridge/BridgePayloadReaders.h"
#include "model/AppSettings.h"
#include "model/JSONReader.h"
#include "model/JSONValue.h"
#include "model/KVTClientSettingsSnapshot.h"
#include "model/WebBridgeRequest.h"
#include "model/ZentroviaItemIdentity.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace tovrin;
using fuzz::require;

void readRequestedSchema(const std::optional<JSONValue>& request)
{
    if (const auto schema = KVTClientSettingsSnapshot::requestedSchema(request)) {
        require(*schema >= 8 && *schema <= KVTClientSettingsSnapshot::latestSchema);
        const KVTClientSettingsSnapshot defaults{AppSettings{}};
        // What the read answers is a form the page may send back.
        require(KVTClientSettingsSnapshot::fromPayload(defaults.payload(*schema)).has_value());
    }
}

void readSettingsForm(const JSONValue& form)
{
    const auto snapshot = KVTClientSettingsSnapshot::fromPayload(form);
    if (!snapshot) {
        return;
    }
    const AppSettings applied = snapshot->applying(AppSettings{});
    const KVTClientSettingsSnapshot written{applied};
    const auto again = KVTClientSettingsSnapshot::fromPayload(written.payload());
    require(again && *again == written);
    require(KVTClientSettingsSnapshot(again->applying(applied)) == written);
    for (std::int64_t schema = 8; schema <= KVTClientSettingsSnapshot::latestSchema; ++schema) {
        require(KVTClientSettingsSnapshot::fromPayload(written.payload(schema)).has_value());
    }
}

bool inRange(std::int64_t value, std::int64_t lowest, std::int64_t highest)
{
    return value >= lowest && value <= highest;
}

bool isHexColor(std::string_view text)
{
    if (text.size() != 7 || text[0] != '#') {
        return false;
    }
    for (const char c : text.substr(1)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// The only member of an object payload, when it is named `name`.
const JSONValue* soleMember(const std::optional<JSONValue>& payload, std::string_view name)
{
    const JSONValue::Object* object = payload ? payload->asObject() : nullptr;
    if (!object || object->size() != 1 || object->begin()->first != name) {
        return nullptr;
    }
    return &object->begin()->second;
}

void readFloatingSettings(const std::optional<JSONValue>& payload)
{
    const AppSettings current;
    const auto merged = BridgePayloadReaders::floatingSettings(payload, current);
    if (!merged) {
        return;
    }
    require(payload->asObject() != nullptr);
    const AppSettings& s = *merged;
    require(inRange(s.intervalSeconds, 1, 3600) && inRange(s.windowOffsetX, -400, 400)
        && inRange(s.windowOffsetY, -400, 400) && inRange(s.fontSize, 8, 42));
    require(!s.flashCount || inRange(*s.flashCount, 1, 3));
    require(!s.meaningFontSize || inRange(*s.meaningFontSize, 8, 42));
    require(!s.fontFamily.empty());
    for (const std::string* color : {&s.wordColor, &s.phoneticColor, &s.meaningColor, &s.backgroundColor}) {
        require(isHexColor(*color));
    }
    require(!s.degreeColor || isHexColor(*s.degreeColor));

    // Only the floating fields change: with them put back, the settings are the ones merged onto.
    AppSettings restored = s;
    restored.floatingWindowEnabled = current.floatingWindowEnabled;
    restored.followCursor = current.followCursor;
    restored.flashOnWordChange = current.flashOnWordChange;
    restored.flashCount = current.flashCount;
    restored.playbackControlsVisible = current.playbackControlsVisible;
    restored.randomOrder = current.randomOrder;
    restored.displayMode = current.displayMode;
    restored.intervalSeconds = current.intervalSeconds;
    restored.windowOffsetX = current.windowOffsetX;
    restored.windowOffsetY = current.windowOffsetY;
    restored.fontFamily = current.fontFamily;
    restored.fontSize = current.fontSize;
    restored.meaningFontSize = current.meaningFontSize;
    restored.wordColor = current.wordColor;
    restored.phoneticColor = current.phoneticColor;
    restored.meaningColor = current.meaningColor;
    restored.degreeColor = current.degreeColor;
    restored.backgroundColor = current.backgroundColor;
    require(restored == current);

    // The same object merged again changes nothing more.
    const auto again = BridgePayloadReaders::floatingSettings(payload, s);
    require(again && *again == s);

    // The object the client writes of the merged settings reads back, onto them or onto the
    // defaults, as settings that write the same object.
    const JSONValue written = BridgePayloadReaders::floatingSettingsPayload(s);
    for (const AppSettings& base : {s, current}) {
        const auto back = BridgePayloadReaders::floatingSettings(written, base);
        require(back && BridgePayloadReaders::floatingSettingsPayload(*back) == written);
    }
}

void readDesktopAPI(const std::optional<JSONValue>& payload)
{
    const auto query = BridgePayloadReaders::desktopAPIQuery(payload);
    if (!query) {
        return;
    }
    const auto method = payload->find("method")->stringValue();
    require(method && method->size() == 3);
    for (std::size_t i = 0; i < 3; ++i) {
        require(((*method)[i] | 0x20) == "get"[i]);
    }
    // Only the one path, with nothing but slashes around it.
    const auto path = payload->find("path")->stringValue();
    constexpr std::string_view allowed = "desktop/v2/settings-console";
    const auto start = path->find(allowed);
    require(start != std::string::npos);
    require(path->find_first_not_of('/') == start);
    require(path->find_first_not_of('/', start + allowed.size()) == std::string::npos);
    // The query is the text form of exactly the members that have one.
    const JSONValue* member = payload->find("query");
    const JSONValue::Object* items = member ? member->asObject() : nullptr;
    std::size_t withText = 0;
    if (items) {
        for (const auto& [name, value] : *items) {
            const auto text = value.stringValue();
            if (text) {
                ++withText;
                const auto found = query->find(name);
                require(found != query->end() && found->second == *text);
            }
        }
    }
    require(query->size() == withText);
}

void readWindowVisibility(const std::optional<JSONValue>& payload)
{
    using Target = BridgePayloadReaders::WindowVisibilityRequest::Target;
    const auto asked = BridgePayloadReaders::windowVisibility(payload);
    if (!asked) {
        return;
    }
    const JSONValue::Object* object = payload->asObject();
    require(object && object->size() == 2);
    const std::string* target = payload->find("target")->asString();
    require(target && *target == (asked->target == Target::all ? "all" : "follow"));
    require(payload->find("visible")->asBool() == asked->visible);
}

void readCommandPayloads(const std::optional<JSONValue>& payload)
{
    readFloatingSettings(payload);
    readDesktopAPI(payload);
    readWindowVisibility(payload);

    if (const auto itemID = BridgePayloadReaders::replayedItemID(payload)) {
        const JSONValue* member = soleMember(payload, "item_id");
        require(member && ZentroviaItemIdentity::isValid(*itemID) && member->stringValue() == *itemID);
    }

    if (const auto asked = BridgePayloadReaders::workbench(payload)) {
        if (asked->destination) {
            const JSONValue* member = soleMember(payload, "destination");
            require(member && member->stringValue() == std::string(rawValue(*asked->destination)));
        } else {
            require(BridgePayloadReaders::isEmptyPayload(payload));
        }
    }

    if (const auto id = BridgePayloadReaders::quickCaptureID(payload)) {
        const JSONValue* member = soleMember(payload, "id");
        require(member && member->stringValue() == *id);
    }
}

void readMessage(const JSONValue& value)
{
    const auto request = WebBridgeRequest::decode(value);
    bool threw = false;
    try {
        const WebBridgeRequest strict = WebBridgeRequest::decodeOrThrow(value);
        require(request && strict == *request);
    } catch (const DecodingError&) {
        threw = true;
    }
    require(threw == !request.has_value());

    readRequestedSchema(value);
    readSettingsForm(value);
    readCommandPayloads(value);
    if (request) {
        require(!request->payload || !request->payload->isNull());
        readRequestedSchema(request->payload);
        readCommandPayloads(request->payload);
        if (request->payload) {
            readSettingsForm(*request->payload);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto value = JSONValue::tryParse(fuzz::text(data, size));
    if (!value) {
        return 0;
    }
    readMessage(*value);
    return 0;
}
