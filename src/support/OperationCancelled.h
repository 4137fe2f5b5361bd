#pragma once

#include <exception>

namespace tovrin {

// The standard cancellation error: the operation was cancelled, or its result arrived after
// the identity it was made for had been replaced. Its text (`what()`) is the user-visible
// description.
class OperationCancelled : public std::exception {
public:
    const char* what() const noexcept override;
};

} // namespace tovrin
