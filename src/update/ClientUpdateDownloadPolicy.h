#pragma once

#include <boost/url/url_view.hpp>

#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace tovrin {

// The one shape of address from which the client downloads an update package:
//   https://<download host>[:443]/desktop/releases/<platform>/<arch>/<version>/<file>.tovrinpkg?sign=…&t=…
// with a valid target version as folder, a plain ASCII file name, and a query of exactly
// one "sign" (32 hex digits) and one "t" (a decimal number without leading zero).
class ClientUpdateDownloadPolicy {
public:
    using HostSet = std::set<std::string, std::less<>>;

    ClientUpdateDownloadPolicy() = delete;

    // The hosts that serve release packages (the build's update download host).
    static const HostSet& productionHosts();

    // True when the address has the accepted shape and its host, in lower case, is in
    // `allowedHosts` (expected in lower case). The address is read as written: an empty
    // user part ("https://@host") or a lone "#" counts as present, and it must keep the
    // strict form of `parseStrictAddress`.
    static bool accepts(boost::urls::url_view address, const HostSet& allowedHosts);
    // The same for an address text, read with `parseStrictAddress`; a text that is no
    // address is not accepted.
    static bool accepts(std::string_view address, const HostSet& allowedHosts);
};

} // namespace tovrin
