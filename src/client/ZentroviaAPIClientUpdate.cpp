// The update check: asks whether a newer build is offered for this platform and returns the
// offer only after it passed its own validation against the release download host.
#include "client/ZentroviaAPIClient.h"

#include "client/BuildConfiguration.h"
#include "client/ClientUpdateAnswer.h"
#include "client/OperatingSystemVersion.h"
#include "model/StrictAddress.h"
#include "update/ClientUpdateDownloadPolicy.h"
#include "update/ClientUpdateOffer.h"
#include "update/ClientUpdateResponse.h"

namespace tovrin {

namespace {

// Only absence throws invalidResponse. A member present with JSON null is returned as is, and its
// type is left for the caller to check.
const JSONValue& requiredMember(const JSONValue::Object& object, std::string_view key)
{
    const auto found = object.find(key);
    if (found == object.end()) {
        throw ZentroviaAPIError::invalidResponse();
    }
    return found->second;
}

// The member must be a JSON string. A number, boolean or null under the key throws invalidResponse
// just as absence does.
std::string requiredString(const JSONValue::Object& object, std::string_view key)
{
    const auto* text = requiredMember(object, key).asString();
    if (!text) {
        throw ZentroviaAPIError::invalidResponse();
    }
    return *text;
}

// Schema version 1, with the platform, architecture and running app version from the build and the
// operating system version of this machine.
JSONValue clientUpdateCheckBody()
{
    return JSONValue(JSONValue::Object{
        {"schema_version", 1},
        {"platform", BuildConfiguration::platform()},
        {"arch", BuildConfiguration::architecture()},
        {"current_version", BuildConfiguration::appVersion()},
        {"os_version", operatingSystemVersionText()},
    });
}

} // namespace

// Strict reading: any missing or wrongly typed member throws invalidResponse. When
// "update_available" is false, no other member is read and no offer is returned.
ClientUpdateResponse readClientUpdateAnswer(const JSONValue& answer)
{
    const auto* object = answer.asObject();
    if (!object) {
        throw ZentroviaAPIError::invalidResponse();
    }
    const auto available = requiredMember(*object, "update_available").asBool();
    // asBool gives none for a non-boolean, so "update_available": "true" (a string) throws instead
    // of counting as true.
    if (!available) {
        throw ZentroviaAPIError::invalidResponse();
    }
    if (!*available) {
        return ClientUpdateResponse{false, std::nullopt};
    }

    ClientUpdateOffer offer;
    offer.version = requiredString(*object, "target_version");
    const std::string addressText = requiredString(*object, "download_url");
    // An empty text is a well-formed reference to nothing, but no address.
    const auto address = parseStrictAddress(addressText);
    if (addressText.empty() || !address) {
        throw ZentroviaAPIError::invalidResponse();
    }
    offer.downloadURL = boost::urls::url(*address);
    const auto& size = requiredMember(*object, "size_bytes");
    // Only a value of integer kind is taken, so a size written in another number form is refused
    // even when it is whole.
    if (size.kind() != JSONValue::Kind::integer) {
        throw ZentroviaAPIError::invalidResponse();
    }
    // Dereferencing is safe here because the kind was checked just above.
    offer.size = *size.asInteger();
    offer.sha256 = requiredString(*object, "sha256");

    // Throws ClientUpdateFailure, which reaches the caller unchanged.
    offer.validate(ClientUpdateDownloadPolicy::productionHosts());
    return ClientUpdateResponse{true, std::move(offer)};
}

// The whole answer is read as JSON first and then checked by readClientUpdateAnswer. Every failure
// from either step, including the offer's own validation, reaches the caller.
QCoro::Task<ClientUpdateResponse> ZentroviaAPIClient::checkClientUpdate(std::optional<std::string> credential)
{
    ZentroviaRequest request;
    request.method = "POST";
    request.path = "desktop/v2/updates/check";
    request.credential = std::move(credential);
    request.bodyData = clientUpdateCheckBody().dump();
    const JSONValue answer = co_await sendJSON(std::move(request));
    co_return readClientUpdateAnswer(answer);
}

} // namespace tovrin
