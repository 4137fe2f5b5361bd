#include "installation/InstallationRequest.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace tovrin {

using nlohmann::json;

namespace {

std::string urlText(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded).toStdString();
}

// A URL only in the form `urlText` writes it. Qt's parser takes texts it then writes in
// another form ("file:///a##" has the fragment "#", written "file:///a#%23", which reads back
// as another URL); such a text names no URL the writer could have meant and is refused, so
// what is read is always what is written back.
std::optional<QUrl> parseURL(const json& value)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    const std::string& text = value.get_ref<const std::string&>();
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty() || urlText(url) != text) {
        return std::nullopt;
    }
    return url;
}

template <typename Integer>
std::optional<Integer> parseInteger(const json& value)
{
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<Integer>::max())) {
            return std::nullopt;
        }
        return static_cast<Integer>(number);
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number < std::numeric_limits<Integer>::min() || number > std::numeric_limits<Integer>::max()) {
            return std::nullopt;
        }
        return static_cast<Integer>(number);
    }
    return std::nullopt;
}

} // namespace

std::string InstallationRequest::encode() const
{
    const json document{
        {"application", urlText(application_)},
        {"package", urlText(package_)},
        {"version", version_},
        {"size", size_},
        {"sha256", sha256_},
        {"parentPID", parentPID_},
    };
    return document.dump();
}

std::optional<InstallationRequest> InstallationRequest::decode(std::string_view text)
{
    json document;
    try {
        document = json::parse(text);
    } catch (const json::exception&) {
        return std::nullopt;
    }
    if (!document.is_object()) {
        return std::nullopt;
    }
    for (const char* key : {"application", "package", "version", "size", "sha256", "parentPID"}) {
        if (!document.contains(key)) {
            return std::nullopt;
        }
    }
    auto application = parseURL(document["application"]);
    auto package = parseURL(document["package"]);
    const auto size = parseInteger<std::int64_t>(document["size"]);
    const auto parentPID = parseInteger<std::int32_t>(document["parentPID"]);
    if (!application || !package || !size || !parentPID || !document["version"].is_string()
        || !document["sha256"].is_string()) {
        return std::nullopt;
    }
    return InstallationRequest(std::move(*application), std::move(*package), document["version"].get<std::string>(),
        *size, document["sha256"].get<std::string>(), *parentPID);
}

} // namespace tovrin
