// The view in windows of other sizes, full screen, and the keyboard
// (offscreen, no recorder).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include "client/velnor_client_view.h"
#include "outside/pixmart/pixmart.h"
#include "protocol/client_messages.h"
#include "tests/test_support.h"
#include "tests/view_probe.h"

using testing_support::PumpFor;

namespace {

// Delivers the posted messages, and those they post in turn (a button's
// redraw posts its repaint; a release posts the click).
void Settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
    }
}

QRect ToQRect(const view_scale::Rect& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// The largest difference of one colour channel between two pictures of one size.
int MaxChannelDifference(const QImage& a, const QImage& b) {
    int offBy = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            offBy = std::max({offBy, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return offBy;
}

QRect SkinQRect(int id) {
    SkinRect r;
    BLDAPI_GetResourceRect(id, &r);
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

class ViewScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(BLDAPI_Initialize("ResKV.dll", 1), 0);
        m_view = new VelnorClientView;
        m_view->Initialise();
        m_view->show();
        QApplication::setActiveWindow(m_view);
        PumpFor(5);
    }
    void TearDown() override {
        m_view->DestroyWindow();
        PumpFor(5);
    }
    void ResizeTo(QSize size) {
        m_view->resize(size);
        testing_support::PumpUntil([&] { return m_view->size() == size; });
        Settle();
    }
    QLineEdit* Edit(int id) const { return qobject_cast<QLineEdit*>(m_view->GetDlgItem(id)); }
    std::u16string LastLine() const {
        auto lines = m_view->StatusLines();
        return lines.empty() ? std::u16string() : lines.back();
    }
    // A key as the keyboard gives it: to the widget with the focus.
    static void Key(int qtKey, QEvent::Type type = QEvent::KeyPress,
                    Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QKeyEvent e(type, qtKey, mods);
        QCoreApplication::sendEvent(target, &e);
    }
    static void Tap(int qtKey) {
        Key(qtKey, QEvent::KeyPress);
        Key(qtKey, QEvent::KeyRelease);
    }
    void Mouse(QEvent::Type type, QWidget* target, QPoint at) {
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
        QMouseEvent e(type, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton, held,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(target, &e);
    }
    void ClickAt(QPoint at) {
        Mouse(QEvent::MouseButtonPress, m_view, at);
        Mouse(QEvent::MouseButtonRelease, m_view, at);
        Settle();
    }
    void LoginWith(std::uint32_t rights) {
        std::uint8_t reply[32] = {};
        reply[0] = 1;
        reply[7] = 16;
        reply[28] = static_cast<std::uint8_t>(rights);
        m_view->Session().OnLoginReply(reply, sizeof reply);
    }

    VelnorClientView* m_view = nullptr;
};

}  // namespace

TEST_F(ViewScreenTest, AtTheDesignSizeTheFaceIsTheSkinPixelForPixel) {
    // The control's own window size (design plus border) and the bare design.
    for (const QSize size : {QSize(1028, 772), QSize(1024, 768)}) {
        ResizeTo(size);
        ASSERT_TRUE(m_view->Scale().Unscaled()) << size.width();
        const QImage shown = m_view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage& back = Probe(m_view).backBuffer();
        // Below the video and left of the PTZ channel number (the tray and
        // most of the bar), clear of child controls: exactly the back buffer
        // (no smoothing, no shift).
        const QRect bar(QPoint(0, SkinQRect(kSkinVideoRect).bottom() + 1),
                        QPoint(SkinQRect(kSkinPtzChannelRect).left() - 1, back.height() - 1));
        int differing = 0;
        for (int y = bar.top(); y <= bar.bottom(); ++y) {
            for (int x = bar.left(); x <= bar.right(); ++x) {
                const QRgb want = back.pixel(x, y);
                if (qAlpha(want) == 255 && (shown.pixel(x, y) & 0xFFFFFFu) != (want & 0xFFFFFFu)) {
                    ++differing;
                }
            }
        }
        EXPECT_EQ(differing, 0) << size.width();
        EXPECT_EQ(m_view->GetDlgItem(IDC_ADDRESS)->geometry(), SkinQRect(30100));
        EXPECT_EQ(Probe(m_view).displayWidget()->geometry(), SkinQRect(kSkinVideoRect));
    }
}

TEST_F(ViewScreenTest, ScaledWindowPlacesControlsAndMapsTheMouseBack) {
    for (const QSize size : {QSize(1600, 1000), QSize(2048, 1536), QSize(700, 700)}) {
        SCOPED_TRACE(size.width());
        ResizeTo(size);
        const view_scale::Scale& s = m_view->Scale();
        auto shown = [&](int skinId) {
            const QRect r = SkinQRect(skinId);
            return ToQRect(s.ToWindow({r.left(), r.top(), r.right() + 1, r.bottom() + 1}));
        };
        EXPECT_EQ(Probe(m_view).displayWidget()->geometry(), shown(kSkinVideoRect));
        EXPECT_EQ(m_view->GetDlgItem(IDC_PASSWORD)->geometry(), shown(30103));
        EXPECT_EQ(m_view->GetDlgItem(IDC_STATUS_LIST)->geometry(), shown(30104));
        // The shown face has the scaled size, centred.
        const QImage face = m_view->grab().toImage();
        EXPECT_EQ(face.size(), size);

        // A click where the connect button is shown is a click on it: the
        // form is empty, so the command says so.
        m_view->SetEditText(IDC_ADDRESS, u"");
        ClickAt(shown(kBtnConnect).center());
        EXPECT_EQ(LastLine(), u"PLEASE INPUT IP AND USER ID");
        // A click where it would be unscaled is not.
        const std::size_t lines = m_view->StatusLines().size();
        const QRect unscaled = SkinQRect(kBtnConnect);
        if (!shown(kBtnConnect).contains(unscaled.center())) {
            ClickAt(unscaled.center());
            EXPECT_EQ(m_view->StatusLines().size(), lines);
        }
    }
    // Back at the design size everything is where the skin puts it.
    ResizeTo(QSize(1024, 768));
    EXPECT_TRUE(m_view->Scale().Unscaled());
    EXPECT_EQ(Probe(m_view).displayWidget()->geometry(), SkinQRect(kSkinVideoRect));
}

TEST_F(ViewScreenTest, AButtonChangeWhileScaledReachesTheShownFace) {
    ResizeTo(QSize(2048, 1536));
    const QRect skin = SkinQRect(kBtnKeyPanel);
    const QRect shown(skin.topLeft() * 2, skin.size() * 2);
    const QImage before = m_view->grab().toImage().copy(shown);
    LoginWith(kRightRemote);  // enables the key panel toggle: its picture changes
    Settle();
    const QImage after = m_view->grab().toImage().copy(shown);
    // What the whole back buffer scaled at once shows there.
    const QImage& back = Probe(m_view).backBuffer();
    const QImage whole =
        back.scaled(back.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).copy(shown);
    EXPECT_NE(before, after);
    EXPECT_LE(MaxChannelDifference(after, whole), 2);
}

TEST_F(ViewScreenTest, FullScreenByKeysAndByDoubleClick) {
    QWidget* surface = Probe(m_view).displayWidget();
    ASSERT_NE(surface, nullptr);
    m_view->SetButtonEnabled(kBtnKeyPanel, true);
    m_view->SetButtonChecked(kBtnKeyPanel, true);
    m_view->OnBarCommand(kBtnKeyPanel);
    ASSERT_NE(m_view->KeyPanel(), nullptr);
    ASSERT_TRUE(m_view->KeyPanel()->isVisible());

    m_view->setFocus();
    Tap(Qt::Key_F11);
    PumpFor(5);
    ASSERT_TRUE(m_view->IsFullScreen());
    EXPECT_EQ(surface->window(), m_view->FullScreenWindow());
    EXPECT_EQ(surface->size(), m_view->FullScreenWindow()->size());
    EXPECT_FALSE(m_view->KeyPanel()->isVisible());  // the panels hide meanwhile

    // Escape from the full-screen window returns.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(m_view->FullScreenWindow(), &escape);
    EXPECT_FALSE(m_view->IsFullScreen());
    EXPECT_EQ(surface->parentWidget(), m_view);
    EXPECT_EQ(surface->geometry(), SkinQRect(kSkinVideoRect));
    EXPECT_TRUE(m_view->KeyPanel()->isVisible());

    // A double-click on the video enters, another leaves.
    Mouse(QEvent::MouseButtonDblClick, surface, QPoint(5, 5));
    EXPECT_TRUE(m_view->IsFullScreen());
    Mouse(QEvent::MouseButtonDblClick, surface, QPoint(5, 5));
    EXPECT_FALSE(m_view->IsFullScreen());

    // F11 leaves too, and closing the full-screen window only ends full screen.
    m_view->SetFullScreen(true);
    QKeyEvent f11(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
    QCoreApplication::sendEvent(m_view->FullScreenWindow(), &f11);
    EXPECT_FALSE(m_view->IsFullScreen());
    m_view->SetFullScreen(true);
    m_view->FullScreenWindow()->close();
    EXPECT_FALSE(m_view->IsFullScreen());
    EXPECT_TRUE(surface->isVisible());
    PumpFor(5);
}

TEST_F(ViewScreenTest, EnterInTheFormConnects) {
    Edit(IDC_USER)->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), Edit(IDC_USER));
    Tap(Qt::Key_Return);
    Settle();
    EXPECT_EQ(LastLine(), u"PLEASE INPUT IP AND USER ID");  // the connect command ran
}

TEST_F(ViewScreenTest, TypingDuringLiveViewLeavesTheFormAlone) {
    m_view->SetEditText(IDC_ADDRESS, u"10.1.2.3");
    Edit(IDC_ADDRESS)->setFocus();
    LoginWith(kRightRemote);
    EXPECT_EQ(QApplication::focusWidget(), m_view);  // the focus left the form
    for (const int key : {Qt::Key_X, Qt::Key_Backspace, Qt::Key_A}) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier,
                    key == Qt::Key_Backspace ? QString() : QString(QChar(key)));
        QCoreApplication::sendEvent(QApplication::focusWidget(), &e);
    }
    EXPECT_EQ(m_view->EditText(IDC_ADDRESS), u"10.1.2.3");
}

