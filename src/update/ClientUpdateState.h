#pragma once

#include <optional>
#include <string_view>

namespace tovrin {

// The stage of the update service; its text is what the web pages see.
enum class ClientUpdateState { idle, checking, available, downloading, ready, latest, error };

std::string_view rawValue(ClientUpdateState state) noexcept;
// The state whose text equals `text` exactly; none for any other text.
std::optional<ClientUpdateState> clientUpdateStateFromRawValue(std::string_view text) noexcept;

} // namespace tovrin
