// The client view on its own (offscreen, no recorder): form, key mode, the
// corner square, rights, ARP flush, status list bound, playback panel state.

#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <fstream>

#include "client/velnor_client_view.h"
#include "outside/pixmart/pixmart.h"
#include "platform/neighbour_table.h"
#include "protocol/client_messages.h"
#include "tests/test_support.h"
#include "tests/view_probe.h"

using testing_support::PumpFor;

namespace {

class ViewTest : public ::testing::Test {
protected:
    // Each test builds a fresh view and gives it the fixture's fake neighbour table, so the ARP
    // flushes in the tests delete from that table's rows and never from the host's. The resource
    // library must report 0 before the view exists; the ASSERT ends SetUp early if it does not.
    void SetUp() override {
        ASSERT_EQ(BLDAPI_Initialize("ResKV.dll", 1), 0);
        m_view = new VelnorClientView;
        m_view->Initialise();
        m_view->SetNeighbourTable(&m_table);
    }
    void TearDown() override {
        // The view is taken down through DestroyWindow rather than delete, and PumpFor(5) then
        // runs the event loop briefly so events the teardown queued are handled before the next
        // test builds its own view.
        m_view->DestroyWindow();
        PumpFor(5);
    }
    // Yields an empty string on an empty list, so tests can compare the newest line without first
    // checking the list's size.
    std::u16string LastLine() const {
        auto lines = m_view->StatusLines();
        return lines.empty() ? std::u16string() : lines.back();
    }
    // Only a press is sent, with the same point as local and window position. sendEvent delivers
    // synchronously, so the view's reaction can be checked as soon as this returns.
    void Click(Qt::MouseButton button, int x, int y) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(x, y), QPointF(x, y), button, button,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(m_view, &e);
    }
    void Key(int qtKey, QWidget* target = nullptr) {
        // The key press carries no text, and it goes to the given widget when one is passed, else
        // to the view.
        QKeyEvent e(QEvent::KeyPress, qtKey, Qt::NoModifier);
        QCoreApplication::sendEvent(target != nullptr ? target : m_view, &e);
    }
    // A login reply as the recorder sends it, handled directly.
    void LoginWith(std::uint32_t rights, std::uint8_t channels = 16) {
        // The 32-byte reply starts zeroed and only bytes 0, 7 and 28 are set. The rights are cut
        // to their low 8 bits, so 6 stays 6, while 0x106 would also arrive as 6.
        std::uint8_t reply[32] = {};
        reply[0] = 1;
        reply[7] = channels;
        reply[28] = static_cast<std::uint8_t>(rights);  // session id 0: nothing is sent
        m_view->Session().OnLoginReply(reply, sizeof reply);
    }

    VelnorClientView* m_view = nullptr;
    FakeNeighbourTable m_table;
};

// Row i gets address 0x0A000000 + i, so Rows(3) holds 0x0A000000 to 0x0A000002, each with index 1
// and type 3. The flush tests count deletions against n.
std::vector<IpNetRow> Rows(int n) {
    std::vector<IpNetRow> rows(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        rows[static_cast<std::size_t>(i)].index = 1;
        rows[static_cast<std::size_t>(i)].addr = 0x0A000000u + static_cast<std::uint32_t>(i);
        rows[static_cast<std::size_t>(i)].type = 3;
    }
    return rows;
}

}  // namespace

TEST_F(ViewTest, StartsDisconnectedWithAnEmptyForm) {
    // Probe reaches into the view's state; the connect state is atomic, hence load().
    EXPECT_EQ(Probe(m_view).connectState().load(), ConnectState::Idle);
    EXPECT_TRUE(m_view->ButtonEnabled(kBtnConnect));
    EXPECT_FALSE(m_view->ButtonEnabled(kBtnDisconnect));
    EXPECT_TRUE(m_view->ButtonEnabled(kBtnExit));
    // Every fourth id from kBtnKeyPanel to kBtnPtzMode is checked, and all of them must be off
    // before any login.
    for (int id = kBtnKeyPanel; id <= kBtnPtzMode; id += 4) {
        EXPECT_FALSE(m_view->ButtonEnabled(id)) << id;
    }
    EXPECT_EQ(qobject_cast<QLineEdit*>(m_view->GetDlgItem(IDC_PASSWORD))->echoMode(),
              QLineEdit::Password);
    EXPECT_EQ(Probe(m_view).versionText(), u"Ver 1. 0. 0. 1");
}

