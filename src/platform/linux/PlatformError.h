#pragma once

#include <stdexcept>
#include <string>

namespace tovrin::platform {

// A Linux layer could not do its work (what a failed system tool would report). The message
// says why, for tests and logs; the update installer shows none.
class PlatformError : public std::runtime_error {
public:
    explicit PlatformError(const std::string& message)
        : std::runtime_error(message)
    { }
};

// Throws PlatformError with `what` and the text of the current errno.
[[noreturn]] void failWithErrno(const std::string& what);

} // namespace tovrin::platform
