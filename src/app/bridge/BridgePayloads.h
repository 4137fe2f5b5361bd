#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace tovrin::BridgePayloads {

// Rules behind the objects the runtime composes for the hosted pages. Pure functions.

// The library title the playback state shows: the title trimmed of white space and line
// breaks at both ends; "当前学习" when that is empty, the title before any service content
// ("等待服务器内容") or the default title of a word batch ("澄屿当前批次").
std::string playbackLibraryTitle(const QString& libraryTitle);

// How the client names its platform to the pages: the display form of the build's platform
// ("Linux" for "linux"); a platform without a known display form keeps its build name.
std::string displayPlatform(std::string_view platform);

} // namespace tovrin::BridgePayloads