TEST_F(ViewTest, EditLimitsHoldForTypingOnly) {
    struct Case {
        int id;
        int limit;
    };
    // Each case pairs a line edit with the number of characters typing may put into it.
    for (const Case& c :
         {Case{IDC_ADDRESS, 100}, Case{IDC_PORT, 5}, Case{IDC_USER, 50}, Case{IDC_PASSWORD, 20}}) {
        auto* edit = qobject_cast<QLineEdit*>(m_view->GetDlgItem(c.id));
        ASSERT_NE(edit, nullptr);
        // Text the connection file or the host sets is kept whole...
        const std::u16string given(static_cast<std::size_t>(c.limit + 1), u'1');
        m_view->SetEditText(c.id, given);
        EXPECT_EQ(m_view->EditText(c.id), given) << c.id;
        // ...while typing stops at the limit.
        m_view->SetEditText(c.id, u"");
        // Three presses beyond the limit are sent, so the size check shows extra keystrokes are
        // dropped: for the port, 8 presses leave 5 characters.
        for (int i = 0; i < c.limit + 3; ++i) {
            QKeyEvent typed(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, QStringLiteral("7"));
            QCoreApplication::sendEvent(edit, &typed);
        }
        EXPECT_EQ(m_view->EditText(c.id).size(), static_cast<std::size_t>(c.limit)) << c.id;
    }
}

TEST_F(ViewTest, APortOutsideOneTo65535IsRefusedWithAReason) {
    m_view->SetEditText(IDC_ADDRESS, u"127.0.0.1");
    m_view->SetEditText(IDC_USER, u"admin");
    // The inputs cover 0, one past the top, far past it, letters, empty, and a number too big for
    // 32 bits. Each must be refused before any wait line, leave the state Idle and keep Connect
    // enabled.
    for (const char16_t* port : {u"0", u"65536", u"70000", u"abc", u"", u"99999999999"}) {
        m_view->SetEditText(IDC_PORT, port);
        m_view->OnBarCommand(kBtnConnect);
        EXPECT_EQ(LastLine(), u"INVALID PORT NUMBER");
        EXPECT_EQ(Probe(m_view).connectState().load(), ConnectState::Idle);
        EXPECT_TRUE(m_view->ButtonEnabled(kBtnConnect));
    }
    const auto lines = m_view->StatusLines();
    // Counting over the whole list shows no connect ever began for any of the six inputs.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), u"PLEASE WAIT..."), 0);
}

TEST_F(ViewTest, APasswordTheLoginCannotCarryIsRefusedNotCut) {
    m_view->SetEditText(IDC_ADDRESS, u"127.0.0.1");
    m_view->SetEditText(IDC_USER, u"admin");
    // A free loopback port makes the port valid, so only the password can stop the connect.
    m_view->SetEditText(IDC_PORT,
                        QString::number(testing_support::FreeLoopbackPort()).toStdU16String());
    // Twenty characters fit the edit's limit of 20 but are one more than the login takes, and the
    // view must refuse them rather than send the first 19.
    m_view->SetEditText(IDC_PASSWORD, u"abcdefghijklmnopqrst");  // 20 characters
    m_view->OnBarCommand(kBtnConnect);
    EXPECT_EQ(LastLine(), u"PASSWORD TOO LONG (AT MOST 19 CHARACTERS)");
    EXPECT_EQ(Probe(m_view).connectState().load(), ConnectState::Idle);
    EXPECT_TRUE(m_view->ButtonEnabled(kBtnConnect));
    const auto lines = m_view->StatusLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), u"PLEASE WAIT..."), 0);
}

