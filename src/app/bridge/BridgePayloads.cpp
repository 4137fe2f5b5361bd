// The objects the runtime composes for the hosted pages: desktop context, playback state, path
// titles and the client overlay of the home data.

#include "app/bridge/BridgePayloads.h"

#include "app/AppRuntime.h"
#include "client/BuildConfiguration.h"
#include "model/KVTHomeDataOverlay.h"

#include <algorithm>
#include <array>

namespace tovrin {

namespace BridgePayloads {

std::string playbackLibraryTitle(const QString& libraryTitle)
{
    const QString title = libraryTitle.trimmed();
    // Surrounding whitespace is trimmed first, so "  X  " gives "X", and a title that is only
    // blanks is treated as empty.
    if (title.isEmpty() || title == QStringLiteral("等待服务器内容")
        || title == QString::fromUtf8(KVTHomeDataOverlay::placeholderLibraryTitle)) {
        return "当前学习";
    }
    return title.toStdString();
}

std::string displayPlatform(std::string_view platform)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> names{{
        {"linux", "Linux"},
        {"macos", "macOS"},
        {"windows", "Windows"},
    }};
    // Matching is case-sensitive, and an unknown build name passes through unchanged: "freebsd"
    // stays "freebsd".
    for (const auto& [build, display] : names) {
        if (platform == build) {
            return std::string(display);
        }
    }
    return std::string(platform);
}

} // namespace BridgePayloads

namespace {

JSONValue::Array capabilities()
{
    std::vector<std::string> names = AppRuntime::allowedWebCommands();
    // Sorted by code points: the names are ASCII, so byte order is code point order.
    std::sort(names.begin(), names.end());
    JSONValue::Array array(names.begin(), names.end());
    // This name is appended after sorting, so it stays last whatever its place in sort order would
    // be.
    array.emplace_back("mouseCircleQuickCapture");
    return array;
}

} // namespace

JSONValue AppRuntime::desktopContext() const
{
    // The list is built on the first call and the same array is reused on every later call.
    static const JSONValue::Array advertised = capabilities();
    return JSONValue(JSONValue::Object{
        {"appVersion", BuildConfiguration::appVersion()},
        {"business_mode", "client_independent"},
        {"bridge",
            JSONValue::Object{
                {"protocolVersion", 2},
                {"settingsSchemaVersion", 11},
                {"capabilities", advertised},
            }},
        {"channel", "stable"},
        {"platform", BridgePayloads::displayPlatform(BuildConfiguration::platform())},
        {"hasCredential", hasCredential_},
        {"syncState", std::string(rawValue(syncState_))},
        {"contentReady", contentReady_},
        {"floatingSettings", floatingSettingsPayload()},
    });
}

JSONValue AppRuntime::playbackState() const
{
    // follow_visible is true only when the floating window is enabled and the windows are not all
    // hidden; the titles are empty text, not null, until content is ready.
    return JSONValue(JSONValue::Object{
        {"schema_version", 1},
        {"paused", settings_.paused},
        {"follow_visible", settings_.floatingWindowEnabled && !allWindowsHidden_},
        {"content_ready", contentReady_},
        {"current_item_title", contentReady_ ? currentWord_.word : std::string()},
        {"library_title", contentReady_ ? BridgePayloads::playbackLibraryTitle(libraryTitle_) : std::string()},
    });
}

JSONValue AppRuntime::pathTitles() const
{
    const auto optionalText
        = [](const std::optional<std::string>& text) { return text ? JSONValue(*text) : JSONValue(nullptr); };
    JSONValue::Array titles;
    // The path titles are sent only when content is ready, so before that the array is empty.
    if (contentReady_) {
        for (const QString& title : currentPathTitles_) {
            titles.emplace_back(title.toStdString());
        }
    }
    // current_item_id is null both before content is ready and while the local experience is
    // shown, while library_item_id is sent in every state.
    return JSONValue(JSONValue::Object{
        {"schema_version", 1},
        {"current_item_id",
            contentReady_ && !isShowingLocalExperience_ ? optionalText(currentItemID_) : JSONValue(nullptr)},
        {"library_item_id", optionalText(currentLibraryItemID_)},
        {"current_item_title", contentReady_ ? currentWord_.word : std::string()},
        {"path_titles", std::move(titles)},
    });
}

JSONValue AppRuntime::clientOverlay() const
{
    return JSONValue(JSONValue::Object{
        {"content_ready", contentReady_},
        {"paused", settings_.paused},
        {"sync_state", std::string(rawValue(syncState_))},
    });
}

} // namespace tovrin
