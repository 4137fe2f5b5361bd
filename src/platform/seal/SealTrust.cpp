#include "platform/seal/SealTrust.h"

namespace tovrin::seal {

const SealTrust& SealTrust::builtIn()
{
    static const SealTrust trust({SealPublicKey::fromHex(TOVRIN_SEAL_PUBLIC_KEY)});
    return trust;
}

const SealPublicKey* SealTrust::keyNamed(std::string_view keyID) const noexcept
{
    for (const auto& key : keys_) {
        if (key.keyID() == keyID) {
            return &key;
        }
    }
    return nullptr;
}

} // namespace tovrin::seal