TEST_F(ViewTest, AFormThatCannotBeSavedIsSaidOnce) {
    // A folder below a plain file cannot be made, not even by root.
    const std::string dir = testing_support::MakeTempDir("view-unsaved");
    // Writing a plain file named file, then pointing the config folder below it, makes every save
    // of the form fail.
    std::ofstream(dir + "/file") << "x";
    setenv("QVELNOR_CONFIG_DIR", (dir + "/file/QVelnor").c_str(), 1);
    m_view->SetEditText(IDC_ADDRESS, u"127.0.0.1");
    m_view->SetEditText(IDC_USER, u"admin");
    m_view->SetEditText(IDC_PORT,
                        QString::number(testing_support::FreeLoopbackPort()).toStdU16String());
    m_view->SetEditText(IDC_PASSWORD, u"abcdefghijklmnopqrs");  // 19 fit
    // Two connect and disconnect rounds each fail to save, yet exactly one LOGIN FORM NOT SAVED
    // line is expected across both.
    for (int attempt = 0; attempt < 2; ++attempt) {
        m_view->OnBarCommand(kBtnConnect);
        // A failed save does not stop the connect: the form is valid, so the state still reaches
        // Attempting.
        EXPECT_EQ(Probe(m_view).connectState().load(), ConnectState::Attempting);
        m_view->OnBarCommand(kBtnDisconnect);
    }
    // setenv changes the whole process, so the variable is removed before the test ends.
    unsetenv("QVELNOR_CONFIG_DIR");
    const auto lines = m_view->StatusLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), u"LOGIN FORM NOT SAVED"), 1);
}

TEST_F(ViewTest, RightsEnableTheirGroups) {
    struct Case {
        std::uint32_t rights;
        bool remote;
        bool search;
    };
    // Rights 4 enables the remote group, 2 enables Search, and 6 enables both. The cases run in
    // one view, so 2 after 4 and 0 after 6 also show that a new login turns groups off again.
    for (const Case& c :
         {Case{4, true, false}, Case{2, false, true}, Case{6, true, true}, Case{0, false, false}}) {
        SCOPED_TRACE(c.rights);
        LoginWith(c.rights);
        for (int id : {int{kBtnKeyPanel}, int{kBtnSetup}, int{kBtnTalk}, 20020, 20028, 20044, 20072,
                       int{kBtnPtzMode}}) {
            EXPECT_EQ(m_view->ButtonEnabled(id), c.remote) << id;
        }
        EXPECT_EQ(m_view->ButtonEnabled(kBtnSearch), c.search);
    }
}

TEST_F(ViewTest, LoginReplyWritesChannelLineThenSuccess) {
    // With 12 channels the line naming them comes right before LOGIN SUCCESS, and the view records
    // 12 as its channel count.
    LoginWith(6, 12);
    auto lines = m_view->StatusLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], u"12 CH DVR");
    EXPECT_EQ(lines.back(), u"LOGIN SUCCESS");
    EXPECT_EQ(Probe(m_view).channelCount(), 12);
}

TEST_F(ViewTest, CornerSquareTogglesStatisticsAndKeyMode) {
    // The clicks place the corner square: (9,9) and (0,0) fall inside it, while (10,0) and (10,5)
    // fall outside. Each left click inside flips the statistics, so on, unchanged, then off.
    Click(Qt::LeftButton, 9, 9);
    EXPECT_TRUE(Probe(m_view).showStats());
    Click(Qt::LeftButton, 10, 0);
    EXPECT_TRUE(Probe(m_view).showStats());
    Click(Qt::LeftButton, 0, 0);
    EXPECT_FALSE(Probe(m_view).showStats());

    // Outside key mode the digits do nothing special.
    Key(Qt::Key_1);
    // A right click outside the square must not start key mode, and the empty list shows neither
    // it nor key 1 wrote a line.
    Click(Qt::RightButton, 10, 5);
    EXPECT_FALSE(Probe(m_view).keyMode());
    EXPECT_TRUE(m_view->StatusLines().empty());

    Click(Qt::RightButton, 3, 3);
    EXPECT_TRUE(Probe(m_view).keyMode());
    EXPECT_EQ(LastLine(), u"KEY MODE");
}

