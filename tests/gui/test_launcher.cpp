// The launcher's windows: the bitmap button's notices, the host dialogs'
// dispatch calls (read from a recording control registered in the test's own
// component registry), which host dialog is open, the hover help, the site
// list and IP setup dialogs, the player select, one instance only.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "launcher/bmp_button.h"
#include "launcher/host_controls.h"
#include "launcher/host_dialog.h"
#include "launcher/ip_setup.h"
#include "launcher/launcher_messages.h"
#include "launcher/launcher_skin.h"
#include "launcher/magic_list.h"
#include "launcher/main_dialog.h"
#include "launcher/player_select.h"
#include "launcher/single_instance.h"
#include "launcher/site_setup.h"
#include "outside/skinmanager/skinmanager.h"
#include "platform/com_registry.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "protocol/client_messages.h"
#include "tests/test_support.h"

using namespace launcher;
using testing_support::PumpFor;
using testing_support::PumpUntil;

namespace {

// Records the messages posted to it.
class Recorder : public Window {
public:
    // Only the two hover notices and the hosted-closed notice are recorded, with wParam as an int.
    // Every message still goes on to the base window procedure.
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == UM_BMPBUTTON_ENTER || msg == UM_BMPBUTTON_LEAVE || msg == UM_HOSTED_CLOSED)
            seen.push_back({msg, static_cast<int>(wParam)});
        return Window::WindowProc(msg, wParam, lParam);
    }
    std::vector<std::pair<UINT, int>> seen;
};

