// The service page facade: page addresses with a one-time ticket, the pages' forwarded
// requests, the home data, the collection inbox and the update check, each under the identity
// of the moment and used only while that identity is still the active one.
//
// Staleness is found by comparing request contexts after each await, never by holding the
// state-transition lock across a request.

#include "feed/WordFeedService.h"

#include "client/BuildConfiguration.h"
#include "client/QueryEncoding.h"
#include "client/ZentroviaAPIClient.h"
#include "feed/FeedErrors.h"
#include "model/KVTHomeDataOverlay.h"
#include "model/Unicode.h"
#include "model/ZentroviaItemIdentity.h"
#include "storage/KeychainCredentialStore.h"
#include "storage/SessionStore.h"
#include "support/OperationCancelled.h"

#include <QString>

namespace tovrin {

namespace {

// A product page and the target its one-time ticket is made for.
struct ProductPage {
    const char* page;
    const char* ticketTarget;
};

ProductPage productPageFor(const std::string& target)
{
    if (target == "playback") {
        return {"playback.html", "playback"};
    }
    if (target == "settings") {
        return {"settings.html", "settings"};
    }
    // Any other target opens the product list's root.
    return {"", "index"};
}

// The address with the items added after the query it already has, each percent-encoded.
QUrl appendingQuery(const QUrl& url, const std::vector<QueryItem>& items)
{
    if (items.empty()) {
        return url;
    }
    const QString existing = url.query(QUrl::FullyEncoded);
    const QString added = QString::fromStdString(encodedQuery(items));
    QUrl result = url;
    result.setQuery(existing.isEmpty() ? added : existing + QLatin1Char('&') + added, QUrl::StrictMode);
    return result;
}

// What a home answer says of the account's sign-in: true, a number other than 0 or "true" is
// signed in; false, 0 or "false" is not; anything else says nothing.
std::optional<bool> signedInValue(const JSONValue& homeData)
{
    const JSONValue* account = homeData.find("account");
    const JSONValue* value = account && account->asObject() ? account->find("signed_in") : nullptr;
    if (!value) {
        return std::nullopt;
    }
    if (const auto flag = value->asBool()) {
        return *flag;
    }
    if (const auto integer = value->asInteger()) {
        return *integer != 0;
    }
    if (const auto number = value->asNumber()) {
        return *number != 0;
    }
    if (const auto* text = value->asString()) {
        if (*text == "true") {
            return true;
        }
        if (*text == "false") {
            return false;
        }
    }
    return std::nullopt;
}

// Two contexts name the same identity; absent equals only absent.
bool sameContext(const std::optional<WordFeedService::ActiveRequestContext>& lhs,
    const std::optional<WordFeedService::ActiveRequestContext>& rhs)
{
    if (!lhs || !rhs) {
        return !lhs && !rhs;
    }
    return lhs->sessionID == rhs->sessionID && lhs->deviceID == rhs->deviceID && lhs->credential == rhs->credential;
}

} // namespace

QCoro::Task<QUrl> WordFeedService::createWebURL(
    std::string target, std::optional<ZentroviaWorkbenchDestination> destination)
{
    // The pages live on the web origin the feed was given; the client's own API base decides
    // whether they share the service's origin (and so get the device and a ticket).
    const QUrl& webOrigin = options_.productionWebOrigin;
    const QUrl& apiBase = apiClient_.baseURL();
    const bool sameOrigin = BuildConfiguration::sameOrigin(apiBase, webOrigin)
        || (!options_.legacyWebOrigin.isEmpty() && BuildConfiguration::sameOrigin(apiBase, options_.legacyWebOrigin));

    const QUrl connect = BuildConfiguration::desktopConnectURL(webOrigin);
    if (target == "home" || (sameOrigin && (target == "workbench" || target == "playback" || target == "settings"))) {
        co_return connect;
    }
    if (target == "workbench") {
        co_return BuildConfiguration::desktopLibraryURL(webOrigin, destination);
    }
    const ProductPage product = productPageFor(target);
    const QUrl page
        = appendingQuery(BuildConfiguration::zentroviaBusinessProductURL(webOrigin, product.page), {{"desktop", "1"}});
    if (!sameOrigin) {
        co_return page;
    }

    if (!state_) {
        const bool adopted = co_await adoptStoredSessionForPages();
        if (!adopted || !state_) {
            co_return page;
        }
    }
    if (state_->deviceID.empty()) {
        co_return page;
    }
    const QUrl withDevice = appendingQuery(page, {{"device_id", state_->deviceID}});

    bool readable = true;
    try {
        co_await reloadActiveCredentialIfNeeded();
    } catch (...) {
        readable = false;
    }
    const auto context = readable ? activeRequestContext() : std::nullopt;
    if (!context) {
        co_return withDevice;
    }
    std::optional<ZentroviaWebTicketResponse> ticket;
    try {
        ticket = co_await apiClient_.createWebTicket(context->deviceID, product.ticketTarget, context->credential);
    } catch (...) {
        // No ticket: the page asks the user to connect instead.
    }
    const std::string trimmedTicket = ticket ? trimmed(ticket->ticket) : std::string();
    if (!isActive(*context) || trimmedTicket.empty()) {
        co_return withDevice;
    }
    co_return appendingQuery(withDevice, {{"ticket", trimmedTicket}});
}

QCoro::Task<bool> WordFeedService::adoptStoredSessionForPages()
{
    std::optional<ZentroviaSessionState> loaded;
    try {
        loaded = sessionStore_.loadOrCreate();
    } catch (...) {
        co_return false;
    }
    co_await removeRetiredCredentials();

    std::optional<std::string> value;
    if (loaded->credentialSlot) {
        try {
            value = co_await credentialStore_.load(*loaded->credentialSlot);
        } catch (...) {
            co_return false;
        }
        if (!value || value->empty()) {
            co_return false;
        }
    }
    {
        const auto lock = co_await acquireStateTransition();
        if (state_) {
            // Start-up (or another caller) installed a state meanwhile: that one stays.
            co_return true;
        }
        setState(restoringLocalCursor(std::move(*loaded)));
        credential_ = value;
    }
    bool isolated = true;
    try {
        co_await isolateIneligibleKVTBatch(false, std::nullopt, {});
    } catch (...) {
        isolated = false;
    }
    // A failed isolation keeps the state adopted but adds nothing to the address.
    co_return isolated;
}

QCoro::Task<JSONValue> WordFeedService::getSettingsConsole(std::map<std::string, std::string> query)
{
    co_await reloadActiveCredentialIfNeeded();
    const auto context = activeRequestContext();
    if (!context) {
        throw ZentroviaAPIError::credentialRejected();
    }
    auto request = apiClient_.getSettingsConsole(std::move(query), context->credential);
    co_return co_await finishForwardedRequest(std::move(request), *context);
}

QCoro::Task<JSONValue> WordFeedService::saveFloatingSettings(JSONValue settings)
{
    co_await reloadActiveCredentialIfNeeded();
    const auto context = activeRequestContext();
    if (!context) {
        throw ZentroviaAPIError::credentialRejected();
    }
    auto request = apiClient_.saveFloatingSettings(std::move(settings), context->credential);
    co_return co_await finishForwardedRequest(std::move(request), *context);
}

QCoro::Task<JSONValue> WordFeedService::finishForwardedRequest(
    QCoro::Task<JSONValue> request, ActiveRequestContext context)
{
    std::optional<JSONValue> answer;
    std::exception_ptr failure;
    try {
        answer = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (!isActive(context)) {
            throw ZentroviaAPIError::credentialRejected();
        }
        co_return std::move(*answer);
    }
    if (isCredentialRejected(failure)) {
        if (isActive(context)) {
            const PlaybackSnapshot recovered = co_await recoverRejectedCredential(false, {});
            (void)recovered;
        }
        throw ZentroviaAPIError::credentialRejected();
    }
    std::rethrow_exception(failure);
}

QCoro::Task<JSONValue> WordFeedService::getHomeData()
{
    co_await reloadActiveCredentialIfNeeded();
    const auto context = activeRequestContext();
    if (!context) {
        throw ZentroviaAPIError::credentialRejected();
    }
    std::optional<JSONValue> answer;
    std::exception_ptr failure;
    try {
        answer = co_await apiClient_.getHomeData(context->credential);
    } catch (...) {
        failure = std::current_exception();
    }

    if (!failure) {
        if (!isActive(*context)) {
            throw OperationCancelled();
        }
        if (const auto signedIn = signedInValue(*answer)) {
            localExperienceAvailable_ = *signedIn ? false : options_.allowsLocalExperience;
        }
        co_return KVTHomeDataOverlay::apply(std::move(*answer), state_ ? state_->kvtBatchState : std::nullopt);
    }

    const auto apiError = apiErrorOf(failure);
    if (apiError && isKVTAccountRequired(*apiError)) {
        if (!isActive(*context)) {
            throw OperationCancelled();
        }
        std::exception_ptr clearing;
        try {
            const bool cleared = co_await clearKVTState(apiError->errorDescription(), *context);
            (void)cleared;
        } catch (...) {
            clearing = std::current_exception();
        }
        std::rethrow_exception(clearing ? clearing : failure);
    }
    if (isCredentialRejected(failure)) {
        if (!isActive(*context)) {
            throw OperationCancelled();
        }
        const PlaybackSnapshot recovered = co_await recoverRejectedCredential(false, {});
        (void)recovered;
        throw ZentroviaAPIError::credentialRejected();
    }
    std::rethrow_exception(failure);
}

QCoro::Task<JSONValue> WordFeedService::collectText(KVTTextCapture capture)
{
    co_await reloadActiveCredentialIfNeeded();
    const auto context = activeRequestContext();
    if (!context || capture.sessionID != context->sessionID) {
        // No identity, or the capture was made under an earlier session.
        throw ZentroviaAPIError::credentialRejected();
    }
    const ZentroviaWebTicketResponse ticket
        = co_await apiClient_.createWebTicket(context->deviceID, "index", context->credential);
    if (!isActive(*context)) {
        throw OperationCancelled();
    }
    const JSONValue answer
        = co_await apiClient_.createInboxCapture(std::move(capture), context->deviceID, ticket.ticket);
    if (!isActive(*context)) {
        throw OperationCancelled();
    }
    const JSONValue* item = answer.find("item");
    const JSONValue* itemID = item && item->asObject() ? item->find("item_id") : nullptr;
    const std::string* text = itemID ? itemID->asString() : nullptr;
    if (!text || !ZentroviaItemIdentity::isValid(*text)) {
        throw ZentroviaAPIError::invalidResponse();
    }
    co_return JSONValue(JSONValue::Object{{"item_id", *text}});
}

std::optional<std::string> WordFeedService::clientUpdateIdentity() const
{
    if (identityTransitionSessionID_ || !state_ || state_->pendingCredentialSlot) {
        return std::nullopt;
    }
    return state_->sessionID + ":" + state_->credentialSlot.value_or("anonymous");
}

QCoro::Task<ClientUpdateResponse> WordFeedService::checkClientUpdate()
{
    co_await reloadActiveCredentialIfNeeded();
    if (identityTransitionSessionID_ || (state_ && state_->pendingCredentialSlot)) {
        // An identity change runs: its outcome decides whose check this would be.
        throw OperationCancelled();
    }
    const auto context = activeRequestContext();
    const auto identity = clientUpdateIdentity();
    std::optional<std::string> credential;
    if (context) {
        credential = context->credential;
    }
    ClientUpdateResponse response = co_await apiClient_.checkClientUpdate(std::move(credential));
    if (!sameContext(context, activeRequestContext()) || clientUpdateIdentity() != identity) {
        throw OperationCancelled();
    }
    co_return response;
}

} // namespace tovrin
