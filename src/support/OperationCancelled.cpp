/*
 * Supplies the fixed user-visible text of the cancellation error.
 */
#include "support/OperationCancelled.h"

namespace tovrin {

const char* OperationCancelled::what() const noexcept
{
    return "操作已取消。";
}

} // namespace tovrin
