/*
 * Decides whether an address is one the client may download an update package from. A text address
 * is first parsed strictly; the parsed address is then checked for the https scheme and an allowed
 * lowercased host that also has a row in the prefix table. The port, user part, fragment and
 * encoded escapes are checked next. The decoded path must then carry the host's prefix, the
 * package ending, one version folder and one file name, followed by a query of exactly two items.
 * The host table is built once, on first use, and productionHosts is its key set.
 */
#include "update/ClientUpdateDownloadPolicy.h"

#include "BuildSettings.h"

#include "update/ClientUpdateVersion.h"

#include "model/AddressComponents.h"
#include "model/StrictAddress.h"
#include "model/Unicode.h"

#include <unicode/uchar.h>

#include <array>
#include <map>
#include <optional>
#include <vector>

namespace tovrin {

namespace {

using PrefixTable = std::map<std::string, std::string, std::less<>>;

// Host -> the path prefix that addresses on that host must begin with.
const PrefixTable& pathPrefixes()
{
    // The only row is built from build settings; a host without a row is refused even when the
    // caller allows it.
    static const PrefixTable table{
        {TOVRIN_UPDATE_DOWNLOAD_HOST, "/desktop/releases/" TOVRIN_PLATFORM "/" TOVRIN_ARCH "/"},
    };
    return table;
}

bool isASCIIDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}
bool isASCIILetter(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isASCIIHexDigit(char c) noexcept
{
    return isASCIIDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool containsControlOrFormat(std::string_view text) noexcept
{
    // Invalid UTF-8 counts as a hit here, so malformed bytes are refused by the same rule as
    // control characters.
    if (!isValidUTF8(text)) {
        return true; // bytes that are no text are refused with the same rule
    }
    std::size_t offset = 0;
    while (offset < text.size()) {
        // Decodes one code point at a time and asks ICU for its general category, so both Cc
        // characters such as NUL and Cf characters such as a zero-width joiner are caught.
        const char32_t c = decodeUTF8(text, offset);
        const auto category = u_charType(static_cast<UChar32>(c));
        if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR) {
            return true;
        }
    }
    return false;
}

bool hasDotSegment(std::string_view path) noexcept
{
    std::size_t start = 0;
    // Every segment is checked, empty ones included. For "/a/../b" the segments are "", "a" and
    // "..", and the function returns true at "..". The <= also checks the empty last segment after
    // a trailing slash.
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string_view segment
            = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
        if (segment == "." || segment == "..") {
            return true;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return false;
}

bool isAcceptedFileName(std::string_view name) noexcept
{
    // Accepts a name such as "app-1.2.tovrinpkg" and refuses ".hidden" for its first character and
    // "a..b" for its double dot.
    if (name.empty() || !(isASCIILetter(name.front()) || isASCIIDigit(name.front()))) {
        return false;
    }
    if (name.find("..") != std::string_view::npos) {
        return false;
    }
    for (const char c : name) {
        if (!(isASCIILetter(c) || isASCIIDigit(c) || c == '-' || c == '_' || c == '.')) {
            return false;
        }
    }
    return true;
}

bool isAcceptedSign(std::string_view value) noexcept
{
    // Exactly 32 hex digits, in either case.
    if (value.size() != 32) {
        return false;
    }
    for (const char c : value) {
        if (!isASCIIHexDigit(c)) {
            return false;
        }
    }
    return true;
}

bool isAcceptedTimestamp(std::string_view value) noexcept
{
    // Up to 19 digits always fit in an unsigned 64-bit integer.
    if (value.empty() || value.size() > 19 || value.front() == '0') {
        return false;
    }
    for (const char c : value) {
        if (!isASCIIDigit(c)) {
            return false;
        }
    }
    return true;
}

bool hasAcceptedQuery(boost::urls::url_view address)
{
    if (!address.has_query()) {
        return false;
    }
    // Names and values are compared after percent-decoding; "+" stays a plus sign. The items are
    // read from the raw query text (see AddressComponents.h).
    const auto params = addressQueryItems(address);
    // Exactly two items are allowed, so one of each name is the only shape that passes the loop
    // below.
    if (params.size() != 2) {
        return false;
    }
    std::optional<std::string> sign;
    std::optional<std::string> timestamp;
    bool sawSign = false;
    bool sawTimestamp = false;
    for (const auto& param : params) {
        // The seen flags send a repeated name to the else branch: "sign=…&sign=…" is refused even
        // though its count is two.
        if (param.name == "sign" && !sawSign) {
            sawSign = true;
            sign = param.value;
        } else if (param.name == "t" && !sawTimestamp) {
            sawTimestamp = true;
            timestamp = param.value;
        } else {
            return false;
        }
    }
    return sign && timestamp && isAcceptedSign(*sign) && isAcceptedTimestamp(*timestamp);
}

} // namespace

const ClientUpdateDownloadPolicy::HostSet& ClientUpdateDownloadPolicy::productionHosts()
{
    // Built once, from the keys of the prefix table.
    static const HostSet hosts = [] {
        HostSet result;
        for (const auto& [host, prefix] : pathPrefixes()) {
            result.insert(host);
        }
        return result;
    }();
    return hosts;
}

bool ClientUpdateDownloadPolicy::accepts(std::string_view address, const HostSet& allowedHosts)
{
    // Text that does not parse as a strict address is refused before any other check.
    const auto parsed = parseStrictAddress(address);
    return parsed && accepts(*parsed, allowedHosts);
}

bool ClientUpdateDownloadPolicy::accepts(boost::urls::url_view address, const HostSet& allowedHosts)
{
    if (!hasStrictAddressForm(address)) {
        return false;
    }
    // The scheme is compared in lower case, so "HTTPS" passes.
    if (!address.has_scheme() || lowercased(address.scheme()) != "https") {
        return false;
    }
    // The host as written: a percent-encoded host name is not a form the service uses.
    if (!address.has_authority() || address.encoded_host().empty()) {
        return false;
    }
    const std::string host = lowercased(address.encoded_host());
    if (!allowedHosts.contains(host)) {
        return false;
    }
    // The host must pass the caller's set and also have a row here, because the row supplies the
    // path prefix.
    const auto row = pathPrefixes().find(host);
    if (row == pathPrefixes().end()) {
        return false;
    }
    const std::string& prefix = row->second;

    // An empty port ("host:") is the default port, as RFC 3986 reads it.
    if (address.has_port() && !address.port().empty() && address.port_number() != 443) {
        return false;
    }
    if (address.has_userinfo() || address.has_password() || address.has_fragment()) {
        return false;
    }

    // These checks run on the encoded path, lowercased so that "%2E" and "%2e" both match. An
    // encoded dot, slash, backslash, percent sign or NUL therefore cannot turn into a dot segment
    // or an extra folder after decoding.
    const std::string encodedPath = lowercased(address.encoded_path());
    for (const std::string_view escape : {"%2e", "%2f", "%5c", "%25", "%00"}) {
        if (encodedPath.find(escape) != std::string::npos) {
            return false;
        }
    }

    const std::string path = address.path();
    // The prefix is compared case-sensitively against the decoded path, while the extension is
    // compared in lower case.
    if (!path.starts_with(prefix) || !lowercased(path).ends_with(".tovrinpkg")) {
        return false;
    }
    if (path.find('\\') != std::string::npos || path.find("//") != std::string::npos) {
        return false;
    }
    if (containsControlOrFormat(path)) {
        return false;
    }
    if (hasDotSegment(path)) {
        return false;
    }

    // Exactly one slash must remain after the prefix. For example, "1.2.3/app.tovrinpkg" splits
    // into the version folder and the file name, while "a/b/c", or text with no slash, is refused.
    const std::string_view rest = std::string_view(path).substr(prefix.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || rest.find('/', slash + 1) != std::string_view::npos) {
        return false;
    }
    if (!ClientUpdateVersion::isValidTarget(rest.substr(0, slash))) {
        return false;
    }
    if (!isAcceptedFileName(rest.substr(slash + 1))) {
        return false;
    }
    // The query is checked last, and only once the whole path has passed.
    return hasAcceptedQuery(address);
}

} // namespace tovrin
