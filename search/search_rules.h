#pragma once
// The search dialog's decisions, as plain functions: the calendar's month
// arithmetic, the page edit, the slider's moment and the moment to play.
// No Qt, no I/O.

#include <cstdint>
#include <optional>

#include "media/time_manager.h"

namespace search {

// ---- calendar ---------------------------------------------------------------
bool IsLeapYear(int year);
int MonthDays(int year, int month);
// Column (Sunday = 0) of the first day of the month.
int FirstWeekday(int year, int month);
struct YearMonth {
    int year = 0;
    int month = 0;
    bool operator==(const YearMonth&) const = default;
};
// The month `step` (+1 or -1) away.
YearMonth StepMonth(YearMonth ym, int step);
// The day in grid cell `cell` (0 .. 41) of the month, 0 for an empty cell.
int DayOfCell(int year, int month, int cell);

// ---- event page ---------------------------------------------------------------
// Pages of a day with `count` events: count / 100 + 1 (a full last page is
// followed by an empty one, as the recorder's clients always showed it).
std::uint32_t PageCount(std::uint32_t count);

enum class PageAction { Previous, Next, Enter };
// The page to show after the page edit held `typed`: previous, next or Enter;
// limited to pageCount.
std::uint32_t ChoosePage(PageAction action, std::uint32_t typed, std::uint32_t currentPage,
                         std::uint32_t pageCount);

// ---- time page ------------------------------------------------------------------
// The moment at slider position p (0 .. 100) between begin and end.
CalendarTime SliderTime(const CalendarTime& begin, const CalendarTime& end, int position);

// Recorder time of a moment the user typed (shown time): the standard-time
// reading; when that falls outside [begin, end] and the shown time lies in
// the span repeated at the end of daylight saving, the daylight reading
// when the range ends before the standard one.
CalendarTime TypedToRecorder(const TimeManager& rules, const CalendarTime& shown,
                             const CalendarTime& begin, const CalendarTime& end);

// begin <= t <= end, as calendar seconds.
bool InRange(const CalendarTime& t, const CalendarTime& begin, const CalendarTime& end);

}  // namespace search
