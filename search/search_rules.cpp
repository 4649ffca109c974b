/*
 * Plain decisions of the search dialog: Gregorian arithmetic for the month grid, the page count
 * and page edit of a day's event list, the moment under the slider, and the recorder-time reading
 * of a typed moment. Every range test compares calendar seconds from search_time, so all checks
 * use one ordering.
 */
#include "search/search_rules.h"

#include <cmath>

#include "search/search_time.h"

namespace search {

bool IsLeapYear(int year) {
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

int MonthDays(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 0;
    }
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

int FirstWeekday(int year, int month) {
    // Days from 1 January of year 1 (a Monday, so day 1 is weekday 1).
    long long d = 1;
    const long long y = year - 1;
    d += y * 365 + y / 4 - y / 100 + y / 400;
    for (int m = 1; m < month; ++m) {
        d += MonthDays(year, m);
    }
    // E.g. January 2024: d = 1 + 2023 * 365 + 505 - 20 + 5 = 738,886, and 738,886 % 7 = 1, a
    // Monday.
    return static_cast<int>(d % 7);
}

// A month past 12 becomes January of the next year and one below 1 becomes December of the
// previous year; {2024, 12} with step +1 gives {2025, 1}.
YearMonth StepMonth(YearMonth ym, int step) {
    ym.month += step;
    if (ym.month > 12) {
        ym.month = 1;
        ++ym.year;
    } else if (ym.month < 1) {
        ym.month = 12;
        --ym.year;
    }
    return ym;
}

int DayOfCell(int year, int month, int cell) {
    // When the month starts on a Wednesday (3), cell 3 holds day 1 and cells 0 .. 2 are empty.
    const int day = cell - FirstWeekday(year, month) + 1;
    return day >= 1 && day <= MonthDays(year, month) ? day : 0;
}

std::uint32_t PageCount(std::uint32_t count) {
    // 0 events give 1 page, 100 give 2 and 250 give 3.
    return count / 100 + 1;
}

std::uint32_t ChoosePage(PageAction action, std::uint32_t typed, std::uint32_t currentPage,
                         std::uint32_t pageCount) {
    // Previous and Next step only while the edit still shows the current page. Any other typed
    // number is taken as it stands, and 0 means page 1.
    std::uint32_t page = typed;
    if (typed == 0) {
        page = 1;
    } else if (action == PageAction::Previous && typed == currentPage && currentPage > 1) {
        page = currentPage - 1;
    } else if (action == PageAction::Next && typed == currentPage) {
        page = currentPage + 1;
    }
    // Next on page 3 of 3 gives 4, which is limited back to 3.
    return page > pageCount ? pageCount : page;
}

CalendarTime SliderTime(const CalendarTime& begin, const CalendarTime& end, int position) {
    const std::int64_t b = CalendarSeconds(begin);
    const double span = static_cast<double>(CalendarSeconds(end) - b);
    // The offset is truncated toward zero: a 3,600-second span at position 25 lands 900 seconds
    // after begin.
    const auto offset = static_cast<std::int64_t>(std::trunc(span / 100.0 * position));
    return FromCalendarSeconds(b + offset);
}

bool InRange(const CalendarTime& t, const CalendarTime& begin, const CalendarTime& end) {
    if (!t.valid) {
        return false;
    }
    const std::int64_t s = CalendarSeconds(t);
    return CalendarSeconds(begin) <= s && s <= CalendarSeconds(end);
}

CalendarTime TypedToRecorder(const TimeManager& rules, const CalendarTime& shown,
                             const CalendarTime& begin, const CalendarTime& end) {
    const CalendarTime standard = rules.ToRecorder(shown, false);
    // The daylight reading is tried only when the standard one is out of range and the shown time
    // lies in the repeated span.
    if (InRange(standard, begin, end) || !rules.IsRepeatedHour(shown)) {
        return standard;
    }
    if (CalendarSeconds(end) < CalendarSeconds(standard)) {
        return rules.ToRecorder(shown, true);
    }
    return standard;
}

}  // namespace search
