/*
 * Checks the item-id rule: the length first, then each byte against two ASCII ranges, so an
 * upper-case letter or any non-ASCII byte fails.
 */
#include "model/ZentroviaItemIdentity.h"

namespace tovrin {

bool ZentroviaItemIdentity::isValid(std::string_view text) noexcept
{
    if (text.size() != 20) {
        return false;
    }
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) {
            return false;
        }
    }
    return true;
}

} // namespace tovrin
