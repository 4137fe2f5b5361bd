/*
 * Maps the three workbench destinations to their raw texts and back. The parser compares against
 * rawValue of each destination, so the two directions share one table, and any other text,
 * including one that differs only in case, gives none.
 */
#include "client/ZentroviaWorkbenchDestination.h"

namespace tovrin {

std::optional<ZentroviaWorkbenchDestination> workbenchDestinationFromRawValue(std::string_view raw) noexcept
{
    for (auto destination : {ZentroviaWorkbenchDestination::current, ZentroviaWorkbenchDestination::catalog,
             ZentroviaWorkbenchDestination::shelf}) {
        if (rawValue(destination) == raw) {
            return destination;
        }
    }
    return std::nullopt;
}

std::string_view rawValue(ZentroviaWorkbenchDestination destination) noexcept
{
    switch (destination) {
    case ZentroviaWorkbenchDestination::current:
        return "current";
    case ZentroviaWorkbenchDestination::catalog:
        return "catalog";
    case ZentroviaWorkbenchDestination::shelf:
        break;
    }
    return "shelf";
}

} // namespace tovrin
