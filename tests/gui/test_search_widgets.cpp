// The search dialog's two drawn controls: the bitmap slider (geometry, drags,
// keys, painting) and the month calendar (layout, marks, picks, stepping).

#include <gtest/gtest.h>

#include <QPainter>
#include <vector>

#include "panels/bitmap_slider.h"
#include "protocol/client_messages.h"
#include "search/static_calendar.h"
#include "tests/test_support.h"

using testing_support::PumpFor;

namespace {

// Keeps every message it gets, sent or posted.
class Listener : public MessageWindow {
public:
    // The defaulted == lets a test compare whole message vectors at once.
    struct Message {
        UINT msg;
        WPARAM w;
        LPARAM l;
        bool operator==(const Message&) const = default;
    };
    // Every message is recorded first and then reported to onMessage. The handler runs during a
    // SendMessage, so it sees the sender's state at that moment.
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        messages.push_back({msg, w, l});
        if (onMessage) {
            onMessage(msg);
        }
        return 0;
    }
    // Pumping for 5 ms lets posted messages arrive before the list is handed over and left empty.
    std::vector<Message> Take() {
        PumpFor(5);
        return std::exchange(messages, {});
    }
    std::vector<Message> messages;
    std::function<void(UINT)> onMessage;
};

// --- slider geometry ---------------------------------------------------------------

TEST(SliderGeometry, PixelsAndValues) {
    // Width 200 with a 10 px thumb lets the thumb centre range from 5 to 195, a span of 190. Value
    // v maps to 5 + v*190/100 rounded down: 1 gives 6 (1.9), 99 gives 193 (188.1) and 50 gives
    // 100. ValueOf inverts this: x = 7 gives 1 (2*100/190), and x = 4, left of the range, gives 0.
    // PinCentre clamps to 5..195.
    SliderGeometry g;
    g.width = 200;
    g.thumbWidth = 10;
    EXPECT_EQ(g.Span(), 190);
    struct Case {
        int value, pixel;
    };
    for (const Case& c : {Case{0, 5}, Case{100, 195}, Case{50, 100}, Case{1, 6}, Case{99, 193}}) {
        EXPECT_EQ(g.PixelOf(c.value), c.pixel) << c.value;
    }
    struct Back {
        int x, value;
    };
    for (const Back& b : {Back{100, 50}, Back{7, 1}, Back{5, 0}, Back{195, 100}, Back{4, 0}}) {
        EXPECT_EQ(g.ValueOf(b.x), b.value) << b.x;
    }
    EXPECT_EQ(g.PinCentre(-40), 5);
    EXPECT_EQ(g.PinCentre(400), 195);
    EXPECT_EQ(g.PinCentre(60), 60);
}

// With page 10 and range 0..100, PageUp adds the page (95 gives 105) and PageDown subtracts it (5
// gives -5); neither clamps here. End and Home give the range ends, Up and Right add 1, Left and
// Down subtract 1, and any other key gives no target.
TEST(SliderGeometry, Keys) {
    struct Case {
        WPARAM vk;
        int pos;
        std::optional<int> target;
    };
    for (const Case& c :
         {Case{VK_PRIOR, 95, 105}, Case{VK_NEXT, 5, -5}, Case{VK_END, 3, 100}, Case{VK_HOME, 70, 0},
          Case{VK_UP, 4, 5}, Case{VK_RIGHT, 4, 5}, Case{VK_LEFT, 4, 3}, Case{VK_DOWN, 4, 3},
          Case{VK_RETURN, 4, std::nullopt}}) {
        EXPECT_EQ(SliderKeyTarget(c.vk, c.pos, 10, 0, 100), c.target) << c.vk;
    }
}

// --- the slider window -------------------------------------------------------------

class SliderTest : public ::testing::Test {
protected:
    // This geometry matches the previous tests: a 200 px channel with a 10 px thumb. The thumb's
    // magenta border is the key colour and its white 6x16 body is what shows. Id 245 comes back as
    // wParam of UM_SLIDER_MOVED.
    void SetUp() override {
        QImage channel(200, 20, QImage::Format_RGB32);
        channel.fill(Qt::darkGray);
        QImage active(200, 20, QImage::Format_RGB32);
        active.fill(Qt::blue);
        QImage thumb(10, 20, QImage::Format_RGB32);
        thumb.fill(Qt::magenta);  // the key colour at the corner
        QPainter(&thumb).fillRect(2, 2, 6, 16, Qt::white);
        slider = new CBitmapSlider(245, listener.hwnd());
        slider->SetChannel(channel, &active);
        slider->SetThumb(thumb);
        slider->SetRange(0, 100);
        slider->SetPageSize(10);
        slider->EnableFocusRect(false);
    }
    void TearDown() override { delete slider; }

