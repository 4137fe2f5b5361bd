#include "model/DateTime.h"

#include <algorithm>
#include <cstdio>

namespace tovrin {

namespace {

bool readDigits(std::string_view text, std::size_t offset, std::size_t count, int& out)
{
    if (offset + count > text.size()) {
        return false;
    }
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[offset + i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

// The whole seconds a `Date` holds: its clock counts nanoseconds in a signed 64-bit integer, so
// it reaches only from 1677-09-21T00:12:43.145224192Z to 2262-04-11T23:47:16.854775807Z.
// Converting a second outside these to a `Date` would overflow.
constexpr std::chrono::sys_seconds earliestSecond = std::chrono::ceil<std::chrono::seconds>(Date::min());
constexpr std::chrono::sys_seconds latestSecond = std::chrono::floor<std::chrono::seconds>(Date::max());

// The date's second, towards the past; the earliest whole second for a date within the first
// second of the range, which has no whole second before it that a `Date` holds.
std::chrono::sys_seconds secondOf(Date date)
{
    return std::max(std::chrono::floor<std::chrono::seconds>(date), earliestSecond);
}

} // namespace

Date wholeSeconds(Date date)
{
    return Date{secondOf(date)};
}

std::string formatInternetDateTime(Date date)
{
    using namespace std::chrono;
    const auto seconds = secondOf(date);
    const auto day = floor<days>(seconds);
    const year_month_day ymd{day};
    const hh_mm_ss time{seconds - day};
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(time.hours().count()),
        static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
    return buffer;
}

std::optional<Date> parseInternetDateTime(std::string_view text)
{
    using namespace std::chrono;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (text.size() < 20 || !readDigits(text, 0, 4, y) || text[4] != '-' || !readDigits(text, 5, 2, mo)
        || text[7] != '-' || !readDigits(text, 8, 2, d) || (text[10] != 'T' && text[10] != 't')
        || !readDigits(text, 11, 2, h) || text[13] != ':' || !readDigits(text, 14, 2, mi) || text[16] != ':'
        || !readDigits(text, 17, 2, s)) {
        return std::nullopt;
    }
    int offsetMinutes = 0;
    const std::string_view zone = text.substr(19);
    if (zone == "Z" || zone == "z") {
        offsetMinutes = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int oh = 0, om = 0;
        if (!readDigits(zone, 1, 2, oh) || !readDigits(zone, 4, 2, om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        offsetMinutes = (oh * 60 + om) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59) {
        return std::nullopt;
    }
    const sys_seconds utc = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s} - minutes{offsetMinutes};
    if (utc < earliestSecond || utc > latestSecond) {
        return std::nullopt;
    }
    return Date{utc};
}

} // namespace tovrin