TEST_F(ViewScreenTest, TabReachesTheBarAndSpacePressesTheFocusedButton) {
    Edit(IDC_PASSWORD)->setFocus();
    Tap(Qt::Key_Tab);  // from the last field to the bar's first enabled button
    EXPECT_EQ(QApplication::focusWidget(), m_view);
    EXPECT_EQ(Probe(m_view).barFocus(), kBtnConnect);
    Tap(Qt::Key_Tab);
    EXPECT_EQ(Probe(m_view).barFocus(), kBtnExit);  // disabled buttons are passed by
    Key(Qt::Key_Backtab);
    EXPECT_EQ(Probe(m_view).barFocus(), kBtnConnect);
    Key(Qt::Key_Space);
    Key(Qt::Key_Space, QEvent::KeyRelease);
    Settle();
    EXPECT_EQ(LastLine(), u"PLEASE INPUT IP AND USER ID");
    Key(Qt::Key_Backtab);  // back into the form
    EXPECT_EQ(QApplication::focusWidget(), Edit(IDC_PASSWORD));
}

TEST_F(ViewScreenTest, ArrowKeysHoldThePtzPadInPtzMode) {
    LoginWith(kRightRemote);
    m_view->setFocus();
    Key(Qt::Key_Up);  // not in PTZ mode: nothing
    Settle();
    EXPECT_EQ(Probe(m_view).heldPtzButton(), 0);

    Probe(m_view).ptzMode() = true;
    Key(Qt::Key_Up);
    Settle();
    EXPECT_EQ(Probe(m_view).heldPtzButton(), 20044);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(m_view, &repeat);  // the key's own repeats change nothing
    Key(Qt::Key_Up, QEvent::KeyRelease);
    Settle();
    EXPECT_EQ(Probe(m_view).heldPtzButton(), -1);
}

