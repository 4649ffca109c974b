/*
 * Hosts one control per dialog. Configure takes the site record. Initialise looks up the kind's
 * class id, title and size, creates the control with its window inside the dialog, feeds it the
 * record by dispatch and places the window. After that, WindowProc keeps the control's window
 * fitted inside the border, turns border mouse events into resize cursors and system resizes, and
 * routes close requests to CloseSelf, which hides the dialog and tells the parent. The dialog
 * holds its one dispatch reference until it is destroyed.
 */
#include "launcher/host_dialog.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "launcher/host_controls.h"
#include "launcher/launch_rules.h"
#include "launcher/launcher_messages.h"
#include "launcher/launcher_skin.h"
#include "platform/com_registry.h"
#include "platform/messages.h"
#include "protocol/client_messages.h"

namespace launcher {
namespace {

// One row per kind: childId is the id given to the control's window, titleName the index passed to
// SkinName for the title, sizeRect the skin rect that sizes the dialog.
struct KindInfo {
    const Guid* clsid;  // null: no control
    int childId;
    int titleName;
    int sizeRect;
};

KindInfo InfoOf(HostKind kind) {
    switch (kind) {
        case HostKind::Client:
            return {&kClientControlClsid, 2001, 7, 36};
        case HostKind::Viewer:
            return {nullptr, 0, 3, 0};
        case HostKind::Player:
            return {&kPlayerControlClsid, 2004, 5, 35};
        case HostKind::Backup:
            return {&kBackupControlClsid, 2003, 4, 34};
        case HostKind::Search:
            return {nullptr, 0, 6, 0};
        case HostKind::RemoteSetup:
            return {&kRemoteSetupControlClsid, 2005, 2, 32};
    }
    // Reached only for a value outside the enum; the null class id then makes Initialise close the
    // dialog.
    return {nullptr, 0, 0, 0};
}

void Put(IDispatch* control, DISPID id, const Variant& value) {
    // The HRESULT is discarded, so a property the control does not accept is ignored.
    control->Invoke(id, DISPATCH_PROPERTYPUT, &value, 1, nullptr);
}

void CentreOnScreen(QWidget* w) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
    }
}

}  // namespace

HostDialog::HostDialog(HostKind kind, Window* parent) : m_kind(kind), m_parent(parent) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setMouseTracking(true);  // the border's cursor shows where a drag resizes
    setWindowIcon(SkinIcon());
    // The empty dialog's own size before the skin sizes it.
    resize(604, 388);
}

HostDialog::~HostDialog() {
    // The control goes before the window it lives in.
    if (m_control)
        m_control->Release();
}

// Only non-player kinds convert the port. PortTextOrInvalidate invalidates the record when the
// port is out of range, and FeedControl then sends the control nothing.
void HostDialog::Configure(SiteRecord* site) {
    m_site = site;
    if (m_kind != HostKind::Player && m_site)
        m_portText = PortTextOrInvalidate(*m_site);
}

bool HostDialog::Initialise() {
    const KindInfo info = InfoOf(m_kind);
    setWindowTitle(SkinName(info.titleName));
    if (m_kind == HostKind::Viewer)
        return true;
    // The search has no control: it closes as it opens.
    if (info.clsid == nullptr || !CreateControl(*info.clsid, info.childId)) {
        // Sent rather than posted, so CloseSelf has already hidden the dialog and notified the
        // parent by the time Initialise returns false.
        SendMessage(hwnd(), UM_CLOSE_REQUEST, 0, 0);
        return false;
    }
    FeedControl();
    // The size comes from the skin rect; its position is then replaced by centring on the primary
    // screen.
    const QRect r = SkinRect(info.sizeRect);
    setGeometry(r.left(), r.top(), r.width(), r.height());
    CentreOnScreen(this);
    return true;
}

bool HostDialog::CreateControl(const Guid& clsid, int childId) {
    void* p = nullptr;
    // The dialog keeps the IDispatch reference. IEmbeddedControl is held only long enough to
    // create the window.
    if (Failed(CreateInstanceFromRegistry(clsid, IID_IDispatch, &p)))
        return false;
    auto* control = static_cast<IDispatch*>(p);
    void* e = nullptr;
    if (Failed(control->QueryInterface(IID_IEmbeddedControl, &e))) {
        control->Release();
        return false;
    }
    auto* embedded = static_cast<IEmbeddedControl*>(e);
    HWND wnd = kNoWindow;
    // The window starts at 1024x768 inside the dialog; FitControl below shrinks it to the area
    // inside the border.
    const HRESULT hr = embedded->CreateControlWindow(hwnd(), ControlRect{0, 0, 1024, 768}, &wnd);
    embedded->Release();
    if (Failed(hr)) {
        control->Release();
        return false;
    }
    // Stored only after every step has succeeded, so a non-null m_control always has a window, and
    // the destructor's Release balances the creation.
    m_control = control;
    m_controlWnd = wnd;
    if (QWidget* w = WidgetFromHandle(wnd)) {
        SetControlId(w, childId);
        w->setWindowTitle(windowTitle());
    }
    FitControl();
    return true;
}

