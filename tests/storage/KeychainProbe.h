#pragma once

#include <string>
#include <vector>

namespace tovrin::test {

inline constexpr const char* keychainProbeArgument = "--keychain-probe";

// Runs the given operations ("load", "save", "remove", or "lock" for the default keyring) on one slot of `service` and
// prints one line for each: "load:none", "load:value", "save:ok", "remove:ok" or
// "<operation>:<error kind>(<status>)".
int runKeychainProbe(const char* service, const std::vector<std::string>& operations);

} // namespace tovrin::test
