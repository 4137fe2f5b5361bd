#pragma once

#include <string>

namespace tovrin::platform {

// Checks that the file at `path` is a 64-bit little-endian ELF program for the architecture
// named as the service names it ("x86_64" or "arm64"). Throws PlatformError otherwise.
void verifyExecutableArchitecture(const std::string& path, const std::string& arch);

} // namespace tovrin::platform
