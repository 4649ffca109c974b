/*
 * The launcher's main window: frameless, shaped by the skin background, with eight bitmap buttons
 * whose clicks all go to Command. Command opens the site list or the player select dialog, a modal
 * host dialog, or one modeless host dialog held in m_currentHosted and m_hostedState. Before a new
 * modeless dialog is created the open one is closed, and the main window, hidden meanwhile, comes
 * back when the host posts UM_HOSTED_CLOSED. The buttons post enter and leave notices that start
 * the hover help, which appears after a 100 ms timer. All painting happens in WM_ERASEBKGND, and
 * m_currentSite is what the window shows while m_launchSite, built by PrepareLaunch, is what
 * partner-skin hosts and the player receive.
 */
#include "launcher/main_dialog.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "launcher/bmp_button.h"
#include "launcher/host_dialog.h"
#include "launcher/launcher_messages.h"
#include "launcher/launcher_skin.h"
#include "launcher/player_select.h"
#include "launcher/site_setup.h"
#include "outside/skinmanager/skinmanager.h"
#include "platform/messages.h"
#include "protocol/client_messages.h"

namespace launcher {
namespace {

// The buttons: command id and skin number.
constexpr std::pair<LauncherCommand, int> kButtons[] = {
    {LauncherCommand::IpSetup, 1}, {LauncherCommand::RemoteSetup, 2}, {LauncherCommand::Viewer, 3},
    {LauncherCommand::Backup, 4},  {LauncherCommand::Player, 5},      {LauncherCommand::Search, 6},
    {LauncherCommand::Client, 7},  {LauncherCommand::Cancel, 9},
};

// The length is passed explicitly, so the view needs no terminating zero.
QString Text(std::u16string_view s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

// One line from the rectangle's top-left corner, clipped to it.
void DrawLine(QPainter& p, const QRect& r, const QColor& colour, const QString& text) {
    // An empty rectangle means the skin has no place for this line, and nothing is drawn.
    if (r.isEmpty())
        return;
    p.save();
    p.setClipRect(r);
    p.setPen(colour);
    // Clipping and TextSingleLine together cut a long line at the rectangle's edge instead of
    // wrapping it.
    p.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    p.restore();
}

}  // namespace

CWebApplicationManagerDlg::CWebApplicationManagerDlg(std::u16string ddnsSuffix)
    : m_ddnsSuffix(std::move(ddnsSuffix)) {
    // The player select dialog, the site list and the About box all run through runModal, so this
    // default can be replaced; host dialogs use their own RunModal.
    runModal = [](QDialog& d) { return d.exec(); };
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Size 0 marks a record that holds no site.
    m_currentSite.size = 0;  // no site until one is loaded
    m_launchSite.size = 0;

    setWindowIcon(SkinIcon());
    setWindowTitle(QStringLiteral("  ") + SkinHelp(0));
    m_versionText = QStringLiteral("Ver %1").arg(QCoreApplication::applicationVersion());

    // PrepareLaunch runs only when a site was loaded, so otherwise m_launchSite keeps size 0.
    m_siteShown = LoadFirstSite(SiteFolder(), m_currentSite);
    if (m_siteShown)
        SiteBecameCurrent();

    // Without a background picture the window keeps its default size and its plain rectangle.
    m_background.reset(SMAPI_GetResourceBitmapHandle(0));
    if (m_background) {
        setFixedSize(m_background->size());
        const QRegion shape = RegionFromPicture(*m_background);
        if (!shape.isEmpty())
            setMask(shape);
    }
    // Centring comes after the size is fixed, so the offset uses the final width and height.
    CentreWindow();

    // The skin number gives each button its bitmaps, rectangle and text; the command id becomes
    // the button id it posts in its enter and leave notices to notifyWnd.
    for (const auto& [command, n] : kButtons) {
        auto* b = new CBmpButton(static_cast<int>(command), this);
        const QImage *normal = nullptr, *hover = nullptr, *pressed = nullptr, *fourth = nullptr;
        SMAPI_GetResourceBitmapHandles(n, &normal, &hover, &pressed, &fourth);
        b->SetBitmaps(normal, pressed, hover, fourth);
        b->setGeometry(SkinRect(n));
        b->setText(SkinName(n));
        b->notifyWnd = hwnd();
        const int id = static_cast<int>(command);
        QObject::connect(b, &QAbstractButton::clicked, this, [this, id] { Command(id); });
        m_buttons[id] = b;
    }
}

CWebApplicationManagerDlg::~CWebApplicationManagerDlg() {
    if (m_currentHosted)
        delete m_currentHosted;
}

CBmpButton* CWebApplicationManagerDlg::button(int commandId) const {
    const auto it = m_buttons.find(commandId);
    return it == m_buttons.end() ? nullptr : it->second;
}

void CWebApplicationManagerDlg::SiteBecameCurrent() {
    // This must run on every change of the current site; note that PrepareLaunch also removes the
    // spaces from m_currentSite itself.
    m_launchSite = PrepareLaunch(m_currentSite, IsPartnerSkin(SkinCode()), m_ddnsSuffix);
}

void CWebApplicationManagerDlg::ConfigureHost(HostDialog& dialog) {
    // With the partner skin the host gets the launch record, which carries the DDNS suffix;
    // otherwise it gets the record as shown.
    dialog.Configure(IsPartnerSkin(SkinCode()) ? &m_launchSite : &m_currentSite);
}

void CWebApplicationManagerDlg::CloseOpenHosted() {
    if (!m_currentHosted)
        return;
    // The host's own close posts UM_HOSTED_CLOSED; this flag makes OnHostedClosed only recentre,
    // so the main window is neither shown again nor does it destroy the dialog a second time.
    m_suppressClosed = true;
    SendMessage(m_currentHosted->hwnd(), UM_CLOSE_REQUEST, 0, 0);
    m_currentHosted->DestroyWindow();
    m_currentHosted = nullptr;
}

// Only remote setup passes disableMain.
void CWebApplicationManagerDlg::OpenModeless(Hosted state, int kind, bool disableMain) {
    if (disableMain)
        setEnabled(false);
    hide();
    // When OnHostedButton wants no new dialog, the open one stays and the main window stays
    // hidden, and disabled when disableMain was set.
    if (!OnHostedButton(m_hostedState, state).create)
        return;
    CloseOpenHosted();
    auto* dialog = new HostDialog(static_cast<HostKind>(kind), this);
    // The player always gets the launch record, whatever the skin, with the performance OpenPlayer
    // just stored.
    if (state == Hosted::Player) {
        m_launchSite.performance = m_currentSite.performance;
        dialog->Configure(&m_launchSite);
    } else {
        ConfigureHost(*dialog);
    }
    // A dialog that closes itself at once is destroyed on its closed notice.
    m_currentHosted = dialog;
    m_hostedState = state;
    // When Initialise fails the dialog is neither placed nor shown but stays in m_currentHosted.
    if (!dialog->Initialise())
        return;
    // Placed 60 pixels right of the main window's left edge at the same top, 880 by 660; remote
    // setup keeps its own geometry.
    if (state != Hosted::RemoteSetup)
        dialog->setGeometry(x() + 60, y(), 880, 660);
    dialog->show();
}

void CWebApplicationManagerDlg::OpenModal(int kind) {
    HostDialog dialog(static_cast<HostKind>(kind), this);
    ConfigureHost(dialog);
    if (dialog.Initialise())
        dialog.RunModal();
}

void CWebApplicationManagerDlg::OpenPlayer() {
    int result = -1;
    {
        CSubPlayerSelect select(this);
        // The select dialog lives in its own scope, so it is destroyed before any host dialog
        // opens.
        result = runModal(select);
    }
    m_currentSite.performance = PerformanceOf(result);
    // 255 means no choice was made, so no player opens: 1 (high) gives performance 1 and 2 (low)
    // gives 0.
    if (m_currentSite.performance == 255)
        return;
    OpenModeless(Hosted::Player, static_cast<int>(HostKind::Player), false);
}

void CWebApplicationManagerDlg::OpenSiteList() {
    CSiteSetup sites(this);  // reads the file
    // Any open host is closed with its notice suppressed, so the main window is not brought back
    // over the list.
    if (m_hostedState != Hosted::None)
        CloseOpenHosted();
    if (runModal(sites) == QDialog::Accepted) {
        m_currentSite = sites.chosenSite();
        SiteBecameCurrent();
        // Only the two site lines are repainted.
        update(SkinRect(11));
        update(SkinRect(12));
        m_siteShown = true;
    }
    // The state is reset whether the list was accepted or not.
    m_hostedState = Hosted::None;
}

void CWebApplicationManagerDlg::Command(int id) {
    switch (static_cast<LauncherCommand>(id)) {
        case LauncherCommand::Client:
            OpenModeless(Hosted::Client, static_cast<int>(HostKind::Client), false);
            break;
        case LauncherCommand::Viewer:
            hide();
            OpenModal(static_cast<int>(HostKind::Viewer));
            break;
        case LauncherCommand::Backup:
            OpenModeless(Hosted::Backup, static_cast<int>(HostKind::Backup), false);
            break;
        case LauncherCommand::Player:
            OpenPlayer();
            break;
        case LauncherCommand::Search:
            OpenModal(static_cast<int>(HostKind::Search));
            break;
        case LauncherCommand::RemoteSetup:
            OpenModeless(Hosted::RemoteSetup, static_cast<int>(HostKind::RemoteSetup), true);
            break;
        case LauncherCommand::IpSetup:
            OpenSiteList();
            break;
        case LauncherCommand::Cancel:
            // close() leads to WM_CLOSE, where onExit ends the program.
            close();
            break;
    }
}

void CWebApplicationManagerDlg::OnHostedClosed() {
    // A suppressed notice belongs to a dialog CloseOpenHosted already destroyed.
    if (m_suppressClosed) {
        m_suppressClosed = false;
        CentreWindow();
        return;
    }
    // Re-enables the window after remote setup disabled it.
    setEnabled(true);
    show();
    m_hostedState = Hosted::None;
    if (m_currentHosted) {
        m_currentHosted->DestroyWindow();
        m_currentHosted = nullptr;
    }
    CentreWindow();
}

void CWebApplicationManagerDlg::StartHelp(int id) {
    const int help = HelpStringOf(id);
    // Buttons without a help string neither start nor hide help.
    if (help < 0)
        return;
    m_helpText = SkinHelp(help);
    // The help box appears only when the timer fires and sets m_helpShown.
    SetTimer(kHelpTimer, 100);
}

void CWebApplicationManagerDlg::HideHelp(int id) {
    if (HelpStringOf(id) < 0)
        return;
    m_helpText.clear();
    KillTimer(kHelpTimer);
    if (m_helpShown) {
        m_helpShown = false;
        // The repaint covers 100 pixels above and below rectangle 10, so a box grown for four
        // lines or more is erased too.
        update(SkinRect(10).adjusted(0, -100, 0, 100));
    }
}

void CWebApplicationManagerDlg::CentreWindow() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Without a primary screen the window stays where it is.
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void CWebApplicationManagerDlg::PaintHelpBox(QPainter& p) {
    const std::u16string text = m_helpText.toStdU16String();
    const std::vector<std::u16string> lines = HelpLines(text);
    if (lines.empty())
        return;
    const QRect r = SkinRect(10);
    // LayoutHelpBox takes right and bottom as one past the box, hence left + width and top +
    // height.
    const HelpBoxLayout box = LayoutHelpBox(r.left(), r.top(), r.left() + r.width(),
                                            r.top() + r.height(), static_cast<int>(lines.size()));
    p.save();
    // The box is filled at 60/255 opacity, and the text is drawn fully opaque.
    p.setOpacity(60.0 / 255.0);
    p.fillRect(QRect(box.left, box.top, box.right - box.left, box.bottom - box.top),
               QColor(253, 230, 120));
    p.setOpacity(1.0);
    QFont font = p.font();
    font.setPixelSize(20);
    font.setBold(true);
    p.setFont(font);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Each line sits in its 20-pixel band, 16 pixels in from the left and 5 from the right; a
        // box from 100 to 400 gives a text width of 279.
        DrawLine(p, QRect(box.left + 16, box.bandTops[i], box.right - 5 - (box.left + 16), 20),
                 SkinTextColour(10), Text(lines[i]));
    }
    p.restore();
}

void CWebApplicationManagerDlg::PaintBackground(QPainter& p) {
    // The background is drawn first, then the version and site lines, and the help box last, over
    // everything.
    DrawPictureInto(p, m_background.get(), SkinRect(0));
    QFont font = p.font();
    font.setPixelSize(13);
    p.setFont(font);
    DrawLine(p, SkinRect(13), SkinTextColour(13), m_versionText);
    if (m_siteShown) {
        DrawLine(p, SkinRect(11), SkinTextColour(11), Text(UserIdLine(m_currentSite)));
        DrawLine(p, SkinRect(12), SkinTextColour(12), Text(AddressLine(m_currentSite)));
    }
    if (m_helpShown)
        PaintHelpBox(p);
}

void CWebApplicationManagerDlg::ShowAbout() {
    QDialog about(this);
    about.setWindowTitle(SkinHelp(48));
    auto* icon = new QLabel(&about);
    icon->setPixmap(SkinIcon().pixmap(32, 32));
    auto* texts = new QVBoxLayout;
    texts->addWidget(new QLabel(SkinHelp(49), &about));
    texts->addWidget(new QLabel(SkinHelp(50), &about));
    auto* row = new QHBoxLayout;
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(texts);
    auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, &about);
    QObject::connect(ok, &QDialogButtonBox::accepted, &about, &QDialog::accept);
    auto* all = new QVBoxLayout(&about);
    all->addLayout(row);
    all->addWidget(ok);
    runModal(about);
}

