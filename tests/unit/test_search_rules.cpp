// The search dialog's decisions: calendar arithmetic, the page edit, the
// slider's moment and the moment a typed time plays.

#include <gtest/gtest.h>

#include "search/search_rules.h"
#include "search/search_time.h"

namespace {

// Builds a CalendarTime with valid left at its default, which InRange accepts for begin and end.
CalendarTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return CalendarTime{y, mo, d, h, mi, s};
}

// FirstWeekday counts from 0 for Sunday, since March 1 2009 was a Sunday; 2000 is a leap year and
// 1900 is not. DayOfCell gives cell - first + 1, or 0 outside the month. February 2008 starts at
// 5, so cell 4 is 0 and cell 33 is 29.
TEST(SearchCalendar, FirstWeekdayLeapYearsAndMonthLengths) {
    struct Case {
        int year, month, first, days;
    };
    for (const Case& c :
         {Case{2009, 3, 0, 31}, Case{2008, 2, 5, 29}, Case{2009, 2, 0, 28}, Case{2000, 2, 2, 29},
          Case{1900, 2, 4, 28}, Case{2026, 12, 2, 31}, Case{2010, 1, 5, 31}, Case{1, 1, 1, 31}}) {
        EXPECT_EQ(search::FirstWeekday(c.year, c.month), c.first) << c.year << "-" << c.month;
        EXPECT_EQ(search::MonthDays(c.year, c.month), c.days) << c.year << "-" << c.month;
    }
    EXPECT_EQ(search::DayOfCell(2009, 3, 0), 1);
    EXPECT_EQ(search::DayOfCell(2009, 3, 30), 31);
    EXPECT_EQ(search::DayOfCell(2009, 3, 31), 0);
    EXPECT_EQ(search::DayOfCell(2008, 2, 4), 0);  // before the first (a Friday)
    EXPECT_EQ(search::DayOfCell(2008, 2, 33), 29);
}

TEST(SearchCalendar, MonthStepping) {
    using search::YearMonth;
    // Stepping wraps the year at January and December.
    EXPECT_EQ(search::StepMonth({2009, 1}, -1), (YearMonth{2008, 12}));
    EXPECT_EQ(search::StepMonth({2008, 12}, +1), (YearMonth{2009, 1}));
    EXPECT_EQ(search::StepMonth({2009, 6}, +1), (YearMonth{2009, 7}));
    EXPECT_EQ(search::StepMonth({2009, 6}, -1), (YearMonth{2009, 5}));
}

TEST(SearchPages, PageCountAndThePageEdit) {
    // The expected counts follow n / 100 + 1 in integer division, so exactly 100 already needs a
    // second page, and 0 still has one.
    EXPECT_EQ(search::PageCount(0), 1u);
    EXPECT_EQ(search::PageCount(99), 1u);
    EXPECT_EQ(search::PageCount(100), 2u);
    EXPECT_EQ(search::PageCount(150), 2u);
    EXPECT_EQ(search::PageCount(250), 3u);
    using search::PageAction;
    struct Case {
        PageAction action;
        std::uint32_t typed, current, count, want;
    };
    // When the typed page differs from the current one, each action goes to the typed page. When
    // they match, Next and Previous step by one and stop at the count and at 1. A typed 0 gives
    // page 1, and Enter clamps 7 to 3.
    for (const Case& c : {
             Case{PageAction::Next, 1, 1, 3, 2},
             Case{PageAction::Next, 3, 3, 3, 3},
             Case{PageAction::Next, 0, 2, 3, 1},
             Case{PageAction::Next, 2, 1, 3, 2},
             Case{PageAction::Previous, 2, 2, 3, 1},
             Case{PageAction::Previous, 1, 1, 3, 1},
             Case{PageAction::Previous, 0, 2, 3, 1},
             Case{PageAction::Previous, 3, 1, 3, 3},
             Case{PageAction::Enter, 7, 1, 3, 3},
             Case{PageAction::Enter, 0, 2, 3, 1},
             Case{PageAction::Enter, 2, 1, 3, 2},
         }) {
        EXPECT_EQ(search::ChoosePage(c.action, c.typed, c.current, c.count), c.want)
            << static_cast<int>(c.action) << " typed " << c.typed << " current " << c.current;
    }
}

