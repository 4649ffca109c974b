/*
 * Draws a skin panel from its SkinnedSurface, routes mouse messages to its button chain and drags
 * the panel by its background. It also moves the panel between a floating tool window and a child
 * of the owner's view. WindowProc maps each mouse point to skin coordinates with ToSkin before the
 * surface sees it; a press that no button takes posts a caption press, which starts the drag.
 * TakePlace does the reparenting: the constructor and setVisible call it directly, and Dock posts
 * it as kMsgTakePlace when the mode must change. Dock runs on every WM_MOVE. m_scaledBack caches
 * the scaled face and is dropped whenever the back buffer changes.
 */
#include "panels/skin_panel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "protocol/client_messages.h"

namespace {

constexpr Qt::WindowFlags kFloatingFlags = Qt::Tool | Qt::FramelessWindowHint;

}  // namespace

SkinPanel::SkinPanel(int backgroundId, KeyPanelOwner* owner, const QRect& dockPlace,
                     QWidget* parent, SkinSource* source)
    : Window(parent), m_surface(*this, source), m_owner(owner), m_dockPlace(dockPlace) {
    // The panel starts as a frameless tool window. Opaque painting tells Qt the panel paints every
    // pixel itself.
    setWindowFlags(kFloatingFlags);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_surface.LoadBackground(backgroundId);
    // A background of zero width or height still gives a 1 by 1 window.
    resize(qMax(m_surface.Width(), 1), qMax(m_surface.Height(), 1));
    if (m_owner != nullptr) {
        // The panel is placed over the view first, then TakePlace docks it if the recorder kind
        // asks for that.
        PlaceOver(ViewWidget());
        TakePlace();
    }
}

SkinPanel::~SkinPanel() = default;

void SkinPanel::DrawButtons() {
    m_surface.DrawAll();
    // The back buffer changed, so the scaled copy is dropped and rebuilt at the next scaled paint.
    m_scaledBack = QImage();
    update();
}

void SkinPanel::PlaceOver(const QWidget* view) {
    const SkinRect& r = m_surface.BackgroundRect();
    // With a null view the panel goes to the background's left and top on the screen itself.
    const QPoint origin = view != nullptr ? view->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
    setGeometry(QRect(origin + QPoint(r.left, r.top),
                      QSize(qMax(r.right - r.left, 1), qMax(r.bottom - r.top, 1))));
}

QWidget* SkinPanel::ViewWidget() const {
    return m_owner != nullptr ? WidgetFromHandle(m_owner->ViewWindow()) : nullptr;
}

QRect SkinPanel::DockGeometry() const {
    return m_owner != nullptr ? m_owner->SkinToView(m_dockPlace) : m_dockPlace;
}

QPoint SkinPanel::ToSkin(QPoint window) const {
    if (!Docked()) {
        return window;
    }
    // Window point plus pos() gives the point in the view; the owner maps it to skin coordinates;
    // subtracting the dock place's top-left gives the panel's own skin point. At the design size,
    // pos (16, 513) and point (10, 5) give view point (26, 518), and back (10, 5).
    return m_owner->ViewToSkin(window + pos()) - m_dockPlace.topLeft();
}

QRect SkinPanel::ToWindow(const QRect& skin) const {
    if (!Docked()) {
        return skin;
    }
    // Inverse of ToSkin: into the view's skin, scaled by the owner, then back to window
    // coordinates.
    return m_owner->SkinToView(skin.translated(m_dockPlace.topLeft())).translated(-pos());
}

void SkinPanel::Paint(QPainter& painter) {
    if (!Scaled()) {
        m_scaledBack = QImage();
        // Unscaled, the back buffer is copied as it is and no scaled copy is kept.
        m_surface.CopyTo(painter);
        return;
    }
    // Scaled once per change of the face or of the size, not per paint.
    if (m_scaledBack.size() != size()) {
        m_scaledBack = m_surface.BackBuffer()
                           .copy(0, 0, m_surface.Width(), m_surface.Height())
                           .scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    painter.save();
    // Source composition replaces the window's pixels rather than blending onto them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), m_scaledBack);
    painter.restore();
}

bool SkinPanel::DockWanted() {
    // All four conditions must hold, so an empty dock place never docks. A recorder kind that
    // changes later takes effect at the next Dock or show.
    return m_owner != nullptr && !m_dockPlace.isEmpty() &&
           m_owner->RecorderKind() == kKindDockedPanels && ViewWidget() != nullptr;
}

void SkinPanel::Dock() {
    if (DockWanted() != Docked()) {
        // Reparenting replaces the native window, so it is posted and done later by TakePlace,
        // outside the current event.
        PostMessage(hwnd(), kMsgTakePlace, 0, 0);
        return;
    }
    if (Docked()) {
        if (const QRect place = DockGeometry(); geometry() != place) {
            setGeometry(place);
        }
        update();
    }
}

void SkinPanel::TakePlace() {
    const bool dock = DockWanted();
    if (dock == Docked()) {
        Dock();
        return;
    }
    // The shown state is read before setParent, which hides the widget.
    const bool shown = !isHidden();
    QWidget* view = ViewWidget();
    if (dock) {
        setParent(view, Qt::Widget);
        setGeometry(DockGeometry());
        raise();
    } else {
        setParent(view, kFloatingFlags);
        PlaceOver(view);
    }
    // Reparenting hides the panel; a hidden one is hidden explicitly, so that
    // showing the view does not show it too.
    Window::setVisible(shown);
}

void SkinPanel::setVisible(bool visible) {
    if (visible) {
        // TakePlace runs before the window is shown, so the panel appears in its docked or
        // floating place at once.
        TakePlace();
    }
    Window::setVisible(visible);
}

bool SkinPanel::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            // Keeps the screen position of every mouse event. The drag reads it instead of the
            // client point, which shifts as the panel moves.
            m_lastScreen = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
            break;
        case QEvent::ToolTip:
            ShowButtonToolTip(*static_cast<QHelpEvent*>(e));
            // Handled here and not passed on, so the widget's own tooltip never shows.
            return true;
        default:
            break;
    }
    return Window::event(e);
}

