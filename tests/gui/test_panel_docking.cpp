// Placement and docking of the key and playback panels: panels that never
// leave their place and move with the view, and floating ones that go where
// they are moved.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QMoveEvent>
#include <vector>

#include "panels/main_key_panel.h"
#include "panels/setup_play.h"
#include "tests/gui/key_panel_fixture.h"
#include "tests/test_support.h"

using namespace key_panel_test;
using testing_support::PumpFor;
using testing_support::PumpUntil;

namespace {

// --- Placement and docking ------------------------------------------------

QRect ScreenRect(const QWidget& w) {
    return QRect(w.mapToGlobal(QPoint(0, 0)), w.size());
}

// Where `place` of the view is on the screen now.
QRect OnScreen(const QWidget& view, const QRect& place) {
    return place.translated(view.mapToGlobal(QPoint(0, 0)));
}

// A rectangle of the loaded skin, in the view's coordinates.
QRect SkinPlace(int id) {
    SkinRect r{};
    BLDAPI_GetResourceRect(id, &r);
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

TEST_F(SkinTest, TheDefaultSkinLeavesTheDockPlacesToThePanels) {
    // A docked panel covers what the view's skin draws there: the tray must
    // be exactly where the panels dock, and no control of the view under them.
    EXPECT_EQ(SkinPlace(MainKeyPanel::kBackgroundId), MainKeyPanel::kDockPlace);
    EXPECT_EQ(SkinPlace(SetupPlay::kBackgroundId), SetupPlay::kDockPlace);
    const QRect view = SkinPlace(10001);
    std::vector<int> controls;
    for (int id = 20000; id <= 20084; id += 4)
        controls.push_back(id);
    for (int id = 30100; id <= 30107; ++id)
        controls.push_back(id);
    for (const QRect& dock : {MainKeyPanel::kDockPlace, SetupPlay::kDockPlace}) {
        EXPECT_TRUE(view.contains(dock));
        for (int id : controls) {
            const QRect control = SkinPlace(id);
            ASSERT_FALSE(control.isEmpty()) << id;
            EXPECT_TRUE(view.contains(control)) << id;
            EXPECT_FALSE(control.intersects(dock)) << id << " lies under a docked panel";
        }
    }
}

// Notes every position a widget is moved to.
class MoveLog : public QObject {
public:
    explicit MoveLog(QWidget& w) { w.installEventFilter(this); }
    std::vector<QPoint> moves;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Move) {
            moves.push_back(static_cast<QMoveEvent*>(e)->pos());
        }
        return false;
    }
};

// A point of the panel that no key covers.
QPoint BackgroundPoint(SkinPanel& panel) {
    for (int y = 0; y < panel.height(); y += 3) {
        for (int x = 0; x < panel.width(); x += 3) {
            bool onKey = false;
            for (ImageButton* b = panel.Buttons().First(); b != nullptr; b = b->next) {
                const SkinRect& r = b->rect;
                onKey = onKey || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
            }
            if (!onKey) {
                return QPoint(x, y);
            }
        }
    }
    ADD_FAILURE() << "no background on the panel";
    return QPoint();
}

void SendMouse(QWidget& w, QEvent::Type type, QPoint local, Qt::MouseButtons held) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(local), QPointF(w.mapToGlobal(local)), button, held,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &e);
}

class DockingTest : public SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        m_owner.view.setGeometry(100, 50, 700, 800);
        m_owner.view.show();
        ASSERT_TRUE(
            PumpUntil([&] { return m_owner.view.mapToGlobal(QPoint(0, 0)) == QPoint(100, 50); }));
    }
    QRect Docked(const QRect& place) const { return OnScreen(m_owner.view, place); }

    FakeOwner m_owner;
};

TEST_F(DockingTest, OtherKindsFloatOverTheViewAndGoWhereTheyAreMoved) {
    MainKeyPanel keys(m_owner);
    SetupPlay play(m_owner);
    EXPECT_TRUE(keys.isWindow());
    // Made over the view at the skin's place for them.
    EXPECT_EQ(keys.geometry(), OnScreen(m_owner.view, SkinPlace(MainKeyPanel::kBackgroundId)));
    EXPECT_EQ(play.geometry(), OnScreen(m_owner.view, SkinPlace(SetupPlay::kBackgroundId)));
    keys.show();
    keys.move(300, 300);
    EXPECT_TRUE(PumpUntil([&] { return keys.pos() == QPoint(300, 300); }));
    PumpFor(20);
    EXPECT_EQ(keys.pos(), QPoint(300, 300));
}