TEST_F(ViewTest, KeyModeDigits) {
    // Three rows give a count to check after the flush that key 1 starts.
    m_table.rows = Rows(3);
    Probe(m_view).keyMode() = true;
    // A key typed into the address edit is looked at first.
    auto* address = m_view->GetDlgItem(IDC_ADDRESS);
    // The view sees the key before the edit it was sent to, and in key mode 1 flushes all three
    // entries.
    Key(Qt::Key_1, address);
    EXPECT_EQ(LastLine(), u"DELETE NET ENTRY");
    EXPECT_EQ(m_table.deleted.size(), 3u);
    EXPECT_TRUE(qobject_cast<QLineEdit*>(address)->text().isEmpty());  // consumed

    // Key 2 runs connect, which with an empty address and user only writes the form message.
    Key(Qt::Key_2);  // connect: the form is empty
    EXPECT_EQ(LastLine(), u"PLEASE INPUT IP AND USER ID");
    Key(Qt::Key_3);  // disconnect
    EXPECT_EQ(LastLine(), u"DISCONNECTED");
    Key(Qt::Key_4, address);  // passes on to the edit
    EXPECT_EQ(qobject_cast<QLineEdit*>(address)->text(), QString());
}

TEST_F(ViewTest, ArpFlushStopsAtTheBufferLimit) {
    // 401 rows are all deleted, while 402 delete nothing at all rather than part of them, so the
    // limit lies between these counts. An empty table deletes nothing.
    m_table.rows = Rows(401);
    m_view->FlushArpCache();
    EXPECT_EQ(m_table.deleted.size(), 401u);

    FakeNeighbourTable big;
    big.rows = Rows(402);
    m_view->SetNeighbourTable(&big);
    m_view->FlushArpCache();
    EXPECT_TRUE(big.deleted.empty());

    FakeNeighbourTable empty;
    m_view->SetNeighbourTable(&empty);
    m_view->FlushArpCache();
    EXPECT_TRUE(empty.deleted.empty());
}

TEST_F(ViewTest, StatusListKeepsTheNewestThousandLines) {
    for (int i = 0; i < 1005; ++i) {
        m_view->WriteStatusF("line %d", i);
    }
    auto lines = m_view->StatusLines();
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_EQ(lines.front(), u"line 5");
    EXPECT_EQ(lines.back(), u"line 1004");
}

