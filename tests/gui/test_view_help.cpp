// What the view tells a person: a tooltip on every button of the bar and both
// panels, a plain line for each kind of failed connect, the host window's
// title, and the notice on a picture the display toggle stopped.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QToolTip>
#include <fstream>

#include "client/button_help.h"
#include "client/velnor_client_view.h"
#include "outside/pixmart/pixmart.h"
#include "protocol/client_messages.h"
#include "tests/test_support.h"
#include "tests/view_probe.h"

using testing_support::PumpFor;

namespace {

// Init reports 1 and no frame is decoded, so the view can be given media devices without any
// video.
class NullDecoder : public VideoDecoder {
public:
    std::uint32_t Init() override { return 1; }
    int Decode(std::uint32_t, DecodeFrameParams*) override { return 0; }
    void MemClear(std::uint32_t) override {}
    void Reset(std::uint32_t) override {}
    void Uninit(std::uint32_t) override {}
};

// Every call but SetNotice is ignored. A null notice is stored as empty, so tests compare plain
// strings.
class NoticeSink : public DisplaySink {
public:
    void SetDivision(std::uint32_t, std::uint32_t) override {}
    void SetDivisionPip(std::uint32_t, std::uint32_t) override {}
    void SetMargin(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void SetTime(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                 std::uint32_t) override {}
    void SetNotice(const char16_t* text) override { notice = text != nullptr ? text : u""; }
    void Show(std::uint32_t, std::uint32_t, const std::uint8_t*, std::uint32_t) override {}
    std::u16string notice;
};

class ViewHelpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(BLDAPI_Initialize("ResKV.dll", 1), 0);
        m_view = new VelnorClientView;
        m_view->Initialise();
        m_view->SetMediaDevices(&m_decoder, &m_sink);
        // The view is shown so tooltips and menus can actually become visible.
        m_view->show();
    }
    void TearDown() override {
        QToolTip::hideText();
        m_view->DestroyWindow();
        PumpFor(5);
    }
    // The pointer rests on the middle of `rect` of `owner`: the tooltip shown.
    static QString HoverText(QWidget* owner, const SkinRect& r) {
        // Hiding first keeps a tooltip from an earlier hover from being taken for this one. The
        // midpoint uses integer division, so a rect from 10 to 31 is hovered at 20.
        QToolTip::hideText();
        const QPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        QCursor::setPos(owner->mapToGlobal(at));
        QHelpEvent e(QEvent::ToolTip, at, owner->mapToGlobal(at));
        QCoreApplication::sendEvent(owner, &e);
        // An empty string means no tooltip appeared.
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }
    static SkinRect RectOf(int id) {
        SkinRect r;
        BLDAPI_GetResourceRect(id, &r);
        return r;
    }
    void LogIn() {
        std::uint8_t reply[32] = {};
        reply[0] = 1;
        reply[7] = 16;
        // 0xFF sets every bit of the rights byte, so every group is enabled.
        reply[28] = 0xFF;  // every right; session id 0: nothing is sent
        m_view->Session().OnLoginReply(reply, sizeof reply);
    }
    // The line written right after CONNECTION FAILURE, or "" when it was the last.
    std::u16string LineAfterFailure() const {
        const auto lines = m_view->StatusLines();
        // The search runs from the newest line, so the latest failure counts when several were
        // written. A sentinel text tells no failure line apart from a failure that was the last
        // line.
        for (std::size_t i = lines.size(); i-- > 0;) {
            if (lines[i] == u"CONNECTION FAILURE") {
                return i + 1 < lines.size() ? lines[i + 1] : std::u16string();
            }
        }
        return u"(no CONNECTION FAILURE)";
    }

    VelnorClientView* m_view = nullptr;
    NullDecoder m_decoder;
    NoticeSink m_sink;
};

}  // namespace

