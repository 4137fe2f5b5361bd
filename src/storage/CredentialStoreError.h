#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace tovrin {

// Failure of the credential store or of making a credential. The text (`what()`) is the
// user-visible description.
class CredentialStoreError : public std::runtime_error {
public:
    enum class Kind { secureRandom, keychain, invalidEncoding };

    // The secure random source refused; `status` is its error number.
    static CredentialStoreError secureRandom(std::int32_t status);
    // The keychain refused, was locked or could not be reached; `status` is its error code.
    static CredentialStoreError keychain(std::int32_t status);
    // A credential that is not valid UTF-8, on its way in or out.
    static CredentialStoreError invalidEncoding();

    Kind kind() const noexcept { return kind_; }
    // The status of `secureRandom` and `keychain`; none for `invalidEncoding`.
    std::optional<std::int32_t> status() const noexcept { return status_; }

private:
    CredentialStoreError(Kind kind, std::optional<std::int32_t> status, const std::string& description);

    Kind kind_;
    std::optional<std::int32_t> status_;
};

} // namespace tovrin
