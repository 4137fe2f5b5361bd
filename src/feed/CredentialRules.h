#pragma once

#include "model/ZentroviaCredentialResponse.h"

#include <exception>
#include <string_view>

namespace tovrin {

// Exactly 64 bytes, each 0-9 or a-f: the form of a credential this computer makes.
bool isCredentialCandidate(std::string_view text) noexcept;

// Checks the service's echo of a candidate credential: throws
// ZentroviaAPIError::invalidResponse when `expected` is no candidate, or when the response
// names a credential (after trimming) other than `expected`. A response naming none confirms.
void confirmCredentialResponse(const ZentroviaCredentialResponse& response, std::string_view expected);

// Whether a failed offer of a pending credential means it will never be accepted: a rejected
// credential, or a server answer 400-499 other than 408 and 429. Transport failures, unreadable
// answers, 5xx, time-outs, rate limits and errors of other types keep it.
bool shouldDiscardPendingCredential(const std::exception_ptr& error) noexcept;

} // namespace tovrin