void Mouse(QWidget* w, QEvent::Type type, Qt::MouseButtons held = Qt::NoButton) {
    // The event is placed at the widget's centre. Moves carry no button; presses and releases
    // carry the left button, with held as the buttons still down.
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent e(type, at, w->mapToGlobal(at),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

void Leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
}

QImage Solid(QColor c) {
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// Three moves give one enter notice, and a move while pressed keeps the pressed look. After the
// release and leave, exactly one ENTER and one LEAVE have been posted.
TEST(BmpButton, OneEnterOneLeaveAndTheLooksThatGoWithThem) {
    Recorder owner;
    CBmpButton button(1000, &owner);
    button.resize(8, 8);
    const QImage normal = Solid(Qt::red), pressed = Solid(Qt::blue), hover = Solid(Qt::green);
    ASSERT_TRUE(button.SetBitmaps(&normal, &pressed, &hover, nullptr));
    button.notifyWnd = owner.hwnd();

    for (int i = 0; i < 3; ++i)
        Mouse(&button, QEvent::MouseMove);
    EXPECT_EQ(button.drawState(), CBmpButton::kHover);
    Mouse(&button, QEvent::MouseButtonPress, Qt::LeftButton);
    Mouse(&button, QEvent::MouseMove, Qt::LeftButton);
    EXPECT_EQ(button.drawState(), CBmpButton::kPressed);  // held: stays pressed
    Mouse(&button, QEvent::MouseButtonRelease);
    EXPECT_EQ(button.drawState(), CBmpButton::kNormal);
    Leave(&button);
    EXPECT_EQ(button.drawState(), CBmpButton::kNormal);
    // The notices are posted, so the event loop must run before owner.seen holds them.
    PumpFor(10);
    const std::vector<std::pair<UINT, int>> expected = {{UM_BMPBUTTON_ENTER, 1000},
                                                        {UM_BMPBUTTON_LEAVE, 1000}};
    EXPECT_EQ(owner.seen, expected);

    // Only a normal picture: it shows in every state.
    const QImage grab = [&] {
        // The pressed and hover pictures are dropped, so the move that would show hover must still
        // paint the normal red picture.
        button.SetBitmaps(&normal, nullptr, nullptr, nullptr);
        Mouse(&button, QEvent::MouseMove);
        return button.grab().toImage();
    }();
    EXPECT_EQ(grab.pixelColor(1, 1), QColor(Qt::red));
}

// notifyWnd is never set here, so enter and leave post nothing.
TEST(BmpButton, WithoutANotifyWindowNothingIsPosted) {
    Recorder owner;
    CBmpButton button(7, &owner);
    Mouse(&button, QEvent::MouseMove);
    Leave(&button);
    PumpFor(10);
    EXPECT_TRUE(owner.seen.empty());
}

// A registry of the test's own, with the recording control under the class
// ids the launcher asks for.
class LauncherHost : public ::testing::Test {
protected:
    void SetUp() override {
        // The two environment variables point the component registry and the site folder into a
        // new temp directory, so no test touches the user's files.
        m_dir = testing_support::MakeTempDir("launcher");
        setenv("QVELNOR_REGISTRY", (m_dir + "/components.ini").c_str(), 1);
        setenv("QVELNOR_SITE_DIR", (m_dir + "/CONFIG").c_str(), 1);
        RegistryFile reg;
        ASSERT_TRUE(reg.Load(ComponentRegistryPath()));
        // The one recording control module is registered under all four class ids, so every host
        // dialog kind creates it.
        for (const Guid* clsid : {&kClientControlClsid, &kBackupControlClsid, &kPlayerControlClsid,
                                  &kRemoteSetupControlClsid}) {
            ClassEntry entry;
            entry.clsid = *clsid;
            entry.modulePath = QV_RECORDING_CONTROL;
            entry.control = true;
            WriteClassEntry(reg, entry);
        }
        ASSERT_TRUE(reg.Save(ComponentRegistryPath()));
        // The same library is loaded here, so the test can call its RecordedCalls and
        // ClearRecordedCalls functions.
        m_library = dlopen(QV_RECORDING_CONTROL, RTLD_NOW);
        ASSERT_NE(m_library, nullptr);
        Clear();
        // Message boxes are answered by recording their text instead of showing them, so tests can
        // compare what would have been shown.
        SetMessageBoxAnswerer([this](const QString& text) { messages.push_back(text); });
    }
    void TearDown() override {
        testing_support::PrintMessageBoxes();
        // Events still queued are handled before the environment is reset and the library
        // unloaded.
        PumpFor(5);
        unsetenv("QVELNOR_REGISTRY");
        unsetenv("QVELNOR_SITE_DIR");
        SMAPI_LoadSkin(nullptr);
        dlclose(m_library);
    }
    std::string Calls() const {
        // Reads the control's record of calls, one line per call, such as "put 2 s:50000".
        auto fn = reinterpret_cast<const char* (*)()>(dlsym(m_library, "RecordedCalls"));
        return fn();
    }
    void Clear() const { reinterpret_cast<void (*)()>(dlsym(m_library, "ClearRecordedCalls"))(); }
    static SiteRecord Site(int port) {
        SiteRecord s;
        SetFieldText(s.address, u"10.0.0.5");
        SetFieldText(s.userId, u"admin");
        SetFieldText(s.password, u"1234");
        s.port = port;
        return s;
    }

    std::string m_dir;
    void* m_library = nullptr;
    std::vector<QString> messages;
};

// Each case is the exact list of calls the control gets on Initialise: "window" first, then one
// put per dispatch id in order, then method 5. "s:" marks a string argument, "i:" a 32-bit integer
// and "b:" a bool.
TEST_F(LauncherHost, ControlsGetTheirCallsInTheOrderOfTheTable) {
    struct Case {
        HostKind kind;
        int port;
        int performance;
        const char* calls;
    } cases[] = {
        {HostKind::Client, 50000, 0,
         "window\nput 1 s:10.0.0.5\nput 2 s:50000\nput 3 s:admin\nput 4 s:1234\nmethod 5\n"},
        {HostKind::Backup, 1, 0,
         "window\nput 1 s:10.0.0.5\nput 2 s:1\nput 3 s:admin\nput 4 s:1234\nmethod 5\n"},
        {HostKind::RemoteSetup, 65530, 0,
         "window\nput 1 s:10.0.0.5\nput 2 i:65530\nput 3 s:admin\nput 4 s:1234\nmethod 5\n"},
        {HostKind::Player, 50000, 1, "window\nput 0 b:1\n"},
        {HostKind::Player, 0, 0, "window\nput 0 b:0\n"},  // the player never checks the site
        // Port 0 or above 65530: the window opens with no site data.
        {HostKind::Client, 0, 0, "window\n"},
        {HostKind::Client, 65531, 0, "window\n"},
        {HostKind::RemoteSetup, 0, 0, "window\n"},
    };
    for (const Case& c : cases) {
        Clear();
        SiteRecord site = Site(c.port);
        site.performance = static_cast<std::uint8_t>(c.performance);
        // A new dialog is made and deleted for each case, so the calls of one case never reach the
        // next.
        auto* dialog = new HostDialog(c.kind, nullptr);
        dialog->Configure(&site);
        EXPECT_TRUE(dialog->Initialise());
        EXPECT_TRUE(dialog->controlCreated());
        EXPECT_EQ(Calls(), c.calls) << static_cast<int>(c.kind) << " port " << c.port;
        delete dialog;
    }
}

TEST_F(LauncherHost, ADialogWhoseControlCannotBeCreatedClosesItself) {
    // The registry now points at a file with no classes, so the control cannot be created.
    unsetenv("QVELNOR_REGISTRY");
    setenv("QVELNOR_REGISTRY", (m_dir + "/empty.ini").c_str(), 1);
    Recorder parent;
    SiteRecord site = Site(50000);
    HostDialog dialog(HostKind::Client, &parent);
    dialog.Configure(&site);
    EXPECT_FALSE(dialog.Initialise());
    EXPECT_FALSE(dialog.controlCreated());
    // The failure is reported to the parent by a posted UM_HOSTED_CLOSED, so the loop is pumped
    // until it arrives.
    EXPECT_TRUE(PumpUntil([&] { return !parent.seen.empty(); }, 1000));
    EXPECT_EQ(parent.seen.front().first, UM_HOSTED_CLOSED);
}

TEST_F(LauncherHost, HostedStateFollowsTheButtonsAndTheClosedNotice) {
    CWebApplicationManagerDlg main;
    main.show();
    main.Command(static_cast<int>(LauncherCommand::Client));
    EXPECT_EQ(main.hostedState(), Hosted::Client);
    EXPECT_FALSE(main.isVisible());
    HostDialog* client = main.currentHosted();
    ASSERT_NE(client, nullptr);
    // The client host opens 60 px right of the main window at the same y, 880 by 660, and the main
    // window hides.
    EXPECT_EQ(client->geometry(), QRect(main.x() + 60, main.y(), 880, 660));

    // A second Client command keeps the same dialog open and opens no new one.
    main.Command(static_cast<int>(LauncherCommand::Client));  // again: nothing reopens
    EXPECT_EQ(main.currentHosted(), client);

    // Backup while the client is open: the client closes without the main
    // window showing in between.
    main.Command(static_cast<int>(LauncherCommand::Backup));
    EXPECT_EQ(main.hostedState(), Hosted::Backup);
    EXPECT_NE(main.currentHosted(), client);
    // While one host replaces another, suppressClosed is set, so the old host's closed notice does
    // not bring the main window back. The 20 ms pump delivers that notice and clears the flag.
    EXPECT_TRUE(main.suppressClosed());
    PumpFor(20);
    EXPECT_FALSE(main.isVisible());
    EXPECT_FALSE(main.suppressClosed());
    EXPECT_EQ(main.hostedState(), Hosted::Backup);

    // The control closes its host: the launcher comes back.
    SendMessage(main.currentHosted()->hwnd(), UM_CLOSE_REQUEST, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return main.isVisible(); }, 1000));
    EXPECT_EQ(main.hostedState(), Hosted::None);
    EXPECT_EQ(main.currentHosted(), nullptr);

    // Remote setup disables the main window until it closes.
    main.Command(static_cast<int>(LauncherCommand::RemoteSetup));
    EXPECT_EQ(main.hostedState(), Hosted::RemoteSetup);
    EXPECT_FALSE(main.isEnabled());
    // Closing the remote setup host, here with WM_CLOSE, enables and shows the main window again.
    SendMessage(main.currentHosted()->hwnd(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return main.isVisible(); }, 1000));
    EXPECT_TRUE(main.isEnabled());

    // Search closes in the turn it opens; the main window stays as it was.
    main.Command(static_cast<int>(LauncherCommand::Search));
    PumpFor(20);
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(main.hostedState(), Hosted::None);
}

