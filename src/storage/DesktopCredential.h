#pragma once

#include <string>

namespace tovrin {

// A new desktop credential: 32 bytes of the system's secure random source as 64 lower-case
// hexadecimal characters. Throws CredentialStoreError::secureRandom when the source fails.
std::string makeDesktopCredential();

} // namespace tovrin
