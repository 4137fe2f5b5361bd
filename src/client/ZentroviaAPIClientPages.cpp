// Page, capture and settings endpoints: web tickets, the settings console, floating
// settings, the home data and the inbox capture. Answers other than the web ticket are
// passed through unread.
#include "client/ZentroviaAPIClient.h"

#include "capture/KVTTextCapture.h"
#include "client/HeaderValue.h"
#include "model/Unicode.h"
#include "model/ZentroviaWebTicketResponse.h"

#include <algorithm>

namespace tovrin {

namespace {

ZentroviaRequest makeRequest(std::string method, std::string path, std::optional<std::string> credential)
{
    ZentroviaRequest request;
    request.method = std::move(method);
    request.path = std::move(path);
    request.credential = std::move(credential);
    return request;
}

} // namespace

QCoro::Task<ZentroviaWebTicketResponse> ZentroviaAPIClient::createWebTicket(
    std::string deviceID, std::string target, std::optional<std::string> credential)
{
    auto request = makeRequest("POST", "desktop/web-ticket", std::move(credential));
    request.bodyData
        = JSONValue(JSONValue::Object{{"device_id", std::move(deviceID)}, {"target", std::move(target)}}).dump();
    // The ticket goes out later as a header value: one that could not be sent is an answer
    // of the wrong form.
    co_return co_await sendData<ZentroviaWebTicketResponse>(std::move(request), [](const JSONValue& value) {
        auto response = ZentroviaWebTicketResponse::decode(value);
        if (response && !isSendableHeaderValue(response->ticket)) {
            response.reset();
        }
        return response;
    });
}

QCoro::Task<JSONValue> ZentroviaAPIClient::getSettingsConsole(
    std::map<std::string, std::string> query, std::optional<std::string> credential)
{
    auto request = makeRequest("GET", "desktop/v2/settings-console", std::move(credential));
    for (const auto& [key, value] : query) {
        request.query.push_back(QueryItem{key, value});
    }
    // Ascending by key, compared by code points after canonical normalisation (UTF-8 byte
    // order is code point order). The map's own order is that of the raw keys, which the
    // stable sort keeps between equivalent spellings.
    std::stable_sort(request.query.begin(), request.query.end(),
        [](const QueryItem& lhs, const QueryItem& rhs) { return normalizedNFC(lhs.name) < normalizedNFC(rhs.name); });
    co_return co_await sendJSON(std::move(request));
}

QCoro::Task<JSONValue> ZentroviaAPIClient::saveFloatingSettings(
    JSONValue settings, std::optional<std::string> credential)
{
    auto request = makeRequest("POST", "desktop/floating-settings", std::move(credential));
    // Member names go out as the page wrote them.
    request.bodyData = settings.dump();
    co_return co_await sendJSON(std::move(request));
}

QCoro::Task<JSONValue> ZentroviaAPIClient::createInboxCapture(
    KVTTextCapture capture, std::string deviceID, std::string ticket)
{
    // Authorised by the one-time ticket and the device, never by the credential.
    auto request = makeRequest("POST", "zentrovia/v2/workbench/inbox/items", std::nullopt);
    request.bodyData = capture.body().dump();
    request.webTicket = std::move(ticket);
    request.deviceID = std::move(deviceID);
    co_return co_await sendJSON(std::move(request));
}

QCoro::Task<JSONValue> ZentroviaAPIClient::getHomeData(std::optional<std::string> credential)
{
    co_return co_await sendJSON(makeRequest("GET", "desktop/v2/home", std::move(credential)));
}

} // namespace tovrin
