/*
 * Reads position-request links from their raw text with one strict check, `readRequest`, on the
 * query as written, so "v=%31" or a repeated name fails. `requestID` and `activatesClient` each
 * parse the link again through it. `targetsCommand` only matches scheme, host and path, so it also
 * holds for malformed requests to this command.
 */
#include "app/launch/KVTSyncPositionURLParser.h"

#include "app/launch/LaunchURL.h"
#include "app/launch/LaunchURLReader.h"
#include "model/Identifiers.h"

namespace tovrin {

namespace {

constexpr std::string_view syncPositionPath = "/sync-position";

// The query's pieces as written, split at every "&" with empty pieces kept.
std::vector<std::string_view> splitPieces(std::string_view query)
{
    // "a&&b" gives "a", "" and "b", and a trailing "&" gives an empty last piece; any empty piece
    // then fails for lacking "=".
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = query.find('&', start);
        pieces.push_back(query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

struct Request {
    std::string requestID;
    bool activate = false;
};

std::optional<Request> readRequest(std::string_view raw)
{
    const auto url = launch::readReference(raw);
    // A link without "?" fails here; "?" with an empty query passes but splits into one empty
    // piece and fails the count.
    if (!url || !launch::hasSchemeAndHost(*url, "kvt") || url->has_userinfo() || url->has_port()
        || std::string_view(url->encoded_path()) != syncPositionPath || url->has_fragment() || !url->has_query()) {
        return std::nullopt;
    }
    const auto pieces = splitPieces(std::string_view(url->encoded_query()));
    // Each name may appear once and "v" and "request_id" are required, so two pieces mean those
    // two and three mean "activate" as well.
    if (pieces.size() != 2 && pieces.size() != 3) {
        return std::nullopt;
    }
    std::optional<std::string_view> version;
    std::optional<std::string_view> requestID;
    std::optional<std::string_view> activate;
    for (const std::string_view piece : pieces) {
        const std::size_t equals = piece.find('=');
        if (equals == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view name = piece.substr(0, equals);
        const std::string_view value = piece.substr(equals + 1);
        std::optional<std::string_view>* slot = nullptr;
        if (name == "v") {
            slot = &version;
        } else if (name == "request_id") {
            slot = &requestID;
        } else if (name == "activate") {
            slot = &activate;
        } else {
            return std::nullopt;
        }
        // A repeated name fails even when both values are equal.
        if (slot->has_value()) {
            return std::nullopt;
        }
        *slot = value;
    }
    // A missing "v" also fails, since an empty optional never equals "1"; a present "activate"
    // must be exactly "1".
    if (version != std::string_view("1") || (activate && *activate != "1") || !requestID
        || !isLowercaseUUID(*requestID)) {
        return std::nullopt;
    }
    // The value "1" was checked above, so the flag is true exactly when "activate" is present.
    return Request{std::string(*requestID), activate.has_value()};
}

} // namespace

bool KVTSyncPositionURLParser::targetsCommand(std::string_view raw)
{
    const auto url = launch::readReference(raw);
    return url && launch::hasSchemeAndHost(*url, "kvt") && std::string_view(url->encoded_path()) == syncPositionPath;
}

std::optional<std::string> KVTSyncPositionURLParser::requestID(std::string_view raw)
{
    auto request = readRequest(raw);
    if (!request) {
        return std::nullopt;
    }
    return std::move(request->requestID);
}

bool KVTSyncPositionURLParser::activatesClient(std::string_view raw)
{
    const auto request = readRequest(raw);
    return request && request->activate;
}

} // namespace tovrin
