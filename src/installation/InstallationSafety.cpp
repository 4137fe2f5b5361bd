/*
 * Checks the installer's paths and file contents. canonical turns a file URL into its standardized
 * path and refuses any URL that is not plain local or has a symbolic link on it. validateLocations
 * checks the names and places of the bundle and the staging folder, and digest hashes a file's
 * bytes. replace runs these in a fixed order: the locations, then the staged path, then the
 * installed program's hash against the one the caller took earlier with fingerprint, and only then
 * the exchange. No state is kept between calls.
 */
#include "installation/InstallationSafety.h"

#include "installation/InstallationError.h"
#include "installation/PathResolution.h"
#include "platform/linux/DirectoryExchange.h"
#include "platform/seal/Sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace tovrin::InstallationSafety {

namespace {

bool isHexDigit(char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// 8-4-4-4-12 hexadecimal digits, either case.
bool isUUIDText(std::string_view text) noexcept
{
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Dashes sit at indexes 8, 13, 18 and 23, splitting the 32 digits into groups of 8, 4, 4,
        // 4 and 12; every other index must be a hex digit.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !isHexDigit(text[i])) {
            return false;
        }
    }
    return true;
}

std::string lastComponentOf(const std::string& path)
{
    // With no "/", find_last_of gives npos and npos + 1 wraps to 0, so the whole text is returned;
    // "/a/b" gives "b".
    return path.substr(path.find_last_of('/') + 1);
}

std::string parentOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    // A slash at index 0 means the parent is the root, kept as "/" rather than the empty text:
    // "/x" gives "/", and "/a/b" gives "/a".
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Owns one descriptor and closes it on destruction, so every exit from digest, a thrown read error
// included, releases it; a negative descriptor from a failed open is never closed.
class OpenFile {
public:
    explicit OpenFile(int descriptor) noexcept
        : descriptor_(descriptor)
    { }
    ~OpenFile()
    {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int get() const noexcept { return descriptor_; }

private:
    int descriptor_;
};

} // namespace

std::string localPath(const QUrl& url)
{
    return url.toLocalFile().toStdString();
}

QUrl fileURL(const std::string& path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path));
}

QUrl appending(const QUrl& url, std::string_view relative)
{
    std::string path = localPath(url);
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += relative;
    return fileURL(path);
}

QUrl canonical(const QUrl& url)
{
    if (!url.isValid() || url.scheme() != QLatin1String("file") || !url.host().isEmpty() || url.hasQuery()
        || url.hasFragment() || !url.userInfo().isEmpty() || url.port() != -1) {
        throw InstallationError::unsafePath();
    }
    const std::string path = localPath(url);
    const std::string standardized = standardizedPath(path);
    // An empty standardized path means the path was not absolute; an embedded NUL would cut the
    // path short at the system calls.
    if (standardized.empty() || path.find('\0') != std::string::npos) {
        throw InstallationError::unsafePath();
    }
    std::string resolved;
    try {
        resolved = standardizedPath(resolvedPath(path));
    } catch (const std::system_error&) {
        throw InstallationError::unsafePath();
    }
    // Any link on the path makes the resolved form differ from the text-only form: for "/a/link/x"
    // with link pointing to "/b", "/b/x" is not "/a/link/x", so it throws.
    if (resolved != standardized) {
        throw InstallationError::unsafePath();
    }
    return fileURL(standardized);
}

void validateLocations(const QUrl& application, const QUrl& run)
{
    const std::string app = localPath(canonical(application));
    const std::string stage = localPath(canonical(run));
    const std::string appName = lastComponentOf(app);
    const auto dot = appName.find_last_of('.');
    // The name needs a non-empty stem and the extension "app", so ".app" and "Tovrin" fail here
    // before the exact-name check.
    if (dot == std::string::npos || dot == 0 || appName.substr(dot + 1) != bundleExtension) {
        throw InstallationError::unsafePath();
    }
    if (appName != bundleName) {
        throw InstallationError::unsafePath();
    }
    if (parentOf(stage) != parentOf(app)) {
        throw InstallationError::unsafePath();
    }
    const std::string stageName = lastComponentOf(stage);
    // rfind at position 0 tests only for a prefix, and everything after the prefix must be exactly
    // one UUID text, with nothing following it.
    if (stageName.rfind(stagingPrefix, 0) != 0
        || !isUUIDText(std::string_view(stageName).substr(stagingPrefix.size()))) {
        throw InstallationError::unsafePath();
    }
    if (app.rfind(refusedVolumePrefix, 0) == 0) {
        throw InstallationError::unsafePath();
    }
}

std::string digest(const QUrl& file)
{
    // Called only for its check, which throws unsafePath; its result is discarded, and the file
    // opened is the URL's own local path.
    canonical(file);
    const std::string path = localPath(file);
    // Non-blocking, so that a pipe planted at the path cannot hang the read.
    const OpenFile opened(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (opened.get() < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot open " + path);
    }
    seal::Sha256 hash;
    std::vector<std::uint8_t> chunk(1 << 20);
    for (;;) {
        const ssize_t count = ::read(opened.get(), chunk.data(), chunk.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            throw std::system_error(errno, std::generic_category(), "cannot read " + path);
        }
        if (count == 0) {
            break;
        }
        hash.update(std::span<const std::uint8_t>(chunk.data(), static_cast<std::size_t>(count)));
    }
    return seal::hexText(hash.finish());
}

std::string fingerprint(const QUrl& application)
{
    // Only the program file is hashed, not the whole bundle, so other files inside the bundle can
    // change without a mismatch.
    return digest(appending(application, executablePath));
}

void replace(const QUrl& application, const QUrl& run, const std::string& originalFingerprint)
{
    validateLocations(application, run);
    // The staged bundle's own path must be canonical, so a link planted at run + "Tovrin.app" is
    // refused before anything moves.
    const QUrl staged = canonical(appending(run, bundleName));
    // Compared as exact text, so the fingerprint passed in must have the same lower-case hex form
    // that digest produces.
    if (digest(appending(application, executablePath)) != originalFingerprint) {
        throw InstallationError::changedApplication();
    }
    try {
        // A system error from the exchange becomes FileWriteError, which carries no error code or
        // path.
        platform::exchangeDirectoryEntries(localPath(canonical(application)), localPath(staged));
    } catch (const std::system_error&) {
        throw FileWriteError();
    }
}

} // namespace tovrin::InstallationSafety
