/*
 * Maps each sync state to its text and back; the reverse lookup tries the three cases through
 * rawValue, so both directions share one spelling.
 */
#include "model/ClientSyncState.h"

namespace tovrin {

std::string_view rawValue(ClientSyncState state) noexcept
{
    switch (state) {
    case ClientSyncState::connecting:
        return "connecting";
    case ClientSyncState::ready:
        return "ready";
    case ClientSyncState::blocked:
        return "blocked";
    }
    // Only a value outside the enumeration reaches here; it writes as connecting.
    return "connecting";
}

std::optional<ClientSyncState> clientSyncStateFromRawValue(std::string_view text) noexcept
{
    for (const auto state : {ClientSyncState::connecting, ClientSyncState::ready, ClientSyncState::blocked}) {
        if (rawValue(state) == text) {
            return state;
        }
    }
    return std::nullopt;
}

} // namespace tovrin
