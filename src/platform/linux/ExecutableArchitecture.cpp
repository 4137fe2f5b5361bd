/*
 * Checks a program's ELF header against an architecture name: the name picks the expected machine
 * number, the file is opened following links, and the header read from offset 0 must show the ELF
 * magic, the 64-bit class and little-endian data before its machine field is compared.
 */
#include "platform/linux/ExecutableArchitecture.h"

#include "platform/file/LocalFile.h"
#include "platform/linux/PlatformError.h"
#include "platform/seal/BundleTree.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace tovrin::platform {

void verifyExecutableArchitecture(const std::string& path, const std::string& arch)
{
    Elf64_Half machine = 0;
    if (arch == "x86_64") {
        machine = EM_X86_64;
    } else if (arch == "arm64") {
        machine = EM_AARCH64;
    } else {
        throw PlatformError("unknown architecture " + arch);
    }
    RegularFile file;
    try {
        file = openRegularFile(AT_FDCWD, path, LinkAtPath::followed);
    } catch (const LocalFileError&) {
        throw PlatformError("cannot open the program " + path);
    }
    Elf64_Ehdr header{};
    if (::pread(file.descriptor.get(), &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
        throw PlatformError("the program " + path + " is too short");
    }
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64
        || header.e_ident[EI_DATA] != ELFDATA2LSB) {
        throw PlatformError("the program " + path + " is no 64-bit little-endian ELF file");
    }
    // e_machine as the little-endian file stores it, whatever the byte order of this machine.
    unsigned char machineBytes[2] = {};
    // The bytes 0x3E 0x00, for example, combine to 62, EM_X86_64; reading e_machine as a native
    // integer would swap them on a big-endian host.
    std::memcpy(machineBytes, &header.e_machine, sizeof machineBytes);
    if ((machineBytes[0] | (machineBytes[1] << 8)) != machine) {
        throw PlatformError("the program " + path + " is for another architecture");
    }
}

} // namespace tovrin::platform