void HostDialog::FitControl() {
    if (QWidget* w = WidgetFromHandle(m_controlWnd)) {
        w->setGeometry(
            rect().adjusted(kResizeBorder, kResizeBorder, -kResizeBorder, -kResizeBorder));
    }
}

void HostDialog::OnBorderMouse(UINT msg, LPARAM lParam) {
    // The bits ResizeEdgesAt returns match Qt::Edges. Example: on a 604x388 dialog with a border
    // of 4, a point at (2, 386) gives left and bottom; that is not a top-left or bottom-right
    // pair, so the cursor is SizeBDiagCursor.
    const int edges =
        ResizeEdgesAt(XFromLParam(lParam), YFromLParam(lParam), width(), height(), kResizeBorder);
    if (msg == WM_MOUSEMOVE) {
        const bool horizontal = (edges & (Qt::LeftEdge | Qt::RightEdge)) != 0;
        const bool vertical = (edges & (Qt::TopEdge | Qt::BottomEdge)) != 0;
        const bool falling =
            edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
        setCursor(horizontal && vertical ? (falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor)
                  : horizontal           ? Qt::SizeHorCursor
                  : vertical             ? Qt::SizeVerCursor
                                         : Qt::ArrowCursor);
        return;
    }
    // The window manager carries the drag out; without one nothing happens.
    if (QWindow* handle = windowHandle(); handle != nullptr && edges != 0)
        handle->startSystemResize(static_cast<Qt::Edges>(edges));
}

void HostDialog::FeedControl() {
    if (m_kind == HostKind::Player) {
        // The player gets only its default property: true when a record exists and its performance
        // value is non-zero.
        Put(m_control, DISPID_VALUE, Variant::Bool(m_site && m_site->performance != 0));
        return;
    }
    if (!m_site || !m_site->valid())
        return;  // no site chosen, or a port out of range
    Put(m_control, kDispAddress, Variant::String(std::u16string(FieldText(m_site->address))));
    // Remote setup takes the port as a number; the other kinds take the text Configure prepared.
    if (m_kind == HostKind::RemoteSetup)
        Put(m_control, kDispPort, Variant::Int32(m_site->port));
    else
        Put(m_control, kDispPort, Variant::String(m_portText));
    Put(m_control, kDispUserId, Variant::String(std::u16string(FieldText(m_site->userId))));
    Put(m_control, kDispPassword, Variant::String(std::u16string(FieldText(m_site->password))));
    // Called last, once all four properties are in place.
    m_control->Invoke(kDispSetAddr, DISPATCH_METHOD, nullptr, 0, nullptr);
}

void HostDialog::RunModal() {
    if (m_closed)
        return;
    // Application-modal, with a local loop that runs until the window is gone or CloseSelf sets
    // m_closed.
    setWindowModality(Qt::ApplicationModal);
    show();
    QEventLoop loop;
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    const HWND self = hwnd();
    // The loop ends when the dialog closes itself (CloseSelf hides it).
    while (IsWindow(self) && !m_closed)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
}

void HostDialog::CloseSelf() {
    if (m_closed)
        return;
    m_closed = true;
    hide();
    // Hiding the window and zeroing its geometry leaves the object for its owner to destroy.
    // m_closed turns any later close request into a no-op.
    setGeometry(0, 0, 0, 0);
    // Posted, so the parent handles the close after this message returns.
    if (m_parent)
        PostMessage(m_parent->hwnd(), UM_HOSTED_CLOSED, 0, 0);
}

LRESULT HostDialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case UM_CLOSE_REQUEST:
        case WM_CLOSE:
            CloseSelf();
            return 0;
        case WM_SIZE:
            FitControl();
            return 0;
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
            OnBorderMouse(msg, lParam);
            return 0;
        // Fills the whole dialog dark grey, which shows in the border around the control;
        // returning 1 marks the background as erased.
        case WM_ERASEBKGND:
            if (QPainter* p = PaintPainter())
                p->fillRect(rect(), QColor(0x30, 0x30, 0x30));
            return 1;
        case WM_KEYDOWN:
            // Return, Escape and Space stop here and never reach the default handling.
            if (wParam == VK_RETURN || wParam == VK_ESCAPE || wParam == VK_SPACE)
                return 0;
            break;
        default:
            break;
    }
    return Window::WindowProc(msg, wParam, lParam);
}

}  // namespace launcher
