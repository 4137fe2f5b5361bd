// Feeds arbitrary JSON text as a hosted page's message to the bridge's readers: the page
// message itself, the schema of a settings read request and the settings page's form. Besides
// crashes and undefined behaviour it checks that the two forms of each reader agree, that a
// read request names only a schema the client writes, and that a form, once applied to the
// settings, reads back from the page's form of those settings as the same form.
//
//   cmake --build build/fuzz --target fuzz_BridgeRequests
//   build/fuzz/fuzz/fuzz_BridgeRequests -max_len=4096 fuzz/corpus/BridgeRequests

#include "FuzzSupport.h"

#include "model/AppSettings.h"
#include "model/JSONReader.h"
#include "model/JSONValue.h"
#include "model/KVTClientSettingsSnapshot.h"
#include "model/WebBridgeRequest.h"

#include <cstddef>
#include <cstdint>
#include <optional>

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
    if (request) {
        require(!request->payload || !request->payload->isNull());
        readRequestedSchema(request->payload);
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