void CWebApplicationManagerDlg::contextMenuEvent(QContextMenuEvent* e) {
    // The About item stands in for the window's system menu.
    const QString item = SkinHelp(48);
    // Without help string 48 there is no menu at all.
    if (item.isEmpty())
        return;
    QMenu menu(this);
    QAction* about = menu.addAction(item);
    if (menu.exec(e->globalPos()) == about)
        ShowAbout();
}

LRESULT CWebApplicationManagerDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case UM_HOSTED_CLOSED:
            OnHostedClosed();
            return 0;
        case UM_BMPBUTTON_ENTER: {
            // The enter notice may come before the previous button's leave, so OnButtonEnter
            // reports which button's help to hide first.
            const HoverChange change = OnButtonEnter(m_hoverId, static_cast<int>(wParam));
            if (change.hide)
                HideHelp(change.hide);
            StartHelp(change.show);
            return 0;
        }
        case UM_BMPBUTTON_LEAVE: {
            const HoverChange change = OnButtonLeave(m_hoverId, static_cast<int>(wParam));
            if (change.hide)
                HideHelp(change.hide);
            return 0;
        }
        case WM_TIMER:
            if (wParam == kHelpTimer) {
                KillTimer(kHelpTimer);
                // The help shows only when the skin has rectangle 10.
                m_helpShown = !SkinRect(10).isEmpty();
                if (m_helpShown)
                    update(SkinRect(10).adjusted(0, -100, 0, 100));
                return 0;
            }
            break;
        case WM_ERASEBKGND:
            if (QPainter* p = PaintPainter())
                PaintBackground(*p);
            // Returning 1 reports the background as painted; when PaintPainter gives no painter,
            // nothing is drawn.
            return 1;
        case WM_KEYDOWN:
            // These keys are consumed here and never reach Window::WindowProc.
            if (wParam == VK_RETURN || wParam == VK_ESCAPE || wParam == VK_SPACE)
                return 0;
            break;
        case WM_CLOSE:
            // The main window's close ends the launcher; a host window's
            // never does.
            if (onExit)
                onExit();
            break;
        case WM_DESTROY:
            // An open host dialog is destroyed together with the main window.
            if (m_currentHosted) {
                m_currentHosted->DestroyWindow();
                m_currentHosted = nullptr;
            }
            setEnabled(true);
            break;
        default:
            break;
    }
    // Every message not returned above, handled or not, also goes to the base window procedure.
    return Window::WindowProc(msg, wParam, lParam);
}

}  // namespace launcher