TEST_F(ViewTest, WorkersWriteStatusLinesThroughTheWindowThread) {
    std::atomic<bool> done{false};
    // The main thread pumps events until the worker reports done, so a line handed to the window
    // thread can be taken while the worker is still in WriteStatus; join comes only after that.
    std::thread worker([&] {
        m_view->WriteStatus(u"PAUSE");
        done = true;
    });
    ASSERT_TRUE(testing_support::PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(LastLine(), u"PAUSE");
}

TEST_F(ViewTest, LanguageFileTranslatesStatusLines) {
    const std::string path = testing_support::MakeTempDir("view-lang") + "/lang.inf";
    {
        std::ofstream out(path);
        // Only DISCONNECTED is mapped, so the disconnect's own line is translated, while KEYLOCK
        // ON, absent from the file, is shown unchanged.
        out << "[VIEW]\nDISCONNECTED=VERBINDUNG GETRENNT\n";
    }
    Probe(m_view).langFile() = path;
    m_view->OnBarCommand(kBtnDisconnect);
    EXPECT_EQ(LastLine(), u"VERBINDUNG GETRENNT");
    m_view->WriteStatus(u"KEYLOCK ON");
    EXPECT_EQ(LastLine(), u"KEYLOCK ON");
}

TEST_F(ViewTest, PlayPanelMessagesMovePlayMode) {
    // Value 1 arms the panel and 2 leaves it armed. Value 3 clears the last speed byte, 0x27 here,
    // to 0, and value 0 hides the panel.
    m_view->WindowProc(UM_PLAY_PANEL, 1, 0);
    EXPECT_EQ(Probe(m_view).playMode().load(), PlayPanelState::Armed);
    m_view->WindowProc(UM_PLAY_PANEL, 2, 0);  // shows nothing while mode 1
    EXPECT_EQ(Probe(m_view).playMode().load(), PlayPanelState::Armed);
    Probe(m_view).lastSpeedByte() = 0x27;
    m_view->WindowProc(UM_PLAY_PANEL, 3, 0);
    EXPECT_EQ(Probe(m_view).lastSpeedByte(), 0);
    m_view->WindowProc(UM_PLAY_PANEL, 0, 0);
    EXPECT_EQ(Probe(m_view).playMode().load(), PlayPanelState::Hidden);
}

TEST_F(ViewTest, PacketsWithUnknownTypesOnlyMarkTheLinkAlive) {
    std::uint8_t header[16] = {};
    std::uint8_t payload[4] = {1, 0, 0, 0};
    // Types 0, 139, 19, 80 and 0xFFFF are written low byte first into header bytes 6 and 7.
    // Resetting lastPacketMs to 0 each time shows that each packet on its own marked the link
    // alive.
    for (std::uint16_t type : {std::uint16_t{0}, std::uint16_t{139}, std::uint16_t{19},
                               std::uint16_t{80}, std::uint16_t{0xFFFF}}) {
        header[6] = static_cast<std::uint8_t>(type);
        header[7] = static_cast<std::uint8_t>(type >> 8);
        header[8] = 4;
        Probe(m_view).lastPacketMs() = 0;
        m_view->Session().WindowProc(UM_NET_PACKET, reinterpret_cast<WPARAM>(header),
                                     reinterpret_cast<LPARAM>(payload));
        EXPECT_GT(Probe(m_view).lastPacketMs(), 0u);
    }
    // A null header must be ignored: no status line is written and the state stays Idle.
    m_view->Session().WindowProc(UM_NET_PACKET, 0, 0);  // null header
    EXPECT_TRUE(m_view->StatusLines().empty());
    EXPECT_EQ(Probe(m_view).connectState().load(), ConnectState::Idle);
}

TEST_F(ViewTest, PtzChannelButtons) {
    // Outside PTZ mode channel-down sends nothing, so the recorded channel stays 0. In PTZ mode
    // the same press at channel 1 reports 1, and twenty presses up stop at 16.
    ViewProbe::lastPtzChannel() = 0;
    m_view->OnBarCommand(kBtnPtzChannelDown);  // at 1 stays 1
    EXPECT_EQ(ViewProbe::lastPtzChannel(), 0);
    Probe(m_view).ptzMode() = true;
    m_view->OnBarCommand(kBtnPtzChannelDown);
    EXPECT_EQ(ViewProbe::lastPtzChannel(), 1);
    for (int i = 0; i < 20; ++i)
        m_view->OnBarCommand(kBtnPtzChannelUp);
    EXPECT_EQ(ViewProbe::lastPtzChannel(), 16);  // stops at 16

    Probe(m_view).ptzMode() = false;
    // Outside PTZ mode FlushPtz sends no release, yet it still clears the held button from -1 to
    // 0.
    Probe(m_view).heldPtzButton() = -1;
    m_view->FlushPtz();  // outside PTZ mode a release sends nothing
    EXPECT_EQ(Probe(m_view).heldPtzButton(), 0);
}

TEST_F(ViewTest, ExitButtonAsksTheHostToClose) {
    // The host counts close requests; the view's control window handle is set to it, and one press
    // of Exit must deliver exactly one request by the time OnBarCommand returns.
    class Host : public MessageWindow {
    public:
        LRESULT WindowProc(UINT msg, WPARAM, LPARAM) override {
            if (msg == UM_CLOSE_REQUEST)
                ++requests;
            return 0;
        }
        int requests = 0;
    } host;
    Probe(m_view).hCtrlWnd() = host.hwnd();
    m_view->OnBarCommand(kBtnExit);
    EXPECT_EQ(host.requests, 1);
}
