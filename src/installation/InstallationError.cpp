/*
 * Maps each error case to its own name as the exception text; a value outside the four cases falls
 * through to the class name.
 */
#include "installation/InstallationError.h"

namespace tovrin {

const char* InstallationError::what() const noexcept
{
    switch (kind_) {
    case Kind::unsafePath:
        return "unsafePath";
    case Kind::invalidPackage:
        return "invalidPackage";
    case Kind::failedCommand:
        return "failedCommand";
    case Kind::changedApplication:
        return "changedApplication";
    }
    return "InstallationError";
}

} // namespace tovrin
