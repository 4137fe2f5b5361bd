#pragma once

#include <QUrl>

#include <optional>
#include <string_view>

namespace tovrin::WebOrigin {

// The one origin rule of the web shell and the bridge. Addresses are read with the strict
// address reader; two origins are the same under `BuildConfiguration::sameOrigin` (scheme and
// host without case, effective ports). Pure functions, any thread.

// Whether `address` lies on `origin`: it must be an absolute address with a host; its user
// part, path, query and fragment play no part.
bool contains(const QUrl& origin, const QUrl& address);

// The reference text resolved against `origin` and made absolute (a relative path, an absolute
// path, a scheme-relative or an absolute address); none when the text or the result is not an
// address by the strict reader.
std::optional<QUrl> resolve(const QUrl& origin, std::string_view reference);

} // namespace tovrin::WebOrigin
