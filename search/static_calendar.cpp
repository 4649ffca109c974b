/*
 * Draws and drives the event page's month calendar. Place paints a background once (title row,
 * weekday row, six grid rows) and each paint copies it, writes the day numbers coloured by pick
 * and mark, then the arrows and the title, and draws the result in one go. Clicks are tested
 * against the arrows, then the grid. An arrow steps the month, clears the marks and tells the
 * owner synchronously. A grid click picks a day only when that day is marked, then tells the owner
 * the same way.
 */
#include "search/static_calendar.h"

#include <QLinearGradient>
#include <QPainter>

#include "protocol/client_messages.h"
#include "search/search_rules.h"

// The year is the first 'y' or 'Y' and the month the first capital 'M', so minutes ('m') never
// count. For "yyyy-MM-dd" the year is at 0 and the month at 5, which gives true. For "M/d/yy" the
// month is at 0 and the year at 4, which gives false. A format with no year letter gives false,
// and one with a year letter but no 'M' gives true.
bool DateFormatYearFirst(std::string_view format) {
    const std::size_t year = format.find_first_of("yY");
    const std::size_t month = format.find('M');
    return year != std::string_view::npos && (month == std::string_view::npos || year < month);
}

namespace {

// Colours as the recorder's clients drew them (0x00BBGGRR in their terms).
const QColor kTextColour(0xFF, 0xFF, 0xFF);
// Paint uses kMarkedColour for days with events and kPickedColour for the picked day; a picked day
// keeps the picked colour even when it is also marked.
const QColor kMarkedColour(0xFF, 0xFF, 0x00);  // 0x00FFFF
const QColor kPickedColour(0x80, 0xFF, 0xEF);  // 0xEFFF80

// The background: a title row, a weekday row (Sunday first) and a 7 x 6 grid.
QImage PaintBackground(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    // Every row is h / 7 pixels. At kHeight 195 that is 27, so the grid starts at 54 and its 141
    // pixels give six rows of 23 (integer division).
    const int r = h / 7;
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(0x2e, 0x33, 0x3d));
    g.setColorAt(1, QColor(0x22, 0x26, 0x2e));
    p.fillRect(img.rect(), g);
    p.fillRect(QRect(0, 0, w, r), QColor(0x3d, 0x8b, 0xfd).darker(160));
    p.fillRect(QRect(0, r, w, r), QColor(0x1b, 0x1e, 0x24));
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(10);
    p.setFont(f);
    p.setPen(QColor(0xa0, 0xa8, 0xb8));
    // Column 0 is Sunday, the same columns that DayCell and the click test index with cell % 7.
    static const char* kDays[7] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
    for (int c = 0; c < 7; ++c) {
        p.drawText(QRect(c * w / 7, r, w / 7, r), Qt::AlignCenter, QString::fromLatin1(kDays[c]));
    }
    p.setPen(QColor(0x3a, 0x40, 0x4c));
    const int gridH = h - 2 * r;
    // Only the five lines between grid rows are drawn; there are no column lines.
    for (int row = 1; row < 6; ++row) {
        p.drawLine(0, 2 * r + row * gridH / 6, w, 2 * r + row * gridH / 6);
    }
    return img;
}

}  // namespace

// m_owner receives both notifications through SendMessage. Until Place runs, m_background is null
// and Paint builds a background at the current size on every paint.
CStaticCalendar::CStaticCalendar(int controlId, HWND owner, QWidget* parent)
    : Window(parent), m_owner(owner) {
    SetControlId(this, controlId);
    m_font = QFont(QStringLiteral("DejaVu Sans"));
    m_font.setPixelSize(14);
    m_font.setWeight(QFont::DemiBold);
}

// The background is painted once here, at the fixed size, and every later Paint reuses it.
void CStaticCalendar::Place(int left, int top) {
    setGeometry(left, top, kWidth, kHeight);
    m_background = PaintBackground(kWidth, kHeight);
}

// The marks and the selection are left as they were. Only SetMarks or a Step changes the marks.
void CStaticCalendar::SetMonth(int year, int month) {
    m_year = year;
    m_month = month;
    update();
}

void CStaticCalendar::SetMarks(const std::array<int, 31>& marks) {
    m_marks = marks;
    update();
}

QString CStaticCalendar::Title() const {
    return m_yearFirst ? QStringLiteral("  %1  /  %2  ").arg(m_year).arg(m_month)
                       : QStringLiteral("  %1  /  %2  ").arg(m_month).arg(m_year);
}

