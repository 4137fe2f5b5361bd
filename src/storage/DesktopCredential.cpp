/*
 * Fills 32 bytes from the secure random source, throws CredentialStoreError on a nonzero error,
 * and returns them as lower-case hex.
 */
#include "storage/DesktopCredential.h"

#include "model/Identifiers.h"
#include "storage/CredentialStoreError.h"

#include <array>
#include <cstdint>

namespace tovrin {

std::string makeDesktopCredential()
{
    std::array<std::uint8_t, 32> bytes{};
    if (const int error = fillSecureRandom(bytes); error != 0) {
        throw CredentialStoreError::secureRandom(error);
    }
    return lowercaseHex(bytes);
}

} // namespace tovrin
