/*
 * Checks that platform::verifyExecutableArchitecture accepts a file only when it is an ELF image
 * for the named architecture. It runs over the test's own executable and over synthetic ELF
 * headers written to a temporary folder. Each synthetic header changes one property (class, byte
 * order, machine or length), so a refusal is tied to that property; a script, a missing path and a
 * folder are refused as well.
 */
#include "platform/linux/ExecutableArchitecture.h"
#include "BuildSettings.h"
#include "platform/linux/PlatformError.h"
#include "platform/linux/ProcessTable.h"
#include "updater/testbundle/TestBundle.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <string>

using namespace tovrin;

namespace {

// Turns the check into yes or no: a return means accepted, a PlatformError means refused, and any
// other exception escapes and fails the test.
bool accepted(const std::string& path, const std::string& arch)
{
    try {
        platform::verifyExecutableArchitecture(path, arch);
        return true;
    } catch (const platform::PlatformError&) {
        return false;
    }
}

// An ELF header with the given class, byte order and machine, padded to a plausible length.
std::string elfHeader(unsigned char elfClass, unsigned char byteOrder, std::uint16_t machine)
{
    // 256 zero bytes, then the ELF magic, class, byte order and version are set; every other field
    // stays zero.
    std::string header(256, '\0');
    std::memcpy(header.data(), ELFMAG, SELFMAG);
    header[EI_CLASS] = static_cast<char>(elfClass);
    header[EI_DATA] = static_cast<char>(byteOrder);
    header[EI_VERSION] = EV_CURRENT;
    // e_machine is the 16-bit field at offset 18, stored in the header's own byte order: machine
    // 0x1234 gives bytes 0x34, 0x12 little-endian and 0x12, 0x34 big-endian.
    header[18] = static_cast<char>(byteOrder == ELFDATA2LSB ? machine & 0xff : machine >> 8);
    header[19] = static_cast<char>(byteOrder == ELFDATA2LSB ? machine >> 8 : machine & 0xff);
    return header;
}

TEST(ExecutableArchitecture, Table)
{
    test::TemporaryFolder folder;
    // The architecture this build is not, so the own executable can also be checked for a refusal.
    const std::string other = std::string(TOVRIN_ARCH) == "arm64" ? "x86_64" : "arm64";
    test::writeFile(folder / "x86_64", elfHeader(ELFCLASS64, ELFDATA2LSB, EM_X86_64), true);
    test::writeFile(folder / "arm64", elfHeader(ELFCLASS64, ELFDATA2LSB, EM_AARCH64), true);
    test::writeFile(folder / "32-bit", elfHeader(ELFCLASS32, ELFDATA2LSB, EM_X86_64), true);
    test::writeFile(folder / "big-endian", elfHeader(ELFCLASS64, ELFDATA2MSB, EM_AARCH64), true);
    test::writeFile(folder / "script", "#!/bin/sh\nexit 0\n", true);
    // Only the first 40 bytes: magic and machine are present, but the file is shorter than a full
    // 64-bit ELF header of 64 bytes.
    test::writeFile(folder / "short", elfHeader(ELFCLASS64, ELFDATA2LSB, EM_X86_64).substr(0, 40), true);
    struct Case {
        std::string path;
        std::string arch;
        bool accepted;
    };
    // The 32-bit and big-endian cases pair a machine with its matching name, so only the class or
    // byte order can cause the refusal; "i386" is a name no header here matches.
    const Case cases[] = {
        {platform::ownExecutablePath(), TOVRIN_ARCH, true},
        {platform::ownExecutablePath(), other, false},
        {folder / "x86_64", "x86_64", true},
        {folder / "arm64", "arm64", true},
        {folder / "x86_64", "arm64", false},
        {folder / "arm64", "x86_64", false},
        {folder / "32-bit", "x86_64", false},
        {folder / "big-endian", "arm64", false},
        {folder / "script", TOVRIN_ARCH, false},
        {folder / "short", "x86_64", false},
        {folder / "missing", TOVRIN_ARCH, false},
        {folder.path(), TOVRIN_ARCH, false},
        {folder / "x86_64", "i386", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(accepted(c.path, c.arch), c.accepted) << c.path << " for " << c.arch;
    }
}

} // namespace