TEST_F(ViewHelpTest, EveryButtonOfTheBarAndBothPanelsShowsItsTooltip) {
    for (int k = 0; k < kBarButtonCount; ++k) {
        const int id = BarButtonId(k);
        const std::u16string help(button_help::HelpText(id, 0));
        // Only the prefix is compared, because a key hint may follow the help, as with Connect's
        // "(Enter)"; Exit has no key, so its text is the help alone.
        EXPECT_EQ(HoverText(m_view, RectOf(id)).toStdU16String().substr(0, help.size()), help)
            << id;
    }
    // With the key that does the same, when there is one.
    EXPECT_EQ(HoverText(m_view, RectOf(kBtnConnect)),
              QStringLiteral("Connect to the recorder (Enter)"));
    EXPECT_EQ(HoverText(m_view, RectOf(kBtnExit)), QStringLiteral("Close the viewer"));
    // Drawn at twice the size, each button answers where it is drawn.
    m_view->resize(m_view->width() * 2, m_view->height() * 2);
    PumpFor(5);
    const SkinRect exit = RectOf(kBtnExit);
    // After doubling the window, the skin rect of Exit is mapped through the view's scale, and a
    // hover at the scaled midpoint must still find Exit.
    const view_scale::Rect shown =
        m_view->Scale().ToWindow(view_scale::Rect{exit.left, exit.top, exit.right, exit.bottom});
    EXPECT_EQ(HoverText(m_view, SkinRect{shown.left, shown.top, shown.right, shown.bottom}),
              QStringLiteral("Close the viewer"));
    LogIn();
    m_view->SetButtonChecked(kBtnKeyPanel, true);
    // The key panel command needs the login above and a checked button; it must create both
    // panels.
    m_view->OnBarCommand(kBtnKeyPanel);  // makes both panels
    ASSERT_NE(m_view->KeyPanel(), nullptr);
    ASSERT_NE(m_view->PlayPanel(), nullptr);
    // Panel keys are compared in full, so their tooltips carry no key hint.
    for (UINT id = MainKeyPanel::kFirstKey; id <= MainKeyPanel::kLastKey; id += 4) {
        EXPECT_EQ(HoverText(m_view->KeyPanel(), m_view->KeyPanel()->Key(id)->rect).toStdU16String(),
                  button_help::HelpText(static_cast<int>(id), 0))
            << id;
    }
    for (UINT id = SetupPlay::kFirstKey; id <= SetupPlay::kLastKey; id += 4) {
        EXPECT_EQ(
            HoverText(m_view->PlayPanel(), m_view->PlayPanel()->Key(id)->rect).toStdU16String(),
            button_help::HelpText(static_cast<int>(id), 0))
            << id;
    }
    // Between the buttons there is none: the last one goes.
    HoverText(m_view, SkinRect{2, 2, 4, 4});
    // The hover at 2..4 falls between buttons, and the earlier tooltip must close within 2000 of
    // pumping, since it may go after a delay.
    EXPECT_TRUE(testing_support::PumpUntil([] { return !QToolTip::isVisible(); }, 2000));
}

TEST_F(ViewHelpTest, TooltipsComeFromTheLanguageFile) {
    const std::string path = testing_support::MakeTempDir("help") + "/LangQVelnorClient.inf";
    {
        std::ofstream out(path);
        // The translation replaces the help text and the "(Enter)" hint is still added after it;
        // Exit, not in the file, stays English.
        out << "[TOOLTIP]\nConnect to the recorder=Mit dem Rekorder verbinden\n";
    }
    Probe(m_view).langFile() = path;
    EXPECT_EQ(HoverText(m_view, RectOf(kBtnConnect)),
              QStringLiteral("Mit dem Rekorder verbinden (Enter)"));
    EXPECT_EQ(HoverText(m_view, RectOf(kBtnExit)), QStringLiteral("Close the viewer"));
}

TEST_F(ViewHelpTest, EachKindOfFailedConnectGivesItsOwnLine) {
    struct Case {
        LPARAM reason;
        std::u16string_view line;
    };
    const Case cases[] = {
        {QRS_CONNECT_HOST_NOT_FOUND, u"HOST NOT FOUND"},
        {QRS_CONNECT_REFUSED, u"CONNECTION REFUSED"},
        {QRS_CONNECT_TIMED_OUT, u"NO ANSWER FROM THE RECORDER"},
    };
    for (const Case& c : cases) {
        // SendMessage handles each reason synchronously; the line right after CONNECTION FAILURE
        // must name that reason.
        SendMessage(m_view->Session().hwnd(), UM_NET_CONNECTED, 0, c.reason);
        EXPECT_EQ(LineAfterFailure(), c.line) << c.reason;
    }
    // A reason without a name adds nothing to the design's own line.
    const auto before = m_view->StatusLines().size();
    // For a reason with no name, the first new line must be CONNECTION FAILURE, and no later new
    // line may be one of the named reasons.
    SendMessage(m_view->Session().hwnd(), UM_NET_CONNECTED, 0, QRS_CONNECT_OTHER);
    const auto lines = m_view->StatusLines();
    ASSERT_GT(lines.size(), before);
    EXPECT_EQ(lines[before], u"CONNECTION FAILURE");
    for (std::size_t i = before + 1; i < lines.size(); ++i) {
        for (const Case& c : cases) {
            EXPECT_NE(lines[i], c.line);
        }
    }
}

