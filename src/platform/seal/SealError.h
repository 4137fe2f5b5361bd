#pragma once

#include <stdexcept>
#include <string>

namespace tovrin::seal {

// A seal, key or package that is missing, malformed, untrusted or does not match what it
// covers. The message says which check failed; it is for the build tools and tests, the
// programs do not show it.
class SealError : public std::runtime_error {
public:
    explicit SealError(const std::string& message)
        : std::runtime_error(message)
    { }
};

} // namespace tovrin::seal
