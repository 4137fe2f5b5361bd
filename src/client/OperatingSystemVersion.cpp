/*
 * Turns the version texts Qt reports into exactly three dot-joined decimal numbers. It tries the
 * product version before the kernel version.
 */
#include "client/OperatingSystemVersion.h"

#include <QString>
#include <QSysInfo>

#include <array>
#include <charconv>
#include <cstdint>

namespace tovrin {

std::optional<std::string> versionNumbersText(std::string_view text)
{
    std::array<std::uint64_t, 3> numbers{};
    std::size_t count = 0;
    std::size_t offset = 0;
    // Each pass reads one run of digits. The loop stops after three numbers, at a non-digit, or
    // where no "." follows a number, so "5." gives "5.0.0".
    while (count < numbers.size()) {
        std::size_t end = offset;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
            ++end;
        }
        if (end == offset) {
            break;
        }
        const auto [stop, error] = std::from_chars(text.data() + offset, text.data() + end, numbers[count]);
        // A run of digits too large for 64 bits fails the whole text rather than being cut short.
        if (error != std::errc() || stop != text.data() + end) {
            return std::nullopt;
        }
        ++count;
        if (end >= text.size() || text[end] != '.') {
            break;
        }
        offset = end + 1;
    }
    if (count == 0) {
        return std::nullopt;
    }
    // Slots never read stay 0 from the array's zero start, so "22.04" gives 22 and 4, written
    // "22.4.0".
    return std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." + std::to_string(numbers[2]);
}

std::string operatingSystemVersionText()
{
    for (const QString& candidate : {QSysInfo::productVersion(), QSysInfo::kernelVersion()}) {
        if (auto text = versionNumbersText(candidate.toStdString())) {
            return *text;
        }
    }
    return "0.0.0";
}

} // namespace tovrin
