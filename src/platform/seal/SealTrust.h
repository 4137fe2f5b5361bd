#pragma once

#include "platform/seal/SealKey.h"

#include <string_view>
#include <vector>

namespace tovrin::seal {

// The public keys whose seals and packages are accepted, looked up by key id.
class SealTrust {
public:
    explicit SealTrust(std::vector<SealPublicKey> keys)
        : keys_(std::move(keys))
    { }

    // The one key compiled into the programs (the build setting TOVRIN_SEAL_PUBLIC_KEY, or
    // the development key a build made for itself).
    static const SealTrust& builtIn();

    // The trusted key with this key id, or null.
    const SealPublicKey* keyNamed(std::string_view keyID) const noexcept;

    const std::vector<SealPublicKey>& keys() const noexcept { return keys_; }

private:
    std::vector<SealPublicKey> keys_;
};

} // namespace tovrin::seal
