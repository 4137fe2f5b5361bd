#include "storage/DesktopCredential.h"

#include "storage/CredentialStoreError.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>

namespace tovrin {

std::string makeDesktopCredential()
{
    std::array<unsigned char, 32> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom draws from the kernel's CSPRNG; it blocks only until the pool is
        // initialised at boot, and a short read can only follow an interrupting signal.
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw CredentialStoreError::secureRandom(errno);
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

} // namespace tovrin
