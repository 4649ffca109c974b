// The small widgets: the off-screen drawing buffer, the waiting box and the
// status list's tooltip for lines too long to show.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <string>

#include "panels/mem_dc.h"
#include "panels/tooltip_list_box.h"
#include "panels/waiting_dialog.h"
#include "tests/test_support.h"

using testing_support::PumpFor;
using testing_support::PumpUntil;

namespace {

// --- CMemDC ------------------------------------------------------------------

const QColor kWhite(255, 255, 255);
// The colours are opaque, so a pixel read back from the premultiplied canvas compares equal to
// them.
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);

// A 100x80 canvas whose premultiplied format allows any colour to be filled and read back.
QImage Canvas(const QColor& c = kWhite) {
    QImage image(100, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(c);
    return image;
}

// The image target is buffered. Drawing uses the target's coordinates but lands in the buffer, and
// only destruction copies the 10..39 x 10..29 area back. Pixels outside that area stay white.
TEST(MemDcTest, DrawingReachesTheTargetOnlyAtTheEnd) {
    QImage target = Canvas();
    QPainter painter(&target);
    const QRect area(10, 10, 30, 20);
    {
        CMemDC dc(&painter, &area);
        ASSERT_TRUE(dc.IsBuffered());
        dc->fillRect(QRect(15, 15, 5, 5), kRed);  // the target's coordinates
        EXPECT_EQ(QColor(target.pixel(16, 16)), kWhite);
    }
    EXPECT_EQ(QColor(target.pixel(16, 16)), kRed);
    EXPECT_EQ(QColor(target.pixel(5, 5)), kWhite);    // outside the area
    EXPECT_EQ(QColor(target.pixel(45, 15)), kWhite);  // outside the area
}

// When copyFirst is set, the buffer starts from the target (green), so the copy back changes
// nothing. Otherwise it starts from the painter's background (red), which then covers the area.
// (50,50) lies outside the area in both cases.
TEST(MemDcTest, StartsFromTheTargetOrFromItsBackground) {
    struct Case {
        const char* name;
        bool copyFirst;
        QColor expected;
    } cases[] = {{"copy first", true, kGreen}, {"background", false, kRed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage target = Canvas(kGreen);
        QPainter painter(&target);
        painter.setBackground(kRed);
        const QRect area(0, 0, 20, 20);
        { CMemDC dc(&painter, &area, c.copyFirst); }
        EXPECT_EQ(QColor(target.pixel(10, 10)), c.expected);
        EXPECT_EQ(QColor(target.pixel(50, 50)), kGreen);
    }
}

// With no area, the buffer covers the whole 100x80 device, or the painter's clip box once one is
// set.
TEST(MemDcTest, WithoutAreaCoversTheClipBoxOrTheDevice) {
    QImage target = Canvas();
    QPainter painter(&target);
    {
        CMemDC dc(&painter);
        EXPECT_EQ(dc.Rect(), QRect(0, 0, 100, 80));
    }
    painter.setClipRect(QRect(20, 30, 10, 10));
    {
        CMemDC dc(&painter);
        EXPECT_EQ(dc.Rect(), QRect(20, 30, 10, 10));
    }
}

// After translating by (10,20), logical (0,0) lands at device (10,20). painter.end() finishes the
// painting before the target's pixels are read.
TEST(MemDcTest, KeepsTheTargetsTransform) {
    QImage target = Canvas();
    QPainter painter(&target);
    painter.translate(10, 20);
    const QRect area(0, 0, 30, 30);  // logical: device (10, 20)
    {
        CMemDC dc(&painter, &area, true);
        dc->fillRect(QRect(0, 0, 2, 2), kRed);
    }
    painter.end();
    EXPECT_EQ(QColor(target.pixel(10, 20)), kRed);
    EXPECT_EQ(QColor(target.pixel(0, 0)), kWhite);
}

// A printer: a device of the printer type whose engine counts what it is asked to draw.
class CountingEngine : public QPaintEngine {
public:
    // Reports every feature and counts rect, path and polygon draws as shapes and pixmap and image
    // draws as pictures. begin returns true so the painter becomes active.
    CountingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawRects(const QRect*, int n) override { shapes += n; }
    void drawRects(const QRectF*, int n) override { shapes += n; }
    void drawPath(const QPainterPath&) override { ++shapes; }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override { ++shapes; }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { ++pictures; }
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
        ++pictures;
    }
    Type type() const override { return QPaintEngine::User; }

    int shapes = 0;
    int pictures = 0;
};

// A device of printer type, 100x80 at 96 dpi and depth 32. engine is mutable because paintEngine
// is const.
class FakePrinter : public QPaintDevice {
public:
    int devType() const override { return QInternal::Printer; }
    QPaintEngine* paintEngine() const override { return &engine; }
    mutable CountingEngine engine;

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth:
                return 100;
            case PdmHeight:
                return 80;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDepth:
                return 32;
            default:
                return QPaintDevice::metric(m);
        }
    }
};

