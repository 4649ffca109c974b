#pragma once
// Packed date-times (as the recorder sends them) and calendar times (as the
// time rules convert them), and the shown-time text of the search dialog.

#include <cstdint>
#include <string>

#include "media/time_manager.h"
#include "protocol/packets.h"

namespace search {

CalendarTime ToCalendar(const packets::PackedDateTime& t);
// Years outside 0 .. 65535 and fields outside a byte are not representable;
// the caller hands in normalised times of the recorder's range.
packets::PackedDateTime ToPacked(const CalendarTime& t);
// Seconds since 1970-01-01 of a calendar time (no zone); the order of
// moments as the range check compares them.
std::int64_t CalendarSeconds(const CalendarTime& t);
CalendarTime FromCalendarSeconds(std::int64_t seconds);

// "%04d/%02d/%02d %02d:%02d:%02d"
std::string FormatTime(const CalendarTime& t);
// "[ %04d/%02d/%02d ] %02d:%02d:%02d"
std::string FormatRangeEnd(const CalendarTime& t);

}  // namespace search