TEST_F(LauncherHost, TheControlFillsItsHostAtAnySize) {
    CWebApplicationManagerDlg main;
    main.show();
    main.Command(static_cast<int>(LauncherCommand::Client));
    HostDialog* client = main.currentHosted();
    ASSERT_NE(client, nullptr);
    QWidget* control = WidgetFromHandle(client->controlWindow());
    ASSERT_NE(control, nullptr);
    const int b = HostDialog::kResizeBorder;
    // The control fills the host inside kResizeBorder on each side: 880 wide gives 880 − 2b. It
    // follows a resize to 1200 by 700 the same way.
    EXPECT_EQ(control->geometry(), QRect(b, b, 880 - 2 * b, 660 - 2 * b));
    client->resize(1200, 700);
    EXPECT_EQ(control->geometry(), QRect(b, b, 1200 - 2 * b, 700 - 2 * b));
}

TEST_F(LauncherHost, EveryWayOfClosingAHostBringsTheMainWindowBack) {
    CWebApplicationManagerDlg main;
    int exits = 0;
    main.onExit = [&] { ++exits; };
    main.show();
    // Closing by the control's own close request, and closing the host window directly, must both
    // show the main window again without calling onExit.
    const std::function<void(HostDialog*)> ways[] = {
        [](HostDialog* h) { SendMessage(h->hwnd(), UM_CLOSE_REQUEST, 0, 0); },  // its EXIT
        [](HostDialog* h) { h->close(); },  // Alt+F4 and the window manager's close
    };
    for (const auto& close : ways) {
        main.Command(static_cast<int>(LauncherCommand::Client));
        ASSERT_NE(main.currentHosted(), nullptr);
        ASSERT_FALSE(main.isVisible());
        close(main.currentHosted());
        EXPECT_TRUE(PumpUntil([&] { return main.isVisible(); }, 1000));
        EXPECT_EQ(main.hostedState(), Hosted::None);
        EXPECT_EQ(exits, 0);
    }
    // The main window's own EXIT ends the program.
    main.Command(static_cast<int>(LauncherCommand::Cancel));
    EXPECT_EQ(exits, 1);
}

