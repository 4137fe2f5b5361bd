/*
 * Builds the service's fixed addresses from build-time constants and derives page and search
 * addresses from them. The origin constants are parsed once, on first use, into function-local
 * statics; a malformed constant ends the program there. Origin comparison treats scheme and host
 * case-insensitively and an absent port as the scheme's default. Both production hosts count as
 * the service when a storage key is built.
 */
#include "client/BuildConfiguration.h"

#include "BuildSettings.h"

#include "client/QueryEncoding.h"
#include "model/Unicode.h"
#include "model/ZentroviaItemIdentity.h"

#include <QtGlobal>

namespace tovrin::BuildConfiguration {

namespace {

QUrl parseBuildAddress(const char* text)
{
    QUrl url(QString::fromUtf8(text), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        // qFatal terminates the process; every caller here passes a build-settings constant.
        qFatal("build configuration: \"%s\" is not an absolute address", text);
    }
    return url;
}

int effectivePort(const QUrl& url)
{
    if (url.port() >= 0) {
        return url.port();
    }
    return url.scheme() == QLatin1String("https") ? 443 : 80;
}

bool equalIgnoringCase(const QString& a, const QString& b)
{
    // Absent (empty) equals absent; one absent is unequal; otherwise lower-cased.
    return a.toLower() == b.toLower();
}

} // namespace

const QUrl& productionWebOrigin()
{
    static const QUrl origin = parseBuildAddress("https://" TOVRIN_SERVICE_HOST);
    return origin;
}

const QUrl& legacyProductionWebOrigin()
{
    static const QUrl origin = parseBuildAddress("https://" TOVRIN_LEGACY_SERVICE_HOST);
    return origin;
}

const QUrl& productionAPIURL()
{
    static const QUrl base = parseBuildAddress("https://" TOVRIN_SERVICE_HOST "/api");
    return base;
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    // Path, query and user parts are ignored, so an API base ending in "/api" still matches its
    // web origin.
    return equalIgnoringCase(a.scheme(), b.scheme()) && equalIgnoringCase(a.host(), b.host())
        && effectivePort(a) == effectivePort(b);
}

bool isServiceWebOrigin(const QUrl& url)
{
    return sameOrigin(url, productionWebOrigin()) || sameOrigin(url, legacyProductionWebOrigin());
}

std::string serviceOriginKey(const QUrl& apiBase)
{
    if (isServiceWebOrigin(apiBase)) {
        // Both production hosts map to one key built from the legacy host, so the two share it.
        // Any other base is its own fully encoded text.
        return legacyProductionWebOrigin().toString(QUrl::FullyEncoded).toStdString() + "/api";
    }
    return apiBase.toString(QUrl::FullyEncoded).toStdString();
}

std::string zentroviaServiceOrigin()
{
    return serviceOriginKey(productionAPIURL());
}

std::optional<QUrl> collectedItemURL(std::string_view itemID)
{
    if (!ZentroviaItemIdentity::isValid(itemID)) {
        return std::nullopt;
    }
    // An absolute path, so resolving replaces any path the origin has.
    QUrl reference(QStringLiteral("/c/") + QString::fromUtf8(itemID.data(), static_cast<qsizetype>(itemID.size())));
    if (!reference.isValid()) {
        return std::nullopt;
    }
    return productionWebOrigin().resolved(reference);
}

QUrl desktopLibraryURL(std::optional<ZentroviaWorkbenchDestination> destination)
{
    return desktopLibraryURL(productionWebOrigin(), destination);
}

QUrl desktopLibraryURL(const QUrl& webOrigin, std::optional<ZentroviaWorkbenchDestination> destination)
{
    // Comparing an optional with a value is false when the optional is empty, so no destination
    // opens the shelf.
    const bool catalog = destination == ZentroviaWorkbenchDestination::current
        || destination == ZentroviaWorkbenchDestination::catalog;
    return webOrigin.resolved(QUrl(catalog ? QStringLiteral("/c/client/catalog") : QStringLiteral("/c/shelf")));
}

QUrl zentroviaBusinessProductURL(std::string_view page)
{
    return zentroviaBusinessProductURL(productionWebOrigin(), page);
}

QUrl zentroviaBusinessProductURL(const QUrl& webOrigin, std::string_view page)
{
    // The added slash makes the relative "list/..." resolve beneath the origin's path instead of
    // replacing its last segment.
    const QUrl base(webOrigin.toString(QUrl::FullyEncoded) + QLatin1Char('/'));
    return base.resolved(
        QUrl(QStringLiteral("list/") + QString::fromUtf8(page.data(), static_cast<qsizetype>(page.size()))));
}

QUrl desktopConnectURL(const QUrl& webOrigin)
{
    return webOrigin.resolved(QUrl(QStringLiteral("/c/connect?connect=desktop")));
}

QUrl zentroviaProductURL(std::string_view page)
{
    return zentroviaBusinessProductURL(page);
}

std::optional<QUrl> wordLookupURL(std::string_view term)
{
    // Leading and trailing white space is dropped; a term of only white space gives no address.
    const auto text = trimmedView(term);
    if (text.empty()) {
        return std::nullopt;
    }
    // Every byte but the unreserved ones is percent-encoded, "+" included, so a plus sign
    // reaches the search engine as a plus and not as a space.
    const std::string address
        = std::string("https://" TOVRIN_WEB_SEARCH_HOST "/s?") + encodedQuery({{"wd", std::string(text)}});
    QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

std::string appVersion()
{
    return TOVRIN_VERSION;
}

std::string platform()
{
    return TOVRIN_PLATFORM;
}

std::string architecture()
{
    return TOVRIN_ARCH;
}

} // namespace tovrin::BuildConfiguration
