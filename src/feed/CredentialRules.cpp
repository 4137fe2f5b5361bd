/*
 * Validates credential strings, checks the service's echo of a candidate credential, and decides
 * whether a failed offer of a pending credential should be discarded. Confirmation first requires
 * the expected value to pass the candidate test. The discard decision rethrows the stored
 * exception and looks only at ZentroviaAPIError.
 */
#include "feed/CredentialRules.h"

#include "client/ZentroviaAPIError.h"

namespace tovrin {

bool isCredentialCandidate(std::string_view text) noexcept
{
    if (text.size() != 64) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

void confirmCredentialResponse(const ZentroviaCredentialResponse& response, std::string_view expected)
{
    if (!isCredentialCandidate(expected)) {
        throw ZentroviaAPIError::invalidResponse();
    }
    const std::string echoed = response.credential();
    // An empty echo counts as confirmation; any other text must equal the expected value exactly.
    if (echoed.empty() || echoed == expected) {
        return;
    }
    throw ZentroviaAPIError::invalidResponse();
}

bool shouldDiscardPendingCredential(const std::exception_ptr& error) noexcept
{
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const ZentroviaAPIError& apiError) {
        if (apiError.kind() == ZentroviaAPIError::Kind::credentialRejected) {
            return true;
        }
        if (apiError.isServer()) {
            const auto status = apiError.status();
            // 408 and 429 are left out so that time-outs and rate limits keep the credential: a
            // 403 discards it, a 429 keeps it.
            return status >= 400 && status <= 499 && status != 408 && status != 429;
        }
        return false;
    } catch (...) {
        return false;
    }
}

} // namespace tovrin
