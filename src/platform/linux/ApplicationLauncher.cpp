/*
 * Spawns the bundle program detached from this process. File actions rebind descriptors 0 to 2 to
 * /dev/null and close everything from 3 up, and attributes start a new session, reset every signal
 * to its default and clear the signal mask. Each setup step runs only while the previous ones
 * returned 0, so the first failure skips the rest and the spawn, and both setup objects are
 * destroyed on every path past their initialisation.
 */
#include "platform/linux/ApplicationLauncher.h"

#include "platform/linux/PlatformError.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <cstring>

extern char** environ;

namespace tovrin::platform {

pid_t launchApplication(const std::string& bundlePath)
{
    const std::string program = bundlePath + "/Contents/MacOS/Tovrin";
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        throw PlatformError("cannot prepare the launch");
    }
    if (posix_spawnattr_init(&attributes) != 0) {
        // The file actions are already initialised here, so they are destroyed before throwing.
        posix_spawn_file_actions_destroy(&actions);
        throw PlatformError("cannot prepare the launch");
    }
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    int status = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (status == 0) {
        status = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    if (status == 0) {
        status = posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (status == 0) {
        status = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    }
    if (status == 0) {
        status = posix_spawnattr_setflags(
            &attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    if (status == 0) {
        status = posix_spawnattr_setsigdefault(&attributes, &all);
    }
    if (status == 0) {
        status = posix_spawnattr_setsigmask(&attributes, &none);
    }
    pid_t process = -1;
    if (status == 0) {
        char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
        status = posix_spawn(&process, program.c_str(), &actions, &attributes, arguments, environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The posix_spawn functions return an error number instead of setting errno, so status is what
    // strerror describes.
    if (status != 0) {
        throw PlatformError("cannot start " + program + ": " + std::strerror(status));
    }
    return process;
}

} // namespace tovrin::platform
