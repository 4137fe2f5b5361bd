/*
 * Maps each update state to and from the text the web pages see. A single table serves both
 * directions, so the two mappings cannot drift apart.
 */
#include "update/ClientUpdateState.h"

#include <array>
#include <utility>

namespace tovrin {

namespace {

constexpr std::array<std::pair<ClientUpdateState, std::string_view>, 7> stateTexts{{
    {ClientUpdateState::idle, "idle"},
    {ClientUpdateState::checking, "checking"},
    {ClientUpdateState::available, "available"},
    {ClientUpdateState::downloading, "downloading"},
    {ClientUpdateState::ready, "ready"},
    {ClientUpdateState::latest, "latest"},
    {ClientUpdateState::error, "error"},
}};

} // namespace

std::string_view rawValue(ClientUpdateState state) noexcept
{
    for (const auto& [candidate, text] : stateTexts) {
        if (candidate == state) {
            return text;
        }
    }
    // Reached only for a value outside the table, such as one made by a cast, which gives an empty
    // text.
    return {};
}

std::optional<ClientUpdateState> clientUpdateStateFromRawValue(std::string_view text) noexcept
{
    for (const auto& [state, candidate] : stateTexts) {
        if (candidate == text) {
            return state;
        }
    }
    return std::nullopt;
}

} // namespace tovrin