TEST_F(LauncherHost, HoverHelpShowsAfterItsTimerAndAStaleLeaveKeepsIt) {
    CWebApplicationManagerDlg main;
    main.show();
    // Entering 1008 after 1000 makes it the hover id, so the leave for 1000 that follows is stale
    // and must not hide the help.
    PostMessage(main.hwnd(), UM_BMPBUTTON_ENTER, 1000, 0);
    PostMessage(main.hwnd(), UM_BMPBUTTON_ENTER, 1008, 0);
    PostMessage(main.hwnd(), UM_BMPBUTTON_LEAVE, 1000, 0);  // stale
    // The help is shown only after its timer fires, so the loop is pumped for up to 2000 ms.
    ASSERT_TRUE(PumpUntil([&] { return main.helpShown(); }, 2000));
    EXPECT_EQ(main.hoverId(), 1008);
    EXPECT_EQ(main.helpText(), SkinHelp(1));
    // Leaving the button that is hovered hides the help, empties its text and resets hoverId to 0.
    PostMessage(main.hwnd(), UM_BMPBUTTON_LEAVE, 1008, 0);
    ASSERT_TRUE(PumpUntil([&] { return !main.helpShown(); }, 1000));
    EXPECT_TRUE(main.helpText().isEmpty());
    EXPECT_EQ(main.hoverId(), 0);
}

TEST_F(LauncherHost, EnterEscapeAndSpaceDoNothing) {
    CWebApplicationManagerDlg main;
    main.show();
    // The keys are sent directly to the main window. None may close it or open a host.
    for (int key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&main, &press);
    }
    PumpFor(10);
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(main.hostedState(), Hosted::None);
}

