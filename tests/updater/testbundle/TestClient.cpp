// The test client: a small program that stands in for Contents/MacOS/Tovrin in test bundles.
// Without arguments it marks that it runs and waits to be ended; with a package, version, size
// and SHA-256 it hands the installation off to the bundle's TovrinUpdater as the client does.
// See CMakeLists.txt beside it.

#include "TestClientSupport.h"

#include "installation/InstallationRequest.h"
#include "installation/InstallationSafety.h"
#include "platform/linux/FileTree.h"
#include "platform/linux/ProcessTable.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

// The process environment, passed unchanged to the spawned updater.
extern char** environ;

namespace {

using namespace tovrin;
namespace Safety = InstallationSafety;

// An unopenable file yields an empty string. A read error stops the loop, keeping whatever was
// read so far.
std::string readWholeFile(const std::string& path)
{
    std::string contents;
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return contents;
    }
    char buffer[65536];
    ssize_t count = 0;
    while ((count = ::read(file, buffer, sizeof buffer)) > 0) {
        contents.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(file);
    return contents;
}

// A version 4 UUID in upper case, as the client names its staging folder.
std::string upperCaseUUID()
{
    unsigned char bytes[16] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        std::abort();
    }
    // Sets the version nibble to 4 and the variant bits to binary 10, as RFC 4122 requires for
    // random UUIDs.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

int handOff(const std::string& bundle, const std::string& package, const std::string& version, std::int64_t size,
    const std::string& sha256)
{
    const QUrl application = Safety::canonical(Safety::fileURL(bundle));
    const std::string applicationPath = Safety::localPath(application);
    // The staging folder sits beside the bundle and is named by the staging prefix plus a fresh
    // UUID, so each hand-off gets its own folder.
    const std::string run
        = platform::parentPath(applicationPath) + "/" + std::string(Safety::stagingPrefix) + upperCaseUUID();
    // Any exception from validation reaches main, which prints "ERROR" with its text and exits
    // with 3.
    Safety::validateLocations(application, Safety::fileURL(run));
    // Mode 0700 keeps the folder to this user. mkdir fails if the folder already exists.
    if (::mkdir(run.c_str(), 0700) != 0) {
        return 3;
    }
    const std::string updater = run + "/TovrinUpdater";
    // The updater runs from a copy in the staging folder rather than from inside the bundle.
    if (!test::writeFileAtomically(
            updater, updater + ".partial", readWholeFile(applicationPath + "/Contents/Helpers/TovrinUpdater"), 0755)) {
        return 3;
    }
    const InstallationRequest request(application, Safety::canonical(Safety::fileURL(package)), version, size, sha256,
        static_cast<std::int32_t>(::getpid()));
    const std::string requestPath = run + "/" + std::string(Safety::requestFileName);
    if (!test::writeFileAtomically(requestPath, requestPath + ".partial", request.encode(), 0600)) {
        return 3;
    }

    int input[2];
    int output[2];
    // Both pipes are close-on-exec, the dup2 actions hand the child copies on descriptors 0 and 1,
    // and everything from 3 up is closed. The child therefore holds no stray pipe ends, and
    // reading output sees end of file once the child exits.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
        return 3;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    char* const arguments[] = {const_cast<char*>(updater.c_str()), const_cast<char*>(requestPath.c_str()), nullptr};
    pid_t process = -1;
    const int started = posix_spawn(&process, updater.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    if (started != 0) {
        return 3;
    }
    // Reports the updater's pid on standard output before the handshake.
    std::printf("updater %d\n", static_cast<int>(process));
    std::fflush(stdout);

    // At most 16 bytes, one at a time, up to a newline.
    std::string line;
    // The handshake line is read one byte at a time, so nothing past the newline is consumed, and
    // it is capped at 16 bytes. End of file or an error stops the loop early.
    while (line.size() < 16) {
        char byte = 0;
        const ssize_t count = ::read(output[0], &byte, 1);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        line.push_back(byte);
        if (byte == '\n') {
            break;
        }
    }
    ::close(output[0]);
    // Only an exact "READY\n" gets the INSTALL command. The status is 0 only if that command was
    // written whole.
    if (line == "READY\n") {
        const bool sent = test::writeAll(input[1], "INSTALL\n");
        ::close(input[1]);
        std::printf("%s", sent ? "READY\n" : "SEND FAILED\n");
        return sent ? 0 : 1;
    }
    ::close(input[1]);
    // Otherwise prints whatever arrived, or "EOF" when nothing did, and exits with 1.
    std::printf("%s", line.empty() ? "EOF\n" : line.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    ::signal(SIGPIPE, SIG_IGN);
    const std::string program = platform::ownExecutablePath();
    // The program is <bundle>/Contents/MacOS/Tovrin.
    const std::string bundle = platform::parentPath(platform::parentPath(platform::parentPath(program)));
    try {
        if (argc == 1) {
            return test::runMarkedUntilEnded(program, bundle);
        }
        if (argc == 5) {
            // The size is parsed in base 10, and text that is not a number yields 0.
            return handOff(bundle, argv[1], argv[2], std::strtoll(argv[3], nullptr, 10), argv[4]);
        }
    } catch (const std::exception& error) {
        std::printf("ERROR %s\n", error.what());
        return 3;
    }
    // Any other argument count prints the usage and exits with 2.
    std::fputs("usage: Tovrin [<package> <version> <size> <sha256>]\n", stderr);
    return 2;
}
