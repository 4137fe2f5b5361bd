#include "client/HeaderValue.h"

namespace tovrin {

bool isSendableHeaderValue(std::string_view value) noexcept
{
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto byte = static_cast<unsigned char>(value[i]);
        if (byte < 0x20 || byte == 0x7F) {
            return false;
        }
        // U+0080 to U+009F are written as C2 80 to C2 9F.
        if (byte == 0xC2 && i + 1 < value.size()) {
            const auto next = static_cast<unsigned char>(value[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                return false;
            }
        }
    }
    return true;
}

} // namespace tovrin