TEST_F(LauncherHost, PlayerSelectResultDecidesWhatOpens) {
    CWebApplicationManagerDlg main;
    main.show();
    struct Step {
        int result;
        int performance;
        Hosted state;
        const char* calls;
    } steps[] = {
        {-1, 255, Hosted::None, ""},  // EXIT: nothing opens, the main window stays
        {2, 0, Hosted::Player, "window\nput 0 b:0\n"},
        {1, 1, Hosted::Player, ""},  // the player is open already: nothing reopens
    };
    for (const Step& s : steps) {
        Clear();
        // runModal returns the scripted result without showing the player select dialog.
        main.runModal = [r = s.result](QDialog&) { return r; };
        main.Command(static_cast<int>(LauncherCommand::Player));
        EXPECT_EQ(main.currentSite().performance, s.performance);
        EXPECT_EQ(main.hostedState(), s.state);
        EXPECT_EQ(Calls(), s.calls);
    }
    EXPECT_FALSE(main.isVisible());
}

TEST_F(LauncherHost, PlayerSelectButtonsEndTheDialog) {
    // Buttons 1 and 2 end the dialog with their own id as the result, and button 2010 ends it with
    // -1.
    for (auto [id, result] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{2010, -1}}) {
        CSubPlayerSelect select(nullptr);
        ASSERT_NE(select.button(id), nullptr);
        select.open();
        select.button(id)->click();
        EXPECT_EQ(select.result(), result);
    }
}

// The IP setup dialog: the order of its checks and its field limits.
TEST_F(LauncherHost, IpSetupChecksAndLimits) {
    SiteRecord ddns;
    ddns.type = 1;
    ddns.port = 50000;
    SetFieldText(ddns.address, u"cam1");
    SetFieldText(ddns.ddnsMember, u"member");
    CIPSetupDlg dialog(ddns, nullptr);
    EXPECT_EQ(dialog.addressEdit()->text(), "cam1");

    dialog.addressEdit()->clear();
    dialog.portEdit()->setText("0");
    dialog.okButton()->click();
    dialog.addressEdit()->setText("10.0.0.9");
    dialog.okButton()->click();
    // A port above 65530 typed into the field is clamped to 65530 at once.
    dialog.portEdit()->setText("70000");
    EXPECT_EQ(dialog.portEdit()->text(), "65530");
    dialog.okButton()->click();
    const std::vector<QString> expected = {"ADDRESS EMPTY", "INVALID PORT", "USER ID EMPTY"};
    EXPECT_EQ(messages, expected);
    // Result 0 means OK has not accepted the dialog yet.
    EXPECT_EQ(dialog.result(), 0);

    EXPECT_EQ(dialog.userIdEdit()->maxLength(), 8);
    EXPECT_EQ(dialog.passwordEdit()->maxLength(), 10);
    dialog.userIdEdit()->setText("admin");
    // A 40-character location is typed, and 29 characters of it are stored.
    dialog.locationEdit()->setText(QString(40, 'L'));
    dialog.okButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const SiteRecord& r = dialog.record();
    // A DDNS site is saved as a manual site with its DDNS member cleared.
    EXPECT_EQ(r.type, 0);  // stored as a manual site
    EXPECT_EQ(FieldText(r.ddnsMember), u"");
    EXPECT_EQ(FieldText(r.location).size(), 29u);
    EXPECT_EQ(r.port, 65530);
}

// Fills the IP setup dialog and presses OK, as a user would.
std::function<int(QDialog&)> TypeSite(const QString& address, const QString& port,
                                      const QString& user) {
    // The returned runner fills the address, port and user id fields, clicks OK and returns the
    // dialog's result, as a user would.
    return [=](QDialog& d) {
        auto& edit = dynamic_cast<CIPSetupDlg&>(d);
        edit.addressEdit()->setText(address);
        edit.portEdit()->setText(port);
        edit.userIdEdit()->setText(user);
        edit.okButton()->click();
        return edit.result();
    };
}

