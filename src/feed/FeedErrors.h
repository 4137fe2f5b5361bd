#pragma once

#include "client/ZentroviaAPIError.h"

#include <exception>
#include <optional>
#include <string>

namespace tovrin {

// The error as the service client's error, when it is one.
std::optional<ZentroviaAPIError> apiErrorOf(const std::exception_ptr& error) noexcept;

// The service refused the presented credential.
bool isCredentialRejected(const std::exception_ptr& error) noexcept;

// 409 with the code exactly "KVT_SELECTION_CHANGED": the learning scope changed meanwhile.
bool isKVTSelectionChanged(const ZentroviaAPIError& error) noexcept;
// 403 with the code exactly "KVT_ACCOUNT_REQUIRED": learning needs a signed-in account.
bool isKVTAccountRequired(const ZentroviaAPIError& error) noexcept;
// Any 409 server answer to an anonymous-session request: one is already active for the device.
bool isAnonymousActiveSessionConflict(const std::exception_ptr& error) noexcept;

// The user-visible description that follows a status prefix ending in "：": the service's
// error text, the credential store's text, a short Chinese sentence for each transport failure
// and for file errors. Never English technical text, never a credential.
std::string localizedDescription(const std::exception_ptr& error);

} // namespace tovrin
