#pragma once

#include <optional>
#include <string_view>

namespace tovrin {

// The client's connection to the service as the pages are shown it. Not stored.
enum class ClientSyncState {
    connecting, // no content from the service yet: no credential, or signed out
    ready, // a credential is held and no error is pending, or the sample is shown
    blocked, // the last snapshot carries an error text
};

// "connecting", "ready" or "blocked".
std::string_view rawValue(ClientSyncState state) noexcept;
// The case whose raw value equals the text exactly; none for any other text.
std::optional<ClientSyncState> clientSyncStateFromRawValue(std::string_view text) noexcept;

} // namespace tovrin
