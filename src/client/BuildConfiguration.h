#pragma once

#include "client/ZentroviaWorkbenchDestination.h"

#include <QUrl>

#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

// Where the service lives and how the client names itself, fixed when the client is built
// (the hosts and the version are CMake settings). No state: constants and pure functions,
// usable from any thread.
namespace BuildConfiguration {

// https://<service host>, no port, no path.
const QUrl& productionWebOrigin();
// https://<legacy service host>: the service's older web origin, still its own.
const QUrl& legacyProductionWebOrigin();
// The API base: the production web origin followed by "/api".
const QUrl& productionAPIURL();

// Same scheme, host (both compared lower-cased; absent equals absent) and effective port
// (explicit, else 443 for "https", else 80).
bool sameOrigin(const QUrl& a, const QUrl& b);
// On the production or the legacy web origin.
bool isServiceWebOrigin(const QUrl& url);

// The key under which learning positions are kept for the service: the legacy web origin
// followed by "/api" whenever the API base is on a service web origin, else the API base.
std::string zentroviaServiceOrigin();
// The same rule for any API base (the constant above applies it to the build's base).
std::string serviceOriginKey(const QUrl& apiBase);

// "/c/<id>" on the production web origin; none unless the id is a valid item id.
std::optional<QUrl> collectedItemURL(std::string_view itemID);
// "/c/shelf" (shelf, and no destination) or "/c/client/catalog" (current, catalog).
QUrl desktopLibraryURL(std::optional<ZentroviaWorkbenchDestination> destination);
// "list/<page>" on the production web origin; a query or fragment of the page text stays.
QUrl zentroviaBusinessProductURL(std::string_view page);
QUrl zentroviaProductURL(std::string_view page);

// The same pages on a web origin given by the caller (scheme, host, optional port), for a
// client whose service lives elsewhere than the build's hosts.
QUrl desktopLibraryURL(const QUrl& webOrigin, std::optional<ZentroviaWorkbenchDestination> destination);
QUrl zentroviaBusinessProductURL(const QUrl& webOrigin, std::string_view page);
// "/c/connect?connect=desktop": the page where a desktop client is connected to an account.
QUrl desktopConnectURL(const QUrl& webOrigin);
// The search engine's result page for the trimmed term ("https://<search host>/s?wd=…");
// none for a blank term.
std::optional<QUrl> wordLookupURL(std::string_view term);

// The client's version, "major.yyyymmdd.build".
std::string appVersion();
// How the client names its platform and architecture to the service.
std::string platform();
std::string architecture();

} // namespace BuildConfiguration

} // namespace tovrin
