#include "updater/NumericVersion.h"

#include <gnu/libc-version.h>

namespace tovrin {

namespace {

bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// Compares two runs of digits by value, whatever their leading zeros or length.
int compareDigitRuns(std::string_view a, std::string_view b) noexcept
{
    while (a.size() > 1 && a.front() == '0') {
        a.remove_prefix(1);
    }
    while (b.size() > 1 && b.front() == '0') {
        b.remove_prefix(1);
    }
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

} // namespace

int compareNumericVersions(std::string_view a, std::string_view b) noexcept
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && isDigit(a[endA])) {
                ++endA;
            }
            while (endB < b.size() && isDigit(b[endB])) {
                ++endB;
            }
            if (const int order = compareDigitRuns(a.substr(i, endA - i), b.substr(j, endB - j)); order != 0) {
                return order;
            }
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j]) {
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        }
        ++i;
        ++j;
    }
    if (i < a.size()) {
        return 1;
    }
    if (j < b.size()) {
        return -1;
    }
    return 0;
}

std::string runningSystemVersion()
{
    std::string parts[3] = {"0", "0", "0"};
    const std::string_view version = gnu_get_libc_version();
    std::size_t part = 0;
    std::size_t start = 0;
    while (part < 3 && start <= version.size()) {
        std::size_t end = start;
        while (end < version.size() && isDigit(version[end])) {
            ++end;
        }
        if (end > start) {
            parts[part] = std::string(version.substr(start, end - start));
        }
        ++part;
        if (end >= version.size() || version[end] != '.') {
            break;
        }
        start = end + 1;
    }
    return parts[0] + "." + parts[1] + "." + parts[2];
}

} // namespace tovrin