TEST_F(DockingTest, KindThreeDocksBothPanelsAndAMoveElsewhereNeverTakes) {
    m_owner.kind = 3;
    MainKeyPanel keys(m_owner);
    SetupPlay play(m_owner);
    struct Case {
        SkinPanel* panel;
        QRect place;
    };
    for (const Case& c :
         {Case{&keys, QRect(16, 513, 504, 145)}, Case{&play, QRect(522, 513, 138, 145)}}) {
        SkinPanel& panel = *c.panel;
        EXPECT_FALSE(panel.isVisible()) << "docking shows nothing";
        panel.show();
        EXPECT_TRUE(panel.Docked());
        EXPECT_EQ(ScreenRect(panel), Docked(c.place));
        // Put back inside the move itself, not by a later event.
        panel.move(300, 300);
        EXPECT_EQ(ScreenRect(panel), Docked(c.place));
        PumpFor(20);
        EXPECT_EQ(ScreenRect(panel), Docked(c.place));
        EXPECT_TRUE(panel.isVisible());
    }
    // Showing the view again leaves a hidden docked panel hidden.
    keys.hide();
    m_owner.view.hide();
    m_owner.view.show();
    EXPECT_FALSE(keys.isVisible());
    EXPECT_TRUE(play.isVisible());
}

TEST_F(DockingTest, DockedPanelsMoveWithTheViewsWindowInTheSameStep) {
    m_owner.kind = 3;
    MainKeyPanel keys(m_owner);
    SetupPlay play(m_owner);
    keys.show();
    play.show();
    for (const QPoint to : {QPoint(40, 30), QPoint(300, 120), QPoint(41, 31)}) {
        QWidget& top = *m_owner.view.window();
        top.setGeometry(QRect(to, top.size()));
        // Nothing else runs between the move and these checks.
        EXPECT_EQ(ScreenRect(keys), Docked(MainKeyPanel::kDockPlace)) << to.x();
        EXPECT_EQ(ScreenRect(play), Docked(SetupPlay::kDockPlace)) << to.x();
        ASSERT_TRUE(PumpUntil([&] { return m_owner.view.mapToGlobal(QPoint(0, 0)) == to; }));
        EXPECT_EQ(ScreenRect(keys), QRect(to + QPoint(16, 513), QSize(504, 145)));
        EXPECT_EQ(ScreenRect(play), QRect(to + QPoint(522, 513), QSize(138, 145)));
    }
}

TEST_F(DockingTest, ADragByTheBackgroundMovesOnlyAFloatingPanel) {
    struct Case {
        int kind;
        bool moves;
    };
    for (const Case c : {Case{3, false}, Case{0, true}}) {
        SCOPED_TRACE(c.kind);
        m_owner.kind = c.kind;
        MainKeyPanel panel(m_owner);
        panel.show();
        ASSERT_TRUE(PumpUntil([&] { return panel.isVisible(); }));
        PumpFor(20);
        const QRect start = ScreenRect(panel);
        MoveLog log(panel);

        const QPoint grip = BackgroundPoint(panel);
        SendMouse(panel, QEvent::MouseButtonPress, grip, Qt::LeftButton);
        PumpFor(20);  // the drag starts from a posted message
        EXPECT_EQ(panel.Dragging(), c.moves);
        QPoint local = grip;
        for (int step = 1; step <= 4; ++step) {
            const QPoint by(15 * step, 10 * step);
            // Where the pointer is on the screen, in the panel's coordinates now.
            local = panel.mapFromGlobal(start.topLeft() + grip + by);
            SendMouse(panel, QEvent::MouseMove, local, Qt::LeftButton);
            const QRect want = c.moves ? start.translated(by) : start;
            EXPECT_TRUE(PumpUntil([&] { return ScreenRect(panel) == want; }, 1000)) << step;
            EXPECT_EQ(ScreenRect(panel), want) << step;
        }
        SendMouse(panel, QEvent::MouseButtonRelease, local, Qt::NoButton);
        EXPECT_FALSE(panel.Dragging());
        if (!c.moves) {
            EXPECT_TRUE(log.moves.empty())
                << "moved to " << log.moves.front().x() << "," << log.moves.front().y();
        }
    }
}

TEST_F(DockingTest, TheKindDecidesAgainWhenThePanelIsShown) {
    MainKeyPanel panel(m_owner);
    ASSERT_FALSE(panel.Docked());
    m_owner.kind = 3;
    panel.show();
    EXPECT_TRUE(panel.Docked());
    EXPECT_EQ(ScreenRect(panel), Docked(MainKeyPanel::kDockPlace));

    // Another recorder: back over the view as a window of its own.
    panel.hide();
    m_owner.kind = 2;
    panel.show();
    EXPECT_FALSE(panel.Docked());
    EXPECT_TRUE(panel.isWindow());
    EXPECT_EQ(panel.geometry(), OnScreen(m_owner.view, SkinPlace(MainKeyPanel::kBackgroundId)));
    EXPECT_TRUE(panel.isVisible());

    // While shown, Dock (the control's hook, a move of the panel) docks it
    // from the event loop.
    m_owner.kind = 3;
    panel.Dock();
    EXPECT_TRUE(PumpUntil([&] { return panel.Docked(); }));
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(ScreenRect(panel), Docked(MainKeyPanel::kDockPlace));
}

}  // namespace
