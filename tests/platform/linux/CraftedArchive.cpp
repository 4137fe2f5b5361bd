/*
 * Writes a gzip-compressed pax tar through libarchive from a list of CraftedEntry values, copying
 * each field into the entry header as given, so tests can build archives that a normal packer
 * would refuse. Each entry gets a header, and only regular files get data after it: first the
 * contents, then the requested zeros streamed from one fixed 64 KiB buffer, so the bytes written
 * match the declared size. A failure to open the file or write a header throws std::runtime_error.
 */
#include "platform/linux/CraftedArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/sysmacros.h>

#include <memory>
#include <stdexcept>

namespace tovrin::test {

void writeCraftedArchive(const std::string& path, const std::vector<CraftedEntry>& entries)
{
    // The unique_ptr frees the writer on every way out of the function, including the throws
    // below.
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), &archive_write_free);
    archive_write_add_filter_gzip(writer.get());
    archive_write_set_format_pax_restricted(writer.get());
    if (archive_write_open_filename(writer.get(), path.c_str()) != ARCHIVE_OK) {
        throw std::runtime_error("cannot write " + path);
    }
    // One 64 KiB block of zeros is reused for every file, so a zeros count of many megabytes needs
    // no matching memory.
    const std::string zeros(1 << 16, '\0');
    for (const auto& crafted : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname(entry.get(), crafted.path.c_str());
        archive_entry_set_perm(entry.get(), crafted.permissions);
        // The declared size is contents plus zeros, e.g. contents "ab" with zeros 3 gives 5; only
        // the file case sets it, so other kinds carry no size.
        const auto dataSize = static_cast<std::int64_t>(crafted.contents.size() + crafted.zeros);
        switch (crafted.kind) {
        case CraftedEntry::Kind::folder:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            break;
        case CraftedEntry::Kind::file:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_size(entry.get(), dataSize);
            break;
        case CraftedEntry::Kind::symlink:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink(entry.get(), crafted.target.c_str());
            break;
        // A hard link keeps the regular-file type and names its target through the hardlink field;
        // no size or data is written for it.
        case CraftedEntry::Kind::hardlink:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_hardlink(entry.get(), crafted.target.c_str());
            break;
        case CraftedEntry::Kind::characterDevice:
            archive_entry_set_filetype(entry.get(), AE_IFCHR);
            archive_entry_set_rdev(entry.get(), makedev(1, 3));
            break;
        case CraftedEntry::Kind::fifo:
            archive_entry_set_filetype(entry.get(), AE_IFIFO);
            break;
        }
        // The header must go out before any data of its entry; on failure libarchive's own message
        // is put into the exception.
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) {
            throw std::runtime_error(std::string("cannot write an entry: ") + archive_error_string(writer.get()));
        }
        if (crafted.kind == CraftedEntry::Kind::file) {
            archive_write_data(writer.get(), crafted.contents.data(), crafted.contents.size());
            // Writes the zeros in chunks of at most 64 KiB: zeros = 70000 takes 65536 and then
            // 4464, and 64 MiB takes 1024 full chunks.
            for (std::uint64_t left = crafted.zeros; left > 0;) {
                const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
                archive_write_data(writer.get(), zeros.data(), chunk);
                left -= chunk;
            }
        }
    }
    // Closing flushes the gzip stream and the tar trailer; the unique_ptr then frees the writer.
    archive_write_close(writer.get());
}

} // namespace tovrin::test
