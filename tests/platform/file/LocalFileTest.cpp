/*
 * Tests the bounded regular-file reader and writer against what can sit at a path: files at and
 * past the bound, sparse files, links, devices, FIFOs, folders and sockets. Each case runs inside
 * a temporary Folder. attempt turns a LocalFileError into an Outcome that holds the refusal
 * reason, so a returned text and a thrown reason are checked with one equality. Other tests grow a
 * file after opening it, create files with a chosen mode, and write to /dev/full to see a failed
 * write reported through errno.
 */
#include "platform/file/LocalFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace tovrin::platform {
namespace {

namespace fs = std::filesystem;
using Reason = LocalFileError::Reason;

// A fresh folder, removed with everything in it.
class Folder {
public:
    Folder()
    {
        // mkdtemp replaces the trailing XXXXXX in place with a unique suffix and creates the
        // folder, so the pattern must be a writable buffer.
        std::string pattern = (fs::temp_directory_path() / "tovrin-local-file.XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    // Deletes the folder and everything made in it, including links, FIFOs and sockets.
    ~Folder() { fs::remove_all(path_); }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void writeText(const std::string& path, const std::string& text)
{
    // The temporary stream truncates any existing file and is flushed and closed at the end of the
    // statement, so the file is complete before the next call.
    std::ofstream(path, std::ios::binary) << text;
}

// What a read came to: the text, or why it was refused.
struct Outcome {
    std::optional<std::string> text;
    std::optional<Reason> refusal;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::string describe(const Outcome& outcome)
{
    if (outcome.text) {
        return "read \"" + *outcome.text + "\"";
    }
    static const char* names[] = {"cannotOpen", "notRegularFile", "tooLarge", "cannotRead"};
    return outcome.refusal ? std::string("refused: ") + names[int(*outcome.refusal)] : "nothing";
}

template <typename Read>
Outcome attempt(Read read)
{
    // Only LocalFileError becomes a refusal; any other exception still escapes and fails the test.
    try {
        return {read(), std::nullopt};
    } catch (const LocalFileError& failure) {
        return {std::nullopt, failure.reason()};
    }
}

Outcome text(std::string value)
{
    return {std::move(value), std::nullopt};
}
Outcome refused(Reason reason)
{
    return {std::nullopt, reason};
}

// Whatever lies at the path, a read answers at once with the bytes of a regular file within the
// bound or with the reason it refused: it never blocks on a FIFO, never reads a device, never
// follows a link unless asked, and never reads past the bound.
TEST(LocalFileTest, AReadTakesOnlyARegularFileWithinItsBound)
{
    Folder folder;
    // Declared outside the cases so the bound socket stays open through the reads. Because it is
    // declared after folder, it is closed before the folder is removed.
    FileDescriptor listening;
    constexpr std::uint64_t limit = 16;
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        Outcome refusingLinks;
        Outcome followingLinks;
    };
    const Case cases[] = {
        {"a regular file", [](const std::string& p) { writeText(p, "words"); }, text("words"), text("words")},
        {"an empty file", [](const std::string& p) { writeText(p, ""); }, text(""), text("")},
        {"a file exactly at the bound", [](const std::string& p) { writeText(p, std::string(limit, 'x')); },
            text(std::string(limit, 'x')), text(std::string(limit, 'x'))},
        {"a file one byte past the bound", [](const std::string& p) { writeText(p, std::string(limit + 1, 'x')); },
            refused(Reason::tooLarge), refused(Reason::tooLarge)},
        {"a sparse file of a gigabyte",
            [](const std::string& p) {
                writeText(p, "");
                // Sets the size to 1 << 30 bytes (1 GiB) without writing any data, so the file is
                // large by its size while holding nothing.
                ASSERT_EQ(::truncate(p.c_str(), off_t(1) << 30), 0);
            },
            refused(Reason::tooLarge), refused(Reason::tooLarge)},
        {"nothing", [](const std::string&) {}, refused(Reason::cannotOpen), refused(Reason::cannotOpen)},
        {"a link to a regular file",
            [&](const std::string& p) {
                writeText(folder / "target", "linked");
                fs::create_symlink(folder / "target", p);
            },
            refused(Reason::cannotOpen), text("linked")},
        {"a link that leads nowhere", [&](const std::string& p) { fs::create_symlink(folder / "missing", p); },
            refused(Reason::cannotOpen), refused(Reason::cannotOpen)},
        {"a link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
            refused(Reason::cannotOpen), refused(Reason::notRegularFile)},
        {"a FIFO without a writer", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
            refused(Reason::notRegularFile), refused(Reason::notRegularFile)},
        {"a folder", [](const std::string& p) { fs::create_directory(p); }, refused(Reason::notRegularFile),
            refused(Reason::notRegularFile)},
        {"a listening socket",
            [&](const std::string& p) {
                listening = FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                // sun_path must hold the path and its terminating NUL, which the memcpy below
                // copies as well.
                ASSERT_LT(p.size(), sizeof address.sun_path);
                std::memcpy(address.sun_path, p.c_str(), p.size() + 1);
                ASSERT_EQ(::bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
                ASSERT_EQ(::listen(listening.get(), 1), 0);
            },
            refused(Reason::notRegularFile), refused(Reason::notRegularFile)},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own path, item0, item1 and so on, so earlier cases never affect later
        // ones.
        const std::string path = folder / ("item" + std::to_string(index++));
        c.make(path);
        // Each path is read twice, once refusing and once following a final link, and the result
        // is compared with the matching column of the case.
        for (const LinkAtPath links : {LinkAtPath::refused, LinkAtPath::followed}) {
            const Outcome found = attempt([&] { return readRegularFile<std::string>(AT_FDCWD, path, limit, links); });
            const Outcome& expected = links == LinkAtPath::refused ? c.refusingLinks : c.followingLinks;
            EXPECT_EQ(found, expected) << (links == LinkAtPath::refused ? "refusing links: " : "following links: ")
                                       << describe(found) << ", expected " << describe(expected);
        }
    }
}

// A file that grows past the bound after it was opened is refused as too large, not cut short.
TEST(LocalFileTest, AFileThatGrowsPastTheBoundAfterItsOpenIsRefused)
{
    Folder folder;
    const std::string path = folder / "growing";
    writeText(path, "small");
    // The descriptor is taken while the file holds five bytes. Writing through the path then
    // truncates and refills the same file, so the open descriptor sees 64 bytes.
    const RegularFile file = openRegularFile(AT_FDCWD, path);
    writeText(path, std::string(64, 'x'));
    // The bound is checked against what is there at read time, not against the size seen at open.
    // The second read returns all 64 bytes, so the failed read did not keep it from starting at
    // the beginning.
    EXPECT_EQ(attempt([&] { return readBounded<std::string>(file, 16); }), refused(Reason::tooLarge));
    EXPECT_EQ(attempt([&] { return readBounded<std::string>(file, 64); }), text(std::string(64, 'x')));
}

// Opened to be written, a missing file is made with the mode asked for; a folder, a FIFO or a
// link in its place is refused and left as it is, and nothing is made where a link leads.
TEST(LocalFileTest, AFileOpenedForWritingIsMadeOnlyWhereNothingLies)
{
    Folder folder;
    // Fixes the umask so the created mode is predictable: 0600 with mask 022 stays 0600. The old
    // mask is restored once the file is made.
    const mode_t mask = ::umask(022);
    {
        const RegularFile made
            = openRegularFile(AT_FDCWD, folder / "new", LinkAtPath::refused, FileAccess::readWriteCreate, 0600);
        EXPECT_TRUE(S_ISREG(made.status.st_mode));
        EXPECT_EQ(made.status.st_mode & 0777, 0600u);
        EXPECT_EQ(::write(made.descriptor.get(), "held", 4), 4);
    }
    ::umask(mask);

    fs::create_directory(folder / "folder");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    // A dangling link whose target must still not exist after the open attempt.
    fs::create_symlink(folder / "elsewhere", folder / "dangling");
    struct Case {
        const char* name;
        std::string path;
        Reason reason;
    };
    const Case cases[] = {
        {"a folder", folder / "folder", Reason::notRegularFile},
        {"a FIFO", folder / "fifo", Reason::notRegularFile},
        {"a link that leads nowhere", folder / "dangling", Reason::cannotOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The opened file is dropped. The empty string only fits attempt's shape, since every case
        // is expected to throw.
        const Outcome found = attempt([&] {
            openRegularFile(AT_FDCWD, c.path, LinkAtPath::refused, FileAccess::readWriteCreate);
            return std::string();
        });
        EXPECT_EQ(found, refused(c.reason)) << describe(found);
    }
    // Opening through the dangling link with links refused created nothing at its target.
    EXPECT_FALSE(fs::exists(folder / "elsewhere"));
    EXPECT_EQ(readRegularFile<std::string>(AT_FDCWD, folder / "new", 16), "held");
}

// A write hands over every byte or says why it could not.
TEST(LocalFileTest, AWriteHandsOverAllBytesOrFails)
{
    Folder folder;
    const std::string payload(3 << 20, 'w');
    {
        const RegularFile file
            = openRegularFile(AT_FDCWD, folder / "written", LinkAtPath::refused, FileAccess::readWriteCreate, 0600);
        EXPECT_TRUE(writeAll(file.descriptor.get(), payload.data(), payload.size()));
    }
    // Reads back with the bound equal to the size, which the first test shows is accepted.
    EXPECT_EQ(readRegularFile<std::string>(AT_FDCWD, folder / "written", payload.size()), payload);

    // On Linux, every write to /dev/full fails with ENOSPC.
    const FileDescriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full);
    // Cleared first so the check below sees only the errno left by writeAll's failure.
    errno = 0;
    EXPECT_FALSE(writeAll(full.get(), payload.data(), 16));
    EXPECT_EQ(errno, ENOSPC);
}

} // namespace
} // namespace tovrin::platform
