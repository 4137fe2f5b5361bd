/*
 * Builds the three kinds of credential-store failure. Each pairs a kind with an optional status
 * and a user-facing description; the two kinds with a status put the number in parentheses in
 * their text, and invalidEncoding carries none.
 */
#include "storage/CredentialStoreError.h"

namespace tovrin {

CredentialStoreError::CredentialStoreError(
    Kind kind, std::optional<std::int32_t> status, const std::string& description)
    : std::runtime_error(description)
    , kind_(kind)
    , status_(status)
{ }

CredentialStoreError CredentialStoreError::secureRandom(std::int32_t status)
{
    return {Kind::secureRandom, status, "安全随机凭证生成失败（" + std::to_string(status) + "）。"};
}

CredentialStoreError CredentialStoreError::keychain(std::int32_t status)
{
    return {Kind::keychain, status, "Keychain 操作失败（" + std::to_string(status) + "）。"};
}

CredentialStoreError CredentialStoreError::invalidEncoding()
{
    return {Kind::invalidEncoding, std::nullopt, "凭证编码无效。"};
}

} // namespace tovrin
