#pragma once
// CStaticCalendar: the month calendar of the search dialog's event page. It
// draws one month as a 7 x 6 grid (Sunday first) over its background, marks
// the days the owner says have events, steps a month back or on with the two
// arrows of its title row, and lets the user pick a marked day. It tells the
// owner, synchronously: kMsgMonthChanged after a step, UM_CALENDAR_PICK after
// a pick; the owner then reads Year(), Month() and SelectedDay().
//
// The title reads "month / year", or "year / month" where the user's locale
// writes dates year first.
//
// Window thread only.

#include <QFont>
#include <QImage>
#include <QRect>
#include <array>
#include <string_view>

#include "platform/window.h"

// The calendar's title order from a locale's short date format ("M/d/yy",
// "yyyy-MM-dd", ...): true when the year comes before the month.
bool DateFormatYearFirst(std::string_view format);

class CStaticCalendar : public Window {
public:
    static constexpr UINT kMsgMonthChanged = 1824;
    static constexpr int kWidth = 175;
    static constexpr int kHeight = 195;

    CStaticCalendar(int controlId, HWND owner, QWidget* parent = nullptr);

    // Moves the control to (left, top), kWidth x kHeight, and lays out its areas.
    void Place(int left, int top);

    void SetMonth(int year, int month);
    // marks[d - 1] != 0: day d has events. Cleared by every month step.
    void SetMarks(const std::array<int, 31>& marks);
    void SetYearFirst(bool yearFirst) { m_yearFirst = yearFirst; }

    int Year() const { return m_year; }
    int Month() const { return m_month; }
    int SelectedMonth() const { return m_selectedMonth; }
    int SelectedDay() const { return m_selectedDay; }
    const std::array<int, 31>& Marks() const { return m_marks; }
    QString Title() const;

    // Areas, in client coordinates.
    QRect LeftArrow() const;
    QRect RightArrow() const;
    QRect Grid() const;
    // The rectangle of day d's cell.
    QRect DayCell(int day) const;

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void Step(int step);
    void Paint(QPainter& p);

    const HWND m_owner;
    int m_year = 0;
    int m_month = 0;
    int m_selectedMonth = 0;
    int m_selectedDay = 0;
    std::array<int, 31> m_marks{};
    bool m_yearFirst = false;
    QImage m_background;
    QFont m_font;
};