TEST_F(LauncherHost, SiteListAddsUpdatesDeletesAndSaves) {
    CSiteSetup sites(nullptr);
    EXPECT_EQ(sites.list()->topLevelItemCount(), 0);

    int seenPort = -1;
    // A cancelled New Site adds nothing, but it shows that a new site's dialog starts with port
    // 50000.
    sites.runModal = [&](QDialog& d) {
        seenPort = dynamic_cast<CIPSetupDlg&>(d).portEdit()->text().toInt();
        return int(QDialog::Rejected);
    };
    sites.Command(CSiteSetup::kNewSite);  // cancelled: nothing added
    EXPECT_EQ(sites.list()->topLevelItemCount(), 0);
    EXPECT_EQ(seenPort, 50000);

    sites.runModal = TypeSite("10.0.0.1", "50000", "a");
    sites.Command(CSiteSetup::kNewSite);
    sites.runModal = TypeSite("10.0.0.2", "6000", "b");
    sites.Command(CSiteSetup::kNewSite);
    ASSERT_EQ(sites.list()->topLevelItemCount(), 2);
    // Column 2 of the list holds the port.
    EXPECT_EQ(sites.list()->topLevelItem(1)->text(2), "6000");

    // OK with no site selected shows one message and does not accept the dialog.
    sites.Command(CSiteSetup::kOk);  // nothing selected
    EXPECT_EQ(messages, std::vector<QString>{"One Site Select Please."});

    sites.list()->setCurrentItem(sites.list()->topLevelItem(0));
    sites.runModal = TypeSite("host.example.org", "50001", "c");
    sites.Command(CSiteSetup::kUpdate);
    EXPECT_EQ(sites.list()->topLevelItem(0)->text(0), "host.example.org");
    // Update rewrites the selected row: column 0 holds the new address and column 3 the type "IP".
    EXPECT_EQ(sites.list()->topLevelItem(0)->text(3), "IP");

    sites.list()->setCurrentItem(sites.list()->topLevelItem(1));
    sites.Command(CSiteSetup::kDelete);
    ASSERT_EQ(sites.list()->topLevelItemCount(), 1);
    sites.list()->setCurrentItem(sites.list()->topLevelItem(0));
    sites.Command(CSiteSetup::kOk);
    EXPECT_EQ(sites.result(), QDialog::Accepted);
    EXPECT_EQ(FieldText(sites.chosenSite().address), u"host.example.org");

    // Accepting the list saves it to the site folder, so after the delete the file holds one site,
    // with the updated port 50001.
    const std::vector<SiteRecord> saved = LoadSiteList(SiteFolder());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].port, 50001);
}

TEST_F(LauncherHost, DeleteThenCancelKeepsTheFile) {
    SiteRecord a = Site(50000);
    // Two sites are saved before the dialog opens. A delete followed by Cancel must leave both
    // sites in the file.
    ASSERT_TRUE(SaveSiteList(SiteFolder(), {a, a}));
    CSiteSetup sites(nullptr);
    sites.list()->setCurrentItem(sites.list()->topLevelItem(0));
    sites.Command(CSiteSetup::kDelete);
    sites.Command(CSiteSetup::kCancel);
    EXPECT_EQ(LoadSiteList(SiteFolder()).size(), 2u);
}

TEST_F(LauncherHost, IpSetupChoosesTheCurrentSiteAndItsLines) {
    CWebApplicationManagerDlg main;
    main.show();
    EXPECT_FALSE(main.siteShown());
    main.runModal = [](QDialog& d) {
        auto& sites = dynamic_cast<CSiteSetup&>(d);
        // The address is typed with spaces in it. The spaces are removed before the site becomes
        // the current and launch site.
        sites.runModal = TypeSite(" 192.168. 1.77", "50000", "admin");
        sites.Command(CSiteSetup::kNewSite);
        sites.list()->setCurrentItem(sites.list()->topLevelItem(0));
        sites.Command(CSiteSetup::kOk);
        return sites.result();
    };
    main.Command(static_cast<int>(LauncherCommand::IpSetup));
    EXPECT_TRUE(main.siteShown());
    EXPECT_EQ(FieldText(main.currentSite().address), u"192.168.1.77");  // spaces removed
    EXPECT_EQ(FieldText(main.launchSite().address), u"192.168.1.77");

    // The next start shows the site it saved.
    CWebApplicationManagerDlg again;
    EXPECT_TRUE(again.siteShown());
    EXPECT_EQ(FieldText(again.currentSite().userId), u"admin");
}

