/*
 * Converts between the recorder's packed date-times and calendar times, maps calendar times to and
 * from seconds since 1970 through recorder_time counts, and formats times as the dialog shows
 * them.
 */
#include "search/search_time.h"

#include <cstdio>

namespace search {

namespace {
// 1970-01-01 as a count, expressed as 719,162 days in count units; subtracting it makes
// CalendarSeconds count from 1970.
constexpr std::int64_t kUnitsToEpoch1970 = 719'162LL * 86'400 * recorder_time::kUnitsPerSecond;
}

CalendarTime ToCalendar(const packets::PackedDateTime& t) {
    return CalendarTime{t.year, t.month, t.day, t.hour, t.minute, t.second};
}

packets::PackedDateTime ToPacked(const CalendarTime& t) {
    packets::PackedDateTime p;
    p.year = static_cast<std::uint16_t>(t.year);
    p.month = static_cast<std::uint8_t>(t.month);
    p.day = static_cast<std::uint8_t>(t.day);
    p.hour = static_cast<std::uint8_t>(t.hour);
    p.minute = static_cast<std::uint8_t>(t.minute);
    p.second = static_cast<std::uint8_t>(t.second);
    return p;
}

std::int64_t CalendarSeconds(const CalendarTime& t) {
    TimeCount count = 0;
    // A time that ToCount refuses gives 0 seconds, the same value as 1970-01-01 00:00:00, so it
    // compares as that moment.
    if (!recorder_time::ToCount(t, &count)) {
        return 0;
    }
    return (count - kUnitsToEpoch1970) / recorder_time::kUnitsPerSecond;
}

CalendarTime FromCalendarSeconds(std::int64_t seconds) {
    return recorder_time::FromCount(seconds * recorder_time::kUnitsPerSecond + kUnitsToEpoch1970);
}

std::string FormatTime(const CalendarTime& t) {
    char text[64];
    // Zero-padded fixed-width fields, e.g. 2024/03/05 07:08:09.
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

std::string FormatRangeEnd(const CalendarTime& t) {
    char text[64];
    std::snprintf(text, sizeof text, "[ %04d/%02d/%02d ] %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

}  // namespace search
