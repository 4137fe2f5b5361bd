#pragma once

// Hexadecimal digits in texts (colours, percent-encoded bytes, key digits).
namespace tovrin {

// The value 0 to 15 of an ASCII hexadecimal digit of either case; -1 for any other byte.
constexpr int hexDigitValue(char c) noexcept
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace tovrin