TEST_F(ViewHelpTest, TitleNamesTheRecorderAndFollowsTheConnection) {
    std::u16string title;
    m_view->SetEditText(IDC_ADDRESS, u"10.1.2.3");
    m_view->SetEditText(IDC_PORT, u"8000");
    // The observer is called at once on registration with the current title, then again on login
    // and on disconnect, always as address:port (state) - QVelnor.
    m_view->SetTitleObserver([&](const std::u16string& t) { title = t; });
    EXPECT_EQ(title, u"10.1.2.3:8000 (not connected) - QVelnor");
    LogIn();
    EXPECT_EQ(title, u"10.1.2.3:8000 (connected) - QVelnor");
    m_view->Session().Disconnect();
    EXPECT_EQ(title, u"10.1.2.3:8000 (not connected) - QVelnor");
}

TEST_F(ViewHelpTest, DisplayToggleSaysDisplayOffOnTheStoppedPicture) {
    // Turning the display off puts DISPLAY OFF on the sink, and turning it on clears the notice.
    m_view->ToggleDisplay();
    EXPECT_FALSE(m_view->DisplayEnabled());
    EXPECT_EQ(m_sink.notice, u"DISPLAY OFF");
    m_view->ToggleDisplay();
    EXPECT_TRUE(m_view->DisplayEnabled());
    EXPECT_EQ(m_sink.notice, u"");
    // A new connection draws again, and the notice goes with the stop.
    m_view->ToggleDisplay();
    m_view->SetEditText(IDC_ADDRESS, u"127.0.0.1");
    m_view->SetEditText(IDC_USER, u"admin");
    // Port 0 is refused by the form check, yet even this refused connect turns the display back on
    // and clears the notice.
    m_view->SetEditText(IDC_PORT, u"0");  // refused before anything is opened
    m_view->OnBarCommand(kBtnConnect);
    EXPECT_TRUE(m_view->DisplayEnabled());
    EXPECT_EQ(m_sink.notice, u"");
}

TEST_F(ViewHelpTest, TheVideosMenuSwitchesFullScreenAndTheDisplay) {
    const std::string path = testing_support::MakeTempDir("menu") + "/LangQVelnorClient.inf";
    {
        std::ofstream out(path);
        out << "[MENU]\nFull screen=Vollbild\n";
    }
    Probe(m_view).langFile() = path;
    QWidget* video = Probe(m_view).displayWidget();
    ASSERT_NE(video, nullptr);
    // A right-click on the video, wherever the video is shown.
    auto open = [&] {
        // Each call right-clicks the video at (20,20) and returns the menu's items, or an empty
        // list when no menu appeared.
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(20, 20),
                            video->mapToGlobal(QPoint(20, 20)));
        QCoreApplication::sendEvent(video, &e);
        auto* menu = qobject_cast<QMenu*>(m_view->VideoMenu());
        EXPECT_NE(menu, nullptr);
        EXPECT_TRUE(menu != nullptr && menu->isVisible());
        return menu != nullptr ? menu->actions() : QList<QAction*>();
    };
    QList<QAction*> items = open();
    ASSERT_EQ(items.size(), 2);
    // The menu translation replaces the label, and the shortcut is still added after a tab.
    EXPECT_EQ(items[0]->text(), QStringLiteral("Vollbild\tF11"));
    // Before login the display item is disabled.
    EXPECT_FALSE(items[1]->isEnabled()) << "not logged in";

    LogIn();
    items = open();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1]->text(), QStringLiteral("Display off"));
    ASSERT_TRUE(items[1]->isEnabled());
    // Triggering the item stops the display, shows the notice, and on the next opening the item
    // reads Display on.
    items[1]->trigger();
    EXPECT_FALSE(m_view->DisplayEnabled());
    EXPECT_EQ(m_sink.notice, u"DISPLAY OFF");
    items = open();
    EXPECT_EQ(items[1]->text(), QStringLiteral("Display on"));

    EXPECT_FALSE(items[0]->isChecked());
    // The full-screen item is checkable: off at first, checked once the view is full screen, and a
    // second trigger leaves full screen.
    items[0]->trigger();
    ASSERT_TRUE(m_view->IsFullScreen());
    items = open();  // the video is now in the full-screen window
    EXPECT_TRUE(items[0]->isChecked());
    items[0]->trigger();
    EXPECT_FALSE(m_view->IsFullScreen());
    // The last opening left the menu visible, so it is closed here.
    m_view->VideoMenu()->close();
}
