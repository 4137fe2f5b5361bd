#pragma once

#include "model/JSONValue.h"
#include "update/ClientUpdateResponse.h"

namespace tovrin {

// The data of the service's answer to an update check: an object whose "update_available" is a
// boolean and which, when it is true, names the offered build ("target_version",
// "download_url" as a strict address, "size_bytes" as an integer, "sha256"). Throws
// ZentroviaAPIError (invalid response) for any other shape and ClientUpdateFailure for an
// offer that fails `ClientUpdateOffer::validate` against the release download hosts.
ClientUpdateResponse readClientUpdateAnswer(const JSONValue& answer);

} // namespace tovrin
