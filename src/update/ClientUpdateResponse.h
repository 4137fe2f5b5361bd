#pragma once

#include "update/ClientUpdateOffer.h"

#include <optional>

namespace tovrin {

// The answer of one update check: the offer is present exactly when a build is offered,
// and only once it passed `ClientUpdateOffer::validate`.
struct ClientUpdateResponse {
    bool updateAvailable = false;
    std::optional<ClientUpdateOffer> offer;

    friend bool operator==(const ClientUpdateResponse&, const ClientUpdateResponse&) = default;
};

} // namespace tovrin