// The stand-in controls, registered by their own entry point: each takes the
// calls of its kind, with their types, and shows the site it was given.
TEST_F(LauncherHost, StandInControlsShowTheSiteTheyWereGiven) {
    void* library = dlopen(QV_STANDIN_CONTROLS, RTLD_NOW);
    ASSERT_NE(library, nullptr);
    auto registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"));
    ASSERT_EQ(registerServer(), S_OK);
    struct Case {
        HostKind kind;
        const char* shown;
    } cases[] = {
        {HostKind::Backup, "10.0.0.5 : 50000"},
        {HostKind::RemoteSetup, "10.0.0.5 : 50000"},
        {HostKind::Player, "Performance: HIGH"},
    };
    for (const Case& c : cases) {
        SiteRecord site = Site(50000);
        // Performance 1 shows as "HIGH" on the player's labels. Backup and remote setup show
        // address and port.
        site.performance = 1;
        HostDialog dialog(c.kind, nullptr);
        dialog.Configure(&site);
        ASSERT_TRUE(dialog.Initialise());
        QString text;
        for (QLabel* label : dialog.findChildren<QLabel*>())
            text += label->text();
        EXPECT_TRUE(text.contains(c.shown)) << text.toStdString();
        EXPECT_TRUE(text.contains("Not available yet.")) << text.toStdString();
    }

    // The remote setup takes its port as a number only.
    void* p = nullptr;
    ASSERT_EQ(CreateInstanceFromRegistry(kRemoteSetupControlClsid, IID_IDispatch, &p), S_OK);
    auto* remote = static_cast<IDispatch*>(p);
    const Variant text = Variant::String(u"50000");
    // The remote setup control takes the port only as a number: a string gives
    // DISP_E_TYPEMISMATCH, and an unknown dispatch id 9 gives DISP_E_MEMBERNOTFOUND.
    EXPECT_EQ(remote->Invoke(kDispPort, DISPATCH_PROPERTYPUT, &text, 1, nullptr),
              DISP_E_TYPEMISMATCH);
    const Variant number = Variant::Int32(50000);
    EXPECT_EQ(remote->Invoke(kDispPort, DISPATCH_PROPERTYPUT, &number, 1, nullptr), S_OK);
    EXPECT_EQ(remote->Invoke(9, DISPATCH_PROPERTYPUT, &number, 1, nullptr), DISP_E_MEMBERNOTFOUND);
    // The control from the registry is released before its library is unloaded.
    remote->Release();
    dlclose(library);
}

TEST(LauncherInstance, ASecondInstanceIsRefused) {
    const std::string path = testing_support::MakeTempDir("instance") + "/lock";
    {
        // While the first lock is held, a second lock on the same path fails. Both are released at
        // the end of the block.
        InstanceLock first(path);
        ASSERT_TRUE(first.held());
        InstanceLock second(path);
        EXPECT_FALSE(second.held());
    }
    InstanceLock afterwards(path);  // the first one gone, the lock is free again
    EXPECT_TRUE(afterwards.held());
}

// Whether a process holds a flock on a file in `dir`.
bool LockHeldIn(const std::string& dir) {
    // Only files ending in .lock are checked. A line of /proc/locks counts when it is an FLOCK
    // entry whose device:inode field ends in this file's inode.
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        struct stat st {};
        if (e.path().extension() != ".lock" || ::stat(e.path().c_str(), &st) != 0)
            continue;
        std::ifstream locks("/proc/locks");
        const std::string inode = ":" + std::to_string(st.st_ino) + " ";
        for (std::string line; std::getline(locks, line);) {
            if (line.find("FLOCK") != std::string::npos && line.find(inode) != std::string::npos)
                return true;
        }
    }
    return false;
}