void SkinPanel::ShowButtonToolTip(const QHelpEvent& e) {
    const ImageButton* b = Buttons().VisibleAt(ToSkin(e.pos()));
    if (b == nullptr || m_owner == nullptr) {
        QToolTip::hideText();
        return;
    }
    const std::u16string text = m_owner->ButtonToolTip(b->id);
    if (text.empty()) {
        QToolTip::hideText();
        return;
    }
    // Gone once the pointer leaves the button.
    const SkinRect& r = b->rect;
    QToolTip::showText(e.globalPos(), QString::fromStdU16String(text), this,
                       ToWindow(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top)));
}

LRESULT SkinPanel::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Consumed here without reaching the surface. The whole panel is repainted, because a button's
    // skin rectangle no longer matches its window area once the panel is scaled.
    if (msg == UM_REPAINT_RECT && Scaled()) {
        // A button drew itself into the back buffer: the scaled face follows.
        m_scaledBack = QImage();
        update();
        return 0;
    }
    if (m_surface.HandleMessage(msg, wParam, lParam)) {
        return 0;
    }
    // Decoded for every message, but only the mouse cases use it.
    const QPoint point(XFromLParam(lParam), YFromLParam(lParam));
    switch (msg) {
        case WM_PAINT:
            if (PaintPainter() != nullptr) {
                Paint(*PaintPainter());
            }
            return 0;
        case WM_ERASEBKGND:
            if (wParam != 0) {
                Paint(*reinterpret_cast<QPainter*>(wParam));
            }
            // Returning 1 reports the background as erased.
            return 1;
        case WM_LBUTTONDOWN:
            m_leftDown = true;
            if (!m_surface.PressAll(ToSkin(point))) {
                // Nobody took the press: the panel goes with the pointer, as
                // a press on a caption would.
                const QPoint screen = mapToGlobal(point);
                // Posted, so the drag starts only after this press returns, and only if m_leftDown
                // still holds then.
                PostMessage(hwnd(), WM_NCLBUTTONDOWN, HTCAPTION,
                            MakeLParam(screen.x(), screen.y()));
            }
            return 0;
        case WM_NCLBUTTONDOWN:
            // Only while the press that asked for it is still held, and never
            // for a docked panel.
            if (wParam == HTCAPTION && m_leftDown && !DockWanted()) {
                m_dragging = true;
                m_dragStartScreen = QPoint(XFromLParam(lParam), YFromLParam(lParam));
                m_dragStartPos = pos();
                // Starting m_lastScreen at the press point keeps the panel still until the pointer
                // moves. With start (100, 100) and pos (50, 50), a pointer at (130, 90) moves the
                // panel to (80, 40).
                m_lastScreen = m_dragStartScreen;
            }
            return 0;
        case WM_MOUSEMOVE:
            if (m_dragging) {
                // The drag takes the moves, as the system's move loop would.
                move(m_dragStartPos + (m_lastScreen - m_dragStartScreen));
                return 0;
            }
            m_surface.MoveAll(true, ToSkin(point));
            return 0;
        case WM_LBUTTONUP:
            m_leftDown = false;
            if (m_dragging) {
                // Ending a drag releases no button, since no button took the press.
                m_dragging = false;
                return 0;
            }
            m_surface.ReleaseAll(ToSkin(point));
            return 0;
        case UM_BUTTON_CLICK:
            OnButton(static_cast<UINT>(wParam));
            return 0;
        case WM_MOVE:
            // A docked child hears of a move inside the move itself: putting
            // it back here means it is never seen elsewhere.
            Dock();
            return 0;
        case kMsgTakePlace:
            TakePlace();
            return 0;
        case WM_DESTROY:
            if (m_owner != nullptr) {
                // The owner drops its pointer to the panel before the window is gone.
                m_owner->PanelDestroyed(this);
            }
            return 0;
        default:
            return Window::WindowProc(msg, wParam, lParam);
    }
}