    // Events go straight to WindowProc at y = 10, the vertical middle of the 20 px images.
    void Mouse(UINT msg, int x) { slider->WindowProc(msg, 0, MakeLParam(x, 10)); }
    int Count(UINT msg) {
        int n = 0;
        for (const auto& m : listener.messages) {
            n += m.msg == msg ? 1 : 0;
        }
        return n;
    }

    Listener listener;
    CBitmapSlider* slider = nullptr;
};

// Pressing 3 px right of the centre keeps that offset. The move to x = 122 therefore puts the
// centre at 119, which gives (119-5)*100/190 = 60. Once pinned at 100, further moves post nothing,
// and the release posts one UM_SLIDER_MOVED with the final position.
TEST_F(SliderTest, DragKeepsTheGrabOffsetAndPinsAtTheEnds) {
    slider->SetPos(50);          // centre at 100
    Mouse(WM_LBUTTONDOWN, 103);  // 3 px right of the centre: the offset is kept
    EXPECT_EQ(slider->GetPos(), 50);
    Mouse(WM_MOUSEMOVE, 122);  // centre 119
    EXPECT_EQ(slider->GetPos(), 60);
    Mouse(WM_MOUSEMOVE, 500);
    EXPECT_EQ(slider->GetPos(), 100);
    listener.Take();
    Mouse(WM_MOUSEMOVE, 600);  // pinned: nothing more
    Mouse(WM_LBUTTONUP, 600);
    EXPECT_EQ(listener.Take(), (std::vector<Listener::Message>{{UM_SLIDER_MOVED, 245, 100}}));

    Mouse(WM_LBUTTONDOWN, 40);        // far from the thumb: the centre jumps there
    EXPECT_EQ(slider->GetPos(), 18);  // (40 - 5) / 190 * 100 = 18.4
    // Dragging past the left end pins the position at 0.
    Mouse(WM_MOUSEMOVE, -50);
    Mouse(WM_LBUTTONUP, -50);
    EXPECT_EQ(slider->GetPos(), 0);
}

// A press and release on the thumb's centre with no move posts a single UM_SLIDER_MOVED with the
// unchanged position.
TEST_F(SliderTest, AClickOnTheThumbPostsOnlyMoved) {
    slider->SetPos(50);
    Mouse(WM_LBUTTONDOWN, 100);
    Mouse(WM_LBUTTONUP, 100);
    EXPECT_EQ(listener.Take(), (std::vector<Listener::Message>{{UM_SLIDER_MOVED, 245, 50}}));
}

// PageUp from 95 clamps at 100 and posts once. Home and Left each post 0, even though Left cannot
// go below 0. 'A' has no target and posts nothing.
TEST_F(SliderTest, KeysMoveAndPostMovedOnce) {
    slider->SetPos(95);
    slider->WindowProc(WM_KEYDOWN, VK_PRIOR, 0);
    EXPECT_EQ(listener.Take(), (std::vector<Listener::Message>{{UM_SLIDER_MOVED, 245, 100}}));
    slider->WindowProc(WM_KEYDOWN, VK_HOME, 0);
    slider->WindowProc(WM_KEYDOWN, VK_LEFT, 0);
    slider->WindowProc(WM_KEYDOWN, 'A', 0);
    EXPECT_EQ(listener.Take(), (std::vector<Listener::Message>{{UM_SLIDER_MOVED, 245, 0},
                                                               {UM_SLIDER_MOVED, 245, 0}}));
}

// At position 50 the thumb covers x 95..104. Its magenta corners are not drawn, so at row 0 the
// track shows through: blue (active) at 95, left of the centre, and grey at 104, right of it.
TEST_F(SliderTest, ActiveTrackLeftOfTheThumbAndKeyColourLeftOut) {
    slider->SetPos(50);
    const QImage shot = slider->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(60, 10)), QColor(Qt::blue));       // active, left of centre
    EXPECT_EQ(QColor(shot.pixel(150, 10)), QColor(Qt::darkGray));  // normal, right of it
    EXPECT_EQ(QColor(shot.pixel(100, 10)), QColor(Qt::white));     // thumb body
    EXPECT_EQ(QColor(shot.pixel(95, 0)), QColor(Qt::blue));        // key colour: track shows
    EXPECT_EQ(QColor(shot.pixel(104, 0)), QColor(Qt::darkGray));
}

// --- the calendar --------------------------------------------------------------------

class CalendarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Id 259, placed at the origin and showing March 2009.
        calendar = new CStaticCalendar(259, listener.hwnd());
        calendar->Place(0, 0);
        calendar->SetMonth(2009, 3);
    }
    void TearDown() override { delete calendar; }
    void Click(const QPoint& p) {
        calendar->WindowProc(WM_LBUTTONDOWN, 0, MakeLParam(p.x(), p.y()));
    }

    Listener listener;
    CStaticCalendar* calendar = nullptr;
};

// 1 March 2009 is a Sunday, column 0; 1 February 2008 is a Friday, column 5 of width kWidth/7.
// marks is indexed by day - 1, so marks[28] marks day 29, which exists because 2008 is a leap
// year.
TEST_F(CalendarTest, MarchStartsOnSundayAndFebruary2008HasTwentyNine) {
    const QRect first = calendar->DayCell(1);
    EXPECT_EQ(first.left(), 0);
    EXPECT_EQ(first.top(), calendar->Grid().top());
    EXPECT_EQ(calendar->DayCell(8).left(), 0);  // next row, column 0
    calendar->SetMonth(2008, 2);
    EXPECT_EQ(calendar->DayCell(1).left(), 5 * (CStaticCalendar::kWidth / 7));  // Friday
    std::array<int, 31> marks{};
    marks[28] = 1;
    calendar->SetMarks(marks);
    Click(calendar->DayCell(29).center());
    EXPECT_EQ(calendar->SelectedDay(), 29);
}

// marks[9] marks day 10 only. Clicking day 9 or an empty grid cell neither selects nor notifies.
// Clicking day 10 selects it and sends UM_CALENDAR_PICK with both parameters 0.
TEST_F(CalendarTest, OnlyMarkedDaysCanBePicked) {
    std::array<int, 31> marks{};
    marks[9] = 1;
    calendar->SetMarks(marks);
    Click(calendar->DayCell(9).center());                                        // not marked
    Click(QPoint(calendar->Grid().right() - 2, calendar->Grid().bottom() - 2));  // empty cell
    EXPECT_TRUE(listener.messages.empty());
    EXPECT_EQ(calendar->SelectedDay(), 0);
    Click(calendar->DayCell(10).center());
    EXPECT_EQ(listener.messages, (std::vector<Listener::Message>{{UM_CALENDAR_PICK, 0, 0}}));
    EXPECT_EQ(calendar->SelectedDay(), 10);
    EXPECT_EQ(calendar->SelectedMonth(), 3);
}

// The left arrow from January 2009 wraps to December 2008 and clears the marks. The notice is sent
// rather than posted, so the handler already reads month 12. Two right arrows then reach February
// 2009, one message per step: three in all.
TEST_F(CalendarTest, ArrowsStepTheMonthAndClearTheMarks) {
    calendar->SetMonth(2009, 1);
    std::array<int, 31> marks{};
    marks[0] = 1;
    calendar->SetMarks(marks);
    // The owner reads the new month while it is told (sent, not posted).
    int seenMonth = 0;
    listener.onMessage = [&](UINT) { seenMonth = calendar->Month(); };
    Click(calendar->LeftArrow().center());
    EXPECT_EQ(calendar->Year(), 2008);
    EXPECT_EQ(calendar->Month(), 12);
    EXPECT_EQ(seenMonth, 12);
    EXPECT_EQ(calendar->Marks(), (std::array<int, 31>{}));
    Click(calendar->RightArrow().center());
    Click(calendar->RightArrow().center());
    EXPECT_EQ(calendar->Year(), 2009);
    EXPECT_EQ(calendar->Month(), 2);
    EXPECT_EQ(listener.messages.size(), 3u);
    EXPECT_EQ(listener.messages[0].msg, CStaticCalendar::kMsgMonthChanged);
}

// A format counts as year-first only when its y comes before d and M. A format with no year, such
// as "d/M", counts as not year-first. The title pads each part and the slash with two spaces.
TEST_F(CalendarTest, TitleFollowsTheLocaleDateOrder) {
    struct Case {
        const char* format;
        bool yearFirst;
    };
    for (const Case& c : {Case{"M/d/yy", false}, Case{"dd.MM.yyyy", false},
                          Case{"yyyy-MM-dd", true}, Case{"yy/M/d", true}, Case{"d/M", false}}) {
        EXPECT_EQ(DateFormatYearFirst(c.format), c.yearFirst) << c.format;
    }
    EXPECT_EQ(calendar->Title(), QStringLiteral("  3  /  2009  "));
    calendar->SetYearFirst(true);
    EXPECT_EQ(calendar->Title(), QStringLiteral("  2009  /  3  "));
}

}  // namespace