// The program: while one launcher runs, a second one says so and ends.
TEST(LauncherInstance, TheSecondProgramShowsTheDoubleExecutionMessage) {
    const std::string dir = testing_support::MakeTempDir("two-launchers");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // XDG_RUNTIME_DIR points at the temp directory, so both launchers put their lock file there
    // and LockHeldIn can find it.
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir));
    env.insert("QVELNOR_SITE_DIR", QString::fromStdString(dir + "/CONFIG"));
    QProcess first, second;
    for (QProcess* p : {&first, &second})
        p->setProcessEnvironment(env);
    first.start(QV_Q_TAVON, {"--headless", "--run-for", "20"});
    ASSERT_TRUE(first.waitForStarted());
    // Wait until the first holds its lock (read from /proc/locks, so as not to
    // race it for the lock).
    ASSERT_TRUE(PumpUntil([&] { return LockHeldIn(dir); }, 10000));
    second.start(QV_Q_TAVON, {"--headless", "--run-for", "20"});
    ASSERT_TRUE(second.waitForFinished(10000));
    // The second launcher exits with code 1 and prints the double execution message to stderr.
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.readAllStandardError().contains("Double Execution is not allowed."));
    first.kill();
    first.waitForFinished();
}

TEST(LauncherInstance, LockLivesInTheRuntimeFolderPerDisplay) {
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("WAYLAND_DISPLAY");
    // WAYLAND_DISPLAY is cleared, so the expected name depends only on DISPLAY. In ":1/x" both ':'
    // and '/' become '_', giving "_1_x".
    setenv("DISPLAY", ":1/x", 1);
    EXPECT_EQ(InstanceLockPath(), runtime + "/Tavon-Q-_1_x.lock");
    // The caller's DISPLAY is restored, or removed if it was unset.
    if (display)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

TEST(LauncherWindow, ShapedFromTheKeyColour) {
    QImage picture(4, 2, QImage::Format_RGB32);
    // Magenta (255, 0, 255) pixels are left out of the region. Only the two white pixels are
    // inside it, and an empty picture gives an empty region.
    picture.fill(QColor(255, 0, 255));
    picture.setPixelColor(1, 0, Qt::white);
    picture.setPixelColor(2, 1, Qt::white);
    const QRegion region = RegionFromPicture(picture);
    EXPECT_TRUE(region.contains(QPoint(1, 0)));
    EXPECT_TRUE(region.contains(QPoint(2, 1)));
    EXPECT_FALSE(region.contains(QPoint(0, 0)));
    EXPECT_FALSE(region.contains(QPoint(3, 1)));
    EXPECT_TRUE(RegionFromPicture(QImage()).isEmpty());
}

TEST(LauncherWindow, ListCellsAndTitlesAreShortenedWithAnEllipsis) {
    CMagicList list(nullptr);
    list.setHeaderLabels({"A very long column title indeed"});
    // At 60 px, both the cell text and the header title are too long for the column, so eliding on
    // the right applies.
    list.setColumnWidth(0, 60);
    auto* item = new QTreeWidgetItem;
    item->setText(0, "warehouse-north.example.org");
    list.addTopLevelItem(item);
    list.resize(200, 100);
    list.show();
    EXPECT_EQ(list.textElideMode(), Qt::ElideRight);
    EXPECT_EQ(list.flatHeader()->textElideMode(), Qt::ElideRight);
    PumpFor(10);
    // The header paints its face colour.
    const QImage header = list.flatHeader()->grab().toImage();
    // The header is painted in its face colour, RGB (214, 223, 247), at both ends of its width.
    EXPECT_EQ(header.pixelColor(30, 3), QColor(214, 223, 247));
    EXPECT_EQ(header.pixelColor(header.width() - 2, 3), QColor(214, 223, 247));
}

}  // namespace
