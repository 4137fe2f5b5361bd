#pragma once

#include <optional>
#include <string_view>

namespace tovrin {

// The workbench pages a service page can ask the client to open.
enum class ZentroviaWorkbenchDestination { current, catalog, shelf };

// Exactly "current", "catalog" or "shelf" (case-sensitive); none for any other text.
std::optional<ZentroviaWorkbenchDestination> workbenchDestinationFromRawValue(std::string_view raw) noexcept;
std::string_view rawValue(ZentroviaWorkbenchDestination destination) noexcept;

} // namespace tovrin