// On a printer device CMemDC does not buffer: painter() is the caller's own painter, and the fill
// reaches the engine at once. The zero picture count shows nothing is copied over the drawing at
// destruction.
TEST(MemDcTest, OnAPrinterDrawsStraightThrough) {
    FakePrinter printer;
    QPainter painter(&printer);
    ASSERT_TRUE(painter.isActive());
    const QRect area(0, 0, 50, 50);
    {
        CMemDC dc(&painter, &area);
        EXPECT_FALSE(dc.IsBuffered());
        EXPECT_EQ(dc.painter(), &painter);
        dc->fillRect(QRect(5, 5, 5, 5), kRed);
        EXPECT_GT(printer.engine.shapes, 0);  // already on the printer
    }
    // Nothing is copied over it at the end.
    EXPECT_EQ(printer.engine.pictures, 0);
}

// --- DLG_Waiting ---------------------------------------------------------------------

struct WaitingCase {
    const char* name;
    bool withLookup;
    std::u16string translation;  // what the language file gives
    std::u16string shown;
};

// The lookup receives section MESSAGE and key WAITING FOR SERVER RESPONSE, and the box shows
// whatever it returns, even the key itself. Without a lookup, the template text is shown. The
// label found by kTextControlId shows the same text.
TEST(WaitingDialogTest, ShowsTheTranslatedText) {
    const WaitingCase cases[] = {
        {"translated", true, u"Bitte warten", u"Bitte warten"},
        {"key missing: the key itself", true, u"WAITING FOR SERVER RESPONSE",
         u"WAITING FOR SERVER RESPONSE"},
        {"no language lookup: template text", false, u"", u"Waiting for Server Response"},
    };
    for (const WaitingCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string section;
        std::u16string key;
        DLG_Waiting::LookupFn lookup;
        if (c.withLookup) {
            lookup = [&](std::u16string_view s, std::u16string_view k) {
                section = s;
                key = k;
                return c.translation;
            };
        }
        DLG_Waiting box(lookup);
        ASSERT_TRUE(box.Create());
        if (c.withLookup) {
            EXPECT_EQ(section, u"MESSAGE");
            EXPECT_EQ(key, u"WAITING FOR SERVER RESPONSE");
        }
        EXPECT_EQ(box.Text(), c.shown);
        auto* label =
            qobject_cast<QLabel*>(box.GetWindow()->GetDlgItem(DLG_Waiting::kTextControlId));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text().toStdU16String(), c.shown);
        // Destroy, then pumping, lets the window's teardown run before the next case.
        box.Destroy();
    }
    PumpFor(5);
}

// A 400-unit translation is cut to kMaxTextUnits.
TEST(WaitingDialogTest, LongTranslationIsCut) {
    DLG_Waiting box(
        [](std::u16string_view, std::u16string_view) { return std::u16string(400, u'x'); });
    box.Create();
    EXPECT_EQ(box.Text().size(), static_cast<std::size_t>(DLG_Waiting::kMaxTextUnits));
    box.Destroy();
    PumpFor(5);
}

// A second Create returns true with the same window. The frame is centred on the primary screen's
// available area to within 2 px. After Destroy the handle is invalid, a second Destroy does
// nothing, and a later Create opens a visible window again.
TEST(WaitingDialogTest, OpensCentredWithoutParentAndIsReused) {
    DLG_Waiting box;
    ASSERT_TRUE(box.Create());
    Window* first = box.GetWindow();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->parentWidget(), nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(box.Create());  // already open: the same window
    EXPECT_EQ(box.GetWindow(), first);
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Centred as a whole, frame included (to a pixel of rounding).
    ASSERT_TRUE(PumpUntil(
        [&] { return (first->frameGeometry().center() - screenCentre).manhattanLength() <= 2; }));

    const HWND handle = first->hwnd();
    box.Destroy();
    EXPECT_FALSE(box.IsOpen());
    EXPECT_FALSE(IsWindow(handle));
    box.Destroy();  // nothing open: nothing happens
    PumpFor(5);

    ASSERT_TRUE(box.Create());
    EXPECT_TRUE(box.GetWindow()->isVisible());
    box.Destroy();
    PumpFor(5);
}

// Closing the window ends the box's open state at once, with no Destroy call.
TEST(WaitingDialogTest, ClosingTheWindowDestroysIt) {
    DLG_Waiting box;
    box.Create();
    box.GetWindow()->close();
    EXPECT_FALSE(box.IsOpen());
    PumpFor(5);
}

// The timer fires inside DoModal's loop, and EndDialog(7) makes DoModal return 7 with the box
// closed.
TEST(WaitingDialogTest, ModalRunEndsWithEndDialog) {
    DLG_Waiting box;
    QTimer::singleShot(20, [&] {
        EXPECT_TRUE(box.IsOpen());
        box.EndDialog(7);
    });
    EXPECT_EQ(box.DoModal(), 7);
    EXPECT_FALSE(box.IsOpen());
    PumpFor(5);
}

// --- CToolTipListBox ---------------------------------------------------------------------

class ToolTipListTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_list = new CToolTipListBox;
        m_list->setGeometry(100, 100, 200, 150);
        m_list->show();
        ASSERT_TRUE(
            PumpUntil([&] { return m_list->mapToGlobal(QPoint(0, 0)) == QPoint(100, 100); }));
        Add(u"ok");
        Add(std::u16string(u"camera 1 video loss on channel 1 recorded at 2024-01-01 ") +
            u"12:00:00 while the recorder was busy writing the event index");
    }
    void TearDown() override { delete m_list; }
    void Add(const std::u16string& line) {
        // LB_ADDSTRING carries a pointer to the UTF-16 text. SendMessage is synchronous, so the
        // string lives long enough.
        SendMessage(m_list->hwnd(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
    // The pointer moves over line `row` (as the system would tell the list).
    void HoverLine(int row) {
        // Moves the real cursor, then sends a move to the viewport 5 px into the line at half its
        // height.
        QListWidget* list = m_list->List();
        const QRect r = list->visualItemRect(list->item(row));
        const QPoint local = r.topLeft() + QPoint(5, r.height() / 2);
        const QPoint global = list->viewport()->mapToGlobal(local);
        QCursor::setPos(global);
        QMouseEvent e(QEvent::MouseMove, QPointF(local), QPointF(global), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &e);
    }
    CToolTipListBox* m_list = nullptr;
};

// The tooltip shows the line's full text. Its top matches the line's top, and its left is the
// line's left, shifted left only as far as screen.right() + 1 - width demands.
TEST_F(ToolTipListTest, LongLineShowsItsFullTextOverTheLine) {
    HoverLine(1);
    ASSERT_TRUE(m_list->ToolTipShown());
    EXPECT_EQ(m_list->ToolTipText().toStdU16String(), m_list->Text(1));
    // At the line's top-left corner, moved left only as far as the screen's
    // right edge asks.
    QListWidget* list = m_list->List();
    const QPoint lineCorner =
        list->viewport()->mapToGlobal(QPoint(0, list->visualItemRect(list->item(1)).top()));
    const QRect tip = m_list->ToolTip()->geometry();
    const QRect screen = m_list->screen()->availableGeometry();
    EXPECT_EQ(tip.top(), lineCorner.y());
    EXPECT_EQ(tip.left(), std::min(lineCorner.x(), screen.right() + 1 - tip.width()));
    EXPECT_TRUE(screen.contains(tip));
}

TEST_F(ToolTipListTest, ALineWiderThanTheScreenWrapsOnIt) {
    // The line is built past 400 units, wider than the screen, so the tooltip must wrap to stay on
    // it and be at least two font lines tall.
    std::u16string line;
    while (line.size() < 400) {
        line += u"the recorder did not answer the login in time ";
    }
    Add(line);
    HoverLine(2);
    ASSERT_TRUE(m_list->ToolTipShown());
    EXPECT_EQ(m_list->ToolTipText().toStdU16String(), line);
    const QRect tip = m_list->ToolTip()->geometry();
    EXPECT_TRUE(m_list->screen()->availableGeometry().contains(tip));
    EXPECT_GE(tip.height(), 2 * QFontMetrics(m_list->ToolTip()->font()).height());
}

TEST_F(ToolTipListTest, ShortLineShowsNoTooltip) {
    // A fitting line shows no tooltip, and moving onto one hides a tooltip already shown.
    HoverLine(0);
    EXPECT_FALSE(m_list->ToolTipShown());
    // From a long line to a short one: the tooltip goes.
    HoverLine(1);
    ASSERT_TRUE(m_list->ToolTipShown());
    HoverLine(0);
    EXPECT_FALSE(m_list->ToolTipShown());
}

TEST_F(ToolTipListTest, StaysWhileThePointerIsOverTheList) {
    // While the pointer stays over the list, 250 ms pass and the tooltip stays.
    HoverLine(1);
    ASSERT_TRUE(m_list->ToolTipShown());
    PumpFor(250);
    EXPECT_TRUE(m_list->ToolTipShown());
}

TEST_F(ToolTipListTest, HiddenSoonAfterThePointerLeaves) {
    HoverLine(1);
    ASSERT_TRUE(m_list->ToolTipShown());
    // The list receives no message here. Only a periodic check of the cursor can hide the tooltip,
    // and the 1000 ms bound allows for that tick.
    QCursor::setPos(QPoint(600, 600));  // onto another window, no message to the list
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(PumpUntil([&] { return !m_list->ToolTipShown(); }, 2000));
    EXPECT_LT(t.elapsed(), 1000);  // one 80 ms tick, loosely
}

TEST_F(ToolTipListTest, MoveOutsideTheClientAreaHidesAtOnce) {
    HoverLine(1);
    ASSERT_TRUE(m_list->ToolTipShown());
    // A move reported at x = -5, outside the client area, hides the tooltip at once, with no wait
    // for the check.
    SendMessage(m_list->hwnd(), WM_MOUSEMOVE, 0, MakeLParam(-5, 10));
    EXPECT_FALSE(m_list->ToolTipShown());
}

}  // namespace