TEST(SearchTime, SliderMomentsAcrossTheRange) {
    const CalendarTime begin = At(2009, 3, 1, 0, 0, 0);
    const CalendarTime end = At(2009, 3, 31, 0, 0, 1);  // 2,592,001 s
    // The percentage is cut to whole seconds: 1 % of 2,592,001 s is 25,920.01 s, shown as
    // 07:12:00, and 50 % gives 1,296,000 s, exactly 15 days.
    EXPECT_EQ(search::FormatTime(search::SliderTime(begin, end, 0)), "2009/03/01 00:00:00");
    EXPECT_EQ(search::FormatTime(search::SliderTime(begin, end, 50)), "2009/03/16 00:00:00");
    EXPECT_EQ(search::FormatTime(search::SliderTime(begin, end, 100)), "2009/03/31 00:00:01");
    EXPECT_EQ(search::FormatTime(search::SliderTime(begin, end, 1)), "2009/03/01 07:12:00");
}

TEST(SearchTime, RangeCheckIsInclusive) {
    const CalendarTime begin = At(2009, 3, 1, 10, 0, 0);
    const CalendarTime end = At(2009, 3, 2, 10, 0, 0);
    // Both ends count as inside, and a time marked invalid is refused even when it equals begin.
    EXPECT_TRUE(search::InRange(begin, begin, end));
    EXPECT_TRUE(search::InRange(end, begin, end));
    EXPECT_FALSE(search::InRange(At(2009, 3, 1, 9, 59, 59), begin, end));
    EXPECT_FALSE(search::InRange(At(2009, 3, 2, 10, 0, 1), begin, end));
    CalendarTime invalid = begin;
    invalid.valid = false;
    EXPECT_FALSE(search::InRange(invalid, begin, end));
}

// The hour shown twice when daylight saving ends: the standard reading when
// it is recorded, else the daylight one when the range ends before it.
TEST(SearchTime, RepeatedHourPicksTheReadingInsideTheRange) {
    packets::TimeZoneRules p;
    p.validity = 1;
    p.dstOn = 1;
    p.dstBiasMinutes = 60;
    p.startMonth = 3, p.startWeek = 2, p.startWeekday = 0, p.startHour = 2;
    p.endMonth = 11, p.endWeek = 1, p.endWeekday = 0, p.endHour = 2;
    TimeManager rules;
    // If SetRules did not accept these rules, every case below would run without daylight saving.
    ASSERT_TRUE(rules.SetRules(p));
    const CalendarTime shown = At(2009, 11, 1, 1, 30);  // 00:30 or 01:30 recorder time
    struct Case {
        CalendarTime begin, end;
        const char* want;
    };
    // An end at 01:00 shuts out the 01:30 reading, so 00:30 is chosen. When both readings are
    // inside, or a start at 01:00 leaves only 01:30 inside, 01:30 is chosen.
    for (const Case& c : {
             Case{At(2009, 10, 1), At(2009, 11, 1, 1, 0), "2009/11/01 00:30:00"},  // ends between
             Case{At(2009, 10, 1), At(2009, 12, 1), "2009/11/01 01:30:00"},        // both recorded
             Case{At(2009, 11, 1, 1, 0), At(2009, 12, 1), "2009/11/01 01:30:00"},  // standard only
         }) {
        EXPECT_EQ(search::FormatTime(search::TypedToRecorder(rules, shown, c.begin, c.end)),
                  c.want);
    }
    // Outside the repeated hour nothing is second-guessed.
    EXPECT_EQ(search::FormatTime(search::TypedToRecorder(rules, At(2009, 11, 1, 3, 0),
                                                         At(2009, 1, 1), At(2009, 2, 1))),
              "2009/11/01 03:00:00");
}

}  // namespace