TEST_F(ViewScreenTest, DockedPanelsScaleWithTheWindowAndTakeClicksWhereShown) {
    Probe(m_view).loginReply().kind = kKindDockedPanels;
    m_view->SetButtonEnabled(kBtnKeyPanel, true);
    m_view->SetButtonChecked(kBtnKeyPanel, true);
    m_view->OnBarCommand(kBtnKeyPanel);
    SendMessage(m_view->hwnd(), UM_PLAY_PANEL, kPlayPanelShow, 0);
    ASSERT_NE(m_view->KeyPanel(), nullptr);
    ASSERT_NE(m_view->PlayPanel(), nullptr);
    struct Panel {
        SkinPanel* panel;
        QRect dock;
        UINT key;
    };
    const Panel panels[] = {
        {m_view->KeyPanel(), MainKeyPanel::kDockPlace, MainKeyPanel::kDivisionA},
        {m_view->PlayPanel(), SetupPlay::kDockPlace, SetupPlay::kFirstKey},
    };
    for (const QSize size :
         {QSize(1600, 1000), QSize(700, 700), QSize(2048, 1536), QSize(1028, 772)}) {
        ResizeTo(size);
        const view_scale::Scale& s = m_view->Scale();
        for (const Panel& p : panels) {
            SCOPED_TRACE(testing::Message()
                         << size.width() << "x" << size.height() << " panel at " << p.dock.x());
            ASSERT_TRUE(p.panel->Docked());
            const QRect shown = ToQRect(
                s.ToWindow({p.dock.left(), p.dock.top(), p.dock.right() + 1, p.dock.bottom() + 1}));
            EXPECT_EQ(p.panel->geometry(), shown);

            // The face is the panel's skin at that size, not a crop of it.
            const QImage& back = p.panel->Surface().BackBuffer();
            const QImage want =
                back.copy(0, 0, p.dock.width(), p.dock.height())
                    .scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_RGB32);
            const QImage face = p.panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(face.size(), want.size());
            EXPECT_LE(MaxChannelDifference(face, want), 2);

            // A press where the key is shown presses that key.
            ImageButton* key = p.panel->Buttons().Find(p.key);
            ASSERT_NE(key, nullptr);
            const QPoint centre((key->rect.left + key->rect.right) / 2 + p.dock.left(),
                                (key->rect.top + key->rect.bottom) / 2 + p.dock.top());
            const view_scale::Point at = s.ToWindow(view_scale::Point{centre.x(), centre.y()});
            const QPoint local = QPoint(at.x, at.y) - p.panel->pos();
            Mouse(QEvent::MouseButtonPress, p.panel, local);
            EXPECT_EQ(key->state, ImageButton::kStatePressed);
            Mouse(QEvent::MouseButtonRelease, p.panel, local);
            Settle();
            EXPECT_NE(key->state, ImageButton::kStatePressed);
        }
    }
}
