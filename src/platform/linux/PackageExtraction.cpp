/*
 * Unpacks a gzip-compressed tar payload into an empty folder, admitting only a tree under
 * Tovrin.app of folders, regular files and links that stay inside it. extractPayload wraps a
 * descriptor or a memory block in a reader factory; extract clamps the limits, checks the folder
 * is empty, makes it the working folder and runs extractEntries, removing everything written if
 * anything throws. extractEntries checks each header in turn, rewrites its path, permissions and
 * ownership, then copies a regular file's data block by block against its declared size.
 */
#include "platform/linux/PackageExtraction.h"

#include "platform/linux/FileTree.h"
#include "platform/linux/PlatformError.h"
#include "platform/seal/BundleTree.h"

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <set>

namespace tovrin::platform {

namespace {

// The one top-level entry allowed: every path must begin with it, and it must be a folder.
constexpr std::string_view topFolder = "Tovrin.app";

// Deleters free a reader or writer on every exit, including the throw from refuse.
struct ReadFree {
    void operator()(archive* handle) const noexcept { archive_read_free(handle); }
};
struct WriteFree {
    void operator()(archive* handle) const noexcept { archive_write_free(handle); }
};
using Reader = std::unique_ptr<archive, ReadFree>;
using Writer = std::unique_ptr<archive, WriteFree>;

[[noreturn]] void refuse(const std::string& why)
{
    throw PlatformError("the package payload is refused: " + why);
}

// Works inside `folder` for as long as it lives, then returns to the previous working folder.
// libarchive's secure extraction takes relative paths only, so the extraction runs in the
// target folder; the updater and the tests that call this run on one thread.
class WorkingFolder {
public:
    // previous_ is opened before the change with O_PATH, which is enough to fchdir back to it.
    explicit WorkingFolder(const std::string& folder)
        : previous_(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC))
    {
        const seal::FileDescriptor target(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!previous_ || !target) {
            throw PlatformError("cannot open the folder " + folder + ": " + std::strerror(errno));
        }
        if (::fchdir(target.get()) != 0) {
            throw PlatformError("cannot enter the folder " + folder + ": " + std::strerror(errno));
        }
    }
    ~WorkingFolder()
    {
        // A destructor must not throw, so a failed return is only ignored.
        if (::fchdir(previous_.get()) != 0) {
            // The previous folder is gone; stay where we are.
        }
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    seal::FileDescriptor previous_;
};

// The entry's path without a trailing "/", checked: under "Tovrin.app", no empty, "." or
// ".." parts, within the length and depth bounds.
std::string checkedPath(const char* raw)
{
    if (raw == nullptr) {
        refuse("an entry has no readable path");
    }
    std::string path = raw;
    // One trailing slash, as tar gives folders, is dropped; a second leaves an empty last part,
    // refused below.
    if (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    if (path.empty() || path.size() > ExtractionLimits::longestPath) {
        refuse("an entry path is empty or too long");
    }
    std::size_t components = 0;
    std::size_t start = 0;
    // Runs once per component, the last one ending at the path's size, after which start passes
    // the size and the loop ends; "Tovrin.app/Contents/x" counts 3.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view component(path.data() + start, end - start);
        if (component.empty() || component == "." || component == "..") {
            refuse("the entry path " + path + " has an empty, \".\" or \"..\" part");
        }
        // Only the first component is compared with topFolder.
        if (components == 0 && component != topFolder) {
            refuse("the entry " + path + " lies outside Tovrin.app");
        }
        ++components;
        start = end + 1;
    }
    if (components > ExtractionLimits::deepestPath) {
        refuse("the entry path " + path + " is too deep");
    }
    return path;
}

// Anything other than ARCHIVE_OK, warnings included, refuses the payload.
void check(archive* handle, int status, const char* what)
{
    if (status != ARCHIVE_OK) {
        const char* message = archive_error_string(handle);
        refuse(std::string(what) + ": " + (message != nullptr ? message : "unknown error"));
    }
}

void extractEntries(archive* reader, const ExtractionLimits& limits)
{
    Writer writer(archive_write_disk_new());
    if (!writer) {
        refuse("cannot start the extraction");
    }
    // The writer also refuses links in the way, ".." parts and absolute paths on its own side.
    check(writer.get(),
        archive_write_disk_set_options(writer.get(),
            ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS),
        "cannot set up the extraction");

    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    std::set<std::string> seen;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        check(reader, status, "unreadable archive");
        // Every header counts, so the header one past limits.entries is refused before it is
        // written.
        if (++entries > limits.entries) {
            refuse("more entries than the package declares");
        }
        const std::string path = checkedPath(archive_entry_pathname(entry));
        // Paths are compared after the trailing slash is dropped, so "a/" and "a" are the same
        // entry.
        if (!seen.insert(path).second) {
            refuse("the entry " + path + " appears twice");
        }
        if (archive_entry_hardlink(entry) != nullptr) {
            refuse("the entry " + path + " is a hard link");
        }
        if (archive_entry_sparse_count(entry) > 0) {
            refuse("the entry " + path + " is a sparse file");
        }
        const auto type = archive_entry_filetype(entry);
        const bool isTop = path == topFolder;
        std::int64_t size = 0;
        // Folders get 0755 whatever the archive says; the top entry passes only as a folder, which
        // keeps the substring taken for a link below within its path.
        if (type == AE_IFDIR) {
            archive_entry_set_perm(entry, 0755);
        } else if (isTop) {
            refuse("Tovrin.app is not a folder");
        } else if (type == AE_IFREG) {
            if (!archive_entry_size_is_set(entry) || archive_entry_size(entry) < 0) {
                refuse("the file " + path + " has no size");
            }
            size = archive_entry_size(entry);
            // bytes never exceeds limits.bytes, so the difference cannot wrap: with a limit of 100
            // and 90 used, a 20-byte file is refused because 20 > 10.
            if (static_cast<std::uint64_t>(size) > limits.bytes - bytes) {
                refuse("more bytes than the package declares");
            }
            bytes += static_cast<std::uint64_t>(size);
            // Only the owner's execute bit chooses between 0755 and 0644.
            archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0100) != 0 ? 0755 : 0644);
        } else if (type == AE_IFLNK) {
            // path.substr skips "Tovrin.app/", so a link at "Tovrin.app/Contents/a" is checked as
            // "Contents/a" against its target.
            const char* target = archive_entry_symlink(entry);
            // Inside the bundle: the link's path below "Tovrin.app/", its target read from there.
            if (target == nullptr || !seal::symlinkStaysInside(path.substr(topFolder.size() + 1), target)) {
                refuse("the link " + path + " leads outside Tovrin.app");
            }
        } else {
            refuse("the entry " + path + " is no folder, file or link");
        }
        // The checked path replaces the raw one, so the disk sees exactly the text that passed the
        // checks.
        archive_entry_set_pathname(entry, path.c_str());
        // Owner, group, their names, file flags, ACLs and extended attributes from the archive are
        // dropped before the header is written.
        archive_entry_set_uid(entry, 0);
        archive_entry_set_gid(entry, 0);
        archive_entry_set_uname(entry, nullptr);
        archive_entry_set_gname(entry, nullptr);
        archive_entry_set_fflags(entry, 0, 0);
        archive_entry_acl_clear(entry);
        archive_entry_xattr_clear(entry);
        check(writer.get(), archive_write_header(writer.get(), entry), "cannot extract");
        if (type == AE_IFREG) {
            std::int64_t copied = 0;
            for (;;) {
                const void* block = nullptr;
                std::size_t length = 0;
                la_int64_t offset = 0;
                const int read = archive_read_data_block(reader, &block, &length, &offset);
                if (read == ARCHIVE_EOF) {
                    break;
                }
                check(reader, read, "unreadable archive");
                // Blocks must follow each other without gaps and fit the declared size: with size
                // 10, offset 0 length 6 then offset 6 length 4 pass, while a block at offset 8, or
                // one of length 5 at offset 6, is refused.
                if (offset < 0 || offset != copied || static_cast<std::int64_t>(length) > size - copied) {
                    refuse("the file " + path + " holds more than its size");
                }
                // Passing a status known to fail reports the writer's own error text through
                // check.
                if (archive_write_data_block(writer.get(), block, length, offset) != ARCHIVE_OK) {
                    check(writer.get(), ARCHIVE_FATAL, "cannot extract");
                }
                copied += static_cast<std::int64_t>(length);
            }
            // A file whose data ends before its declared size is refused.
            if (copied != size) {
                refuse("the file " + path + " is cut short");
            }
        }
        check(writer.get(), archive_write_finish_entry(writer.get()), "cannot extract");
    }
    // The working folder is still the target, so the lstat below looks at the extracted
    // Tovrin.app, and a link in its place fails S_ISDIR.
    check(writer.get(), archive_write_close(writer.get()), "cannot finish the extraction");
    struct stat status { };
    if (::lstat(std::string(topFolder).c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        refuse("the payload holds no Tovrin.app");
    }
}