// The arrows are squares as tall as the title row, one at each end. Paint draws the title in the
// space between them.
QRect CStaticCalendar::LeftArrow() const {
    const int r = height() / 7;
    return QRect(0, 0, r, r);
}

QRect CStaticCalendar::RightArrow() const {
    const int r = height() / 7;
    return QRect(width() - r, 0, r, r);
}

QRect CStaticCalendar::Grid() const {
    const int r = height() / 7;
    return QRect(0, 2 * r, width(), height() - 2 * r);
}

// The cell index is the weekday of the 1st plus day − 1. The column is cell % 7 and the row is
// cell / 7. If FirstWeekday gives 5, day 3 is cell 7, which is row 1, column 0. At 175 x 195 that
// is the rectangle (0, 77, 25, 23). The highest index, 41, still fits in six rows.
QRect CStaticCalendar::DayCell(int day) const {
    const QRect g = Grid();
    const int cell = search::FirstWeekday(m_year, m_month) + day - 1;
    const int w = g.width() / 7;
    const int h = g.height() / 6;
    return QRect(g.left() + (cell % 7) * w, g.top() + (cell / 7) * h, w, h);
}

// The marks are cleared before the owner hears of the step. Because SendMessage is synchronous,
// the owner's handler can then set the new month's marks with SetMarks before Step returns.
void CStaticCalendar::Step(int step) {
    m_marks.fill(0);
    const search::YearMonth next = search::StepMonth({m_year, m_month}, step);
    m_year = next.year;
    m_month = next.month;
    update();
    SendMessage(m_owner, kMsgMonthChanged, 0, 0);
}

LRESULT CStaticCalendar::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_LBUTTONDOWN: {
            // The arrows are tested before the grid. A click on the title text or the weekday row
            // hits nothing.
            const QPoint p(XFromLParam(lParam), YFromLParam(lParam));
            if (RightArrow().contains(p)) {
                Step(+1);
            } else if (LeftArrow().contains(p)) {
                Step(-1);
            } else if (Grid().contains(p)) {
                const QRect g = Grid();
                // Integer division leaves spare pixels at the edges, and the col and row checks
                // drop them. The 141-pixel grid gives rows of 23, so a click 138–140 pixels down
                // computes row 6 and is ignored.
                const int col = (p.x() - g.left()) / (g.width() / 7);
                const int row = (p.y() - g.top()) / (g.height() / 6);
                const int day =
                    col < 7 && row < 6 ? search::DayOfCell(m_year, m_month, row * 7 + col) : 0;
                // A day of 0 counts as no day. Only a marked day can be picked, and the month is
                // stored with it so Paint can tell which month the pick belongs to.
                if (day != 0 && m_marks[static_cast<std::size_t>(day - 1)] != 0) {
                    m_selectedMonth = m_month;
                    m_selectedDay = day;
                    SendMessage(m_owner, UM_CALENDAR_PICK, 0, 0);
                    update();
                }
            }
            // Every click is consumed, whether or not it hit anything.
            return 0;
        }
        case WM_PAINT:
            // When PaintPainter gives no painter, nothing is drawn.
            if (QPainter* p = PaintPainter()) {
                Paint(*p);
            }
            return 0;
        default:
            return Window::WindowProc(msg, wParam, lParam);
    }
}

void CStaticCalendar::Paint(QPainter& screen) {
    // The paint goes into a copy of the background, so m_background itself stays unmarked for the
    // next paint.
    QImage buffer = m_background.isNull() ? PaintBackground(width(), height()) : m_background;
    QPainter p(&buffer);
    p.setFont(m_font);
    const int days = search::MonthDays(m_year, m_month);
    // Only the days MonthDays counts are drawn; cells before the 1st and after the month's last
    // day stay empty.
    for (int d = 1; d <= days; ++d) {
        const bool picked = m_month == m_selectedMonth && d == m_selectedDay;
        p.setPen(picked                                          ? kPickedColour
                 : m_marks[static_cast<std::size_t>(d - 1)] != 0 ? kMarkedColour
                                                                 : kTextColour);
        p.drawText(DayCell(d), Qt::AlignCenter, QString::asprintf("%2d", d));
    }
    p.setPen(kTextColour);
    p.drawText(RightArrow(), Qt::AlignCenter, QStringLiteral(">>"));
    p.drawText(LeftArrow(), Qt::AlignCenter, QStringLiteral("<<"));
    const int r = height() / 7;
    p.drawText(QRect(r, 0, width() - 2 * r, r), Qt::AlignCenter, Title());
    // Painting into the buffer is ended before the buffer is drawn to the screen.
    p.end();
    screen.drawImage(0, 0, buffer);
}
