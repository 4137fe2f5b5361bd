/*
 * Packs a bundle folder into the gzip tar payload through libarchive. One handle writes to
 * payloadPath; writeHeader adds and counts one entry header per item. File data follows its header
 * directly, so each file's size is fixed before its bytes are written. The walk starts from a
 * descriptor opened without following links.
 */
#include "platform/seal/BundleArchive.h"

#include "platform/seal/BundleTree.h"
#include "platform/seal/SealError.h"

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace tovrin::seal {

namespace {

// Deleters that let unique_ptr release the libarchive handle and entries on every exit path,
// thrown errors included.
struct ArchiveFree {
    void operator()(archive* handle) const noexcept { archive_write_free(handle); }
};
struct EntryFree {
    void operator()(archive_entry* entry) const noexcept { archive_entry_free(entry); }
};

void check(archive* handle, int status)
{
    // Any status but ARCHIVE_OK throws, warnings included, using libarchive's message when it has
    // one.
    if (status != ARCHIVE_OK) {
        const char* message = archive_error_string(handle);
        throw SealError(std::string("cannot write the payload: ") + (message != nullptr ? message : "unknown error"));
    }
}

} // namespace

BundleArchiveSummary writeBundleArchive(const std::string& bundlePath, const std::string& payloadPath)
{
    std::unique_ptr<archive, ArchiveFree> handle(archive_write_new());
    check(handle.get(), archive_write_add_filter_gzip(handle.get()));
    check(handle.get(), archive_write_set_format_pax_restricted(handle.get()));
    check(handle.get(), archive_write_open_filename(handle.get(), payloadPath.c_str()));

    BundleArchiveSummary summary;
    const auto writeHeader
        = [&](const std::string& path, mode_t type, mode_t permissions, std::int64_t size, const std::string& target) {
              std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
              archive_entry_set_pathname(entry.get(), path.c_str());
              archive_entry_set_filetype(entry.get(), type);
              archive_entry_set_perm(entry.get(), permissions);
              archive_entry_set_size(entry.get(), size);
              // A zero modification time on every entry keeps the archive identical for an
              // identical tree; no owner is ever set.
              archive_entry_set_mtime(entry.get(), 0, 0);
              if (!target.empty()) {
                  archive_entry_set_symlink(entry.get(), target.c_str());
              }
              check(handle.get(), archive_write_header(handle.get(), entry.get()));
              ++summary.entries;
          };

    const FileDescriptor root(::open(bundlePath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root) {
        throw SealError("cannot open the bundle " + bundlePath + ": " + std::strerror(errno));
    }
    // The root is always named "Tovrin.app/", whatever bundlePath's last component is, and
    // walkTree is given the same name so item paths are built under it.
    writeHeader("Tovrin.app/", AE_IFDIR, 0755, 0, {});
    std::vector<char> buffer(1 << 20);
    walkTree(root.get(), "Tovrin.app", [&](const TreeEntry& item) {
        const mode_t mode = item.status.st_mode;
        if (S_ISDIR(mode)) {
            // A trailing slash marks folder paths, the same form the root entry uses.
            writeHeader(item.path + "/", AE_IFDIR, 0755, 0, {});
        } else if (S_ISLNK(mode)) {
            std::vector<char> target(4096);
            const ssize_t length = ::readlinkat(item.parent, item.name.c_str(), target.data(), target.size());
            // Empty targets and ones of 4096 bytes or more are refused; a link entry carries no
            // data, so its size is 0.
            if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
                throw SealError("cannot read the link " + item.path);
            }
            writeHeader(item.path, AE_IFLNK, 0755, 0, std::string(target.data(), static_cast<std::size_t>(length)));
        } else if (S_ISREG(mode)) {
            const FileDescriptor file(::openat(item.parent, item.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (!file) {
                throw SealError("cannot open " + item.path + ": " + std::strerror(errno));
            }
            // The header fixes the entry's size at the walk's st_size before any byte of the file
            // is read.
            writeHeader(item.path, AE_IFREG, (mode & S_IXUSR) != 0 ? 0755 : 0644, item.status.st_size, {});
            std::uint64_t written = 0;
            for (;;) {
                const ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
                if (count < 0 && errno == EINTR) {
                    continue;
                }
                if (count < 0) {
                    throw SealError("cannot read " + item.path + ": " + std::strerror(errno));
                }
                if (count == 0) {
                    break;
                }
                // A short write becomes a throw through check, which reports libarchive's current
                // error text.
                if (archive_write_data(handle.get(), buffer.data(), static_cast<std::size_t>(count)) != count) {
                    check(handle.get(), ARCHIVE_FATAL);
                }
                written += static_cast<std::uint64_t>(count);
            }
            // The file grew or shrank after its stat, so the size already written in the header no
            // longer fits its data.
            if (written != static_cast<std::uint64_t>(item.status.st_size)) {
                throw SealError("the file " + item.path + " changed while it was packed");
            }
            // unpackedBytes sums only file contents; folders and links add nothing.
            summary.unpackedBytes += written;
        } else {
            throw SealError("the item " + item.path + " is no folder, file or link");
        }
        return true;
    });
    // Closing finishes the gzip stream and the tar; its failure also throws, so a cut-off payload
    // is never reported as written.
    check(handle.get(), archive_write_close(handle.get()));
    return summary;
}

} // namespace tovrin::seal
