/*
 * Turns absolute paths into a standard form, either by text alone or by walking the file system
 * and following symbolic links. Both split the path into components and rebuild it with joined.
 * resolvedPath keeps a queue of parts still to visit and puts a link's target parts at the front
 * of that queue, so the target is walked as if it had been written in place of the link.
 */
#include "installation/PathResolution.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <system_error>
#include <vector>

namespace tovrin {

namespace {

std::deque<std::string> components(const std::string& path)
{
    std::deque<std::string> parts;
    std::size_t start = 0;
    // Empty pieces from leading, repeated or trailing slashes are skipped, so "//a//b/" gives "a"
    // and "b".
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

std::string joined(const std::vector<std::string>& parts)
{
    if (parts.empty()) {
        return "/";
    }
    std::string path;
    for (const auto& part : parts) {
        path += '/';
        path += part;
    }
    return path;
}

} // namespace

std::string standardizedPath(const std::string& path)
{
    if (path.empty() || path.front() != '/') {
        return {};
    }
    std::vector<std::string> kept;
    for (const auto& part : components(path)) {
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            if (!kept.empty()) {
                kept.pop_back();
            }
            continue;
        }
        kept.push_back(part);
    }
    return joined(kept);
}

std::string resolvedPath(const std::string& path)
{
    if (path.empty() || path.front() != '/') {
        return {};
    }
    // A limit on links followed per call; the 41st link throws ELOOP, so a cycle of links cannot
    // loop forever.
    constexpr int mostLinks = 40;
    std::deque<std::string> pending = components(path);
    std::vector<std::string> resolved;
    bool missing = false;
    int links = 0;
    while (!pending.empty()) {
        std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            if (!resolved.empty()) {
                resolved.pop_back();
            }
            continue;
        }
        // Once a part is missing, nothing below it is looked up; the rest is only standardized as
        // text.
        if (missing) {
            resolved.push_back(std::move(part));
            continue;
        }
        resolved.push_back(part);
        const std::string candidate = joined(resolved);
        struct stat status { };
        if (::lstat(candidate.c_str(), &status) != 0) {
            if (errno == ENOENT) {
                missing = true;
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "cannot read " + candidate);
        }
        if (S_ISLNK(status.st_mode)) {
            if (++links > mostLinks) {
                throw std::system_error(ELOOP, std::generic_category(), "too many links at " + candidate);
            }
            std::vector<char> buffer(4096);
            const ssize_t length = ::readlink(candidate.c_str(), buffer.data(), buffer.size());
            // A target that fills the whole 4096-byte buffer may have been cut short, and an empty
            // target cannot be followed; both throw.
            if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
                throw std::system_error(
                    length < 0 ? errno : ENAMETOOLONG, std::generic_category(), "cannot read the link " + candidate);
            }
            const std::string target(buffer.data(), static_cast<std::size_t>(length));
            resolved.pop_back();
            if (target.front() == '/') {
                resolved.clear();
            }
            auto targetParts = components(target);
            // For the path "/a/l/.." with l pointing to "b/c", the queue becomes "b", "c", "..",
            // which resolves to "/a/b".
            pending.insert(pending.begin(), targetParts.begin(), targetParts.end());
        } else if (!S_ISDIR(status.st_mode) && !pending.empty()) {
            throw std::system_error(ENOTDIR, std::generic_category(), candidate + " is no folder");
        }
    }
    return joined(resolved);
}

} // namespace tovrin
