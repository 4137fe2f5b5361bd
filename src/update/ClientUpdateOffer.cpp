/*
 * Checks an offered build before it is used, and compares offers. validate runs three gates in
 * order and throws at the first that fails: the shape of the version, size and digest, then the
 * download policy for the host set, then that the folder holding the package bears the version's
 * name. Equality compares version and digest canonically, and the URL by its exact stored text.
 */
#include "update/ClientUpdateOffer.h"

#include "update/ClientUpdateFailure.h"
#include "update/ClientUpdateVersion.h"

#include "model/AddressComponents.h"
#include "model/Unicode.h"

namespace tovrin {

namespace {

bool isHexDigest(std::string_view text) noexcept
{
    if (text.size() != 64) {
        return false;
    }
    for (const char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) {
            return false;
        }
    }
    return true;
}

// The decoded name of the folder that holds the last path segment.
std::optional<std::string> parentFolderName(boost::urls::url_view address)
{
    // Read from the raw path text (see AddressComponents.h).
    const auto segments = addressPathSegments(address);
    // A one-segment path such as /pkg has no holding folder; for segments {a, b, c} the result is
    // b.
    if (segments.size() < 2) {
        return std::nullopt;
    }
    return segments[segments.size() - 2];
}

} // namespace

void ClientUpdateOffer::validate(const ClientUpdateDownloadPolicy::HostSet& allowedHosts) const
{
    if (!ClientUpdateVersion::isValidTarget(version) || size <= 0 || !isHexDigest(sha256)) {
        throw ClientUpdateFailure::invalidResponse();
    }
    if (!ClientUpdateDownloadPolicy::accepts(downloadURL, allowedHosts)) {
        throw ClientUpdateFailure::untrustedURL();
    }
    // Comparing an optional with a string: an absent folder name never equals the version, so a
    // one-segment path fails here too.
    if (parentFolderName(downloadURL) != version) {
        throw ClientUpdateFailure::invalidResponse();
    }
}

bool operator==(const ClientUpdateOffer& lhs, const ClientUpdateOffer& rhs)
{
    // The URL is compared byte for byte, so two spellings of the same address count as different
    // offers.
    return canonicallyEqual(lhs.version, rhs.version) && lhs.downloadURL.buffer() == rhs.downloadURL.buffer()
        && lhs.size == rhs.size && canonicallyEqual(lhs.sha256, rhs.sha256);
}

} // namespace tovrin