void extract(const std::function<Reader()>& open, const std::string& folder, const ExtractionLimits& limits)
{
    // Caller limits are clamped to the hard maximums, so a large declared count cannot widen what
    // is accepted.
    const ExtractionLimits bounded{std::min(limits.entries, ExtractionLimits::largestEntryCount),
        std::min(limits.bytes, ExtractionLimits::largestByteCount)};
    {
        // Checked in its own block, so this descriptor is closed before extraction starts.
        const seal::FileDescriptor target(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!target) {
            throw PlatformError("cannot open the folder " + folder + ": " + std::strerror(errno));
        }
        // Only an empty folder: a failure removes everything in it.
        if (!seal::directoryEntries(target.get()).empty()) {
            throw PlatformError("the folder " + folder + " is not empty");
        }
    }
    try {
        // inside is destroyed when the try block exits, before either handler runs, so
        // removeContents resolves folder from the restored working folder; the reader, made after
        // inside, is freed first.
        const WorkingFolder inside(folder);
        const Reader reader = open();
        extractEntries(reader.get(), bounded);
    } catch (const PlatformError&) {
        removeContents(folder);
        throw;
    } catch (const std::exception& error) {
        removeContents(folder);
        throw PlatformError(error.what());
    }
}

Reader newReader()
{
    // Registers only the gzip filter and the tar format with the reader.
    Reader reader(archive_read_new());
    if (!reader || archive_read_support_filter_gzip(reader.get()) != ARCHIVE_OK
        || archive_read_support_format_tar(reader.get()) != ARCHIVE_OK) {
        refuse("cannot start reading the archive");
    }
    return reader;
}

} // namespace

void extractPayload(int descriptor, const std::string& folder, const ExtractionLimits& limits)
{
    extract(
        [descriptor] {
            Reader reader = newReader();
            // The descriptor is read in blocks of 1 << 16, that is 65536 bytes.
            check(reader.get(), archive_read_open_fd(reader.get(), descriptor, 1 << 16), "unreadable archive");
            return reader;
        },
        folder, limits);
}

void extractPayload(const void* bytes, std::size_t size, const std::string& folder, const ExtractionLimits& limits)
{
    extract(
        [bytes, size] {
            Reader reader = newReader();
            // The reader reads straight from bytes, so they must stay valid until extractPayload
            // returns.
            check(reader.get(), archive_read_open_memory(reader.get(), bytes, size), "unreadable archive");
            return reader;
        },
        folder, limits);
}

} // namespace tovrin::platform
