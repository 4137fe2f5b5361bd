#pragma once

#include "update/ClientUpdateDownloadPolicy.h"

#include <boost/url/url.hpp>

#include <cstdint>
#include <string>

namespace tovrin {

// One build that the service offers.
struct ClientUpdateOffer {
    std::string version;
    boost::urls::url downloadURL;
    std::int64_t size = 0;
    // SHA-256 of the package as 64 hexadecimal digits, either case.
    std::string sha256;

    // Throws ClientUpdateFailure, checking in this order: invalidResponse for a version
    // that is no valid target, a size that is not positive or a digest that is not 64 hex
    // digits; untrustedURL when the download policy refuses the address for `allowedHosts`;
    // invalidResponse when the folder that holds the package is not named `version`.
    void validate(const ClientUpdateDownloadPolicy::HostSet& allowedHosts) const;

    friend bool operator==(const ClientUpdateOffer& lhs, const ClientUpdateOffer& rhs);
};

} // namespace tovrin
