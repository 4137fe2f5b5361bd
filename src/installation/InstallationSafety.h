#pragma once

#include <QUrl>

#include <string>
#include <string_view>

namespace tovrin {

// The rules both programs apply to the installation's paths, names and contents. Everything
// here is synchronous, stateless and does blocking file work on the caller's thread.
namespace InstallationSafety {

inline constexpr std::string_view bundleName = "Tovrin.app";
inline constexpr std::string_view bundleExtension = "app";
inline constexpr std::string_view executablePath = "Contents/MacOS/Tovrin";
inline constexpr std::string_view stagingPrefix = ".zentrovia-update-";
inline constexpr std::string_view requestFileName = "request.json";
inline constexpr std::string_view refusedVolumePrefix = "/Volumes/";

// The standardized form of a file URL whose path has no symbolic link at any level; throws
// InstallationError::unsafePath for any other URL (not a local absolute file URL, a host,
// query or fragment, or a link on the path). Parts that do not exist yet are taken as written.
QUrl canonical(const QUrl& url);

// Checks, in order: both canonical; the bundle's extension is "app" and its name "Tovrin.app";
// the staging folder lies directly beside it and is named ".zentrovia-update-" + a UUID
// (either case); the bundle does not lie under "/Volumes/". Throws InstallationError::unsafePath.
void validateLocations(const QUrl& application, const QUrl& run);

// The SHA-256 of the file's contents as 64 lower-case hex digits, read in 1 MiB chunks. The
// URL must be canonical (unsafePath); errors of opening and reading pass through as
// std::system_error.
std::string digest(const QUrl& file);

// The digest of the bundle's program, bundle + "Contents/MacOS/Tovrin".
std::string fingerprint(const QUrl& application);

// Exchanges the staged bundle run + "Tovrin.app" with the installed one in one atomic step,
// after checking both locations, that the staged bundle's path is canonical, and that the
// installed program still has `originalFingerprint` (else changedApplication; nothing moved).
// A failed exchange throws FileWriteError and has changed nothing.
void replace(const QUrl& application, const QUrl& run, const std::string& originalFingerprint);

// The local path of a file URL as UTF-8 text, and a file URL with `relative` appended to its
// path ("…/Tovrin.app" + "Contents/MacOS/Tovrin").
std::string localPath(const QUrl& url);
QUrl appending(const QUrl& url, std::string_view relative);
// The file URL of an absolute local path.
QUrl fileURL(const std::string& path);

} // namespace InstallationSafety

} // namespace tovrin
