#pragma once
// SkinPanel: a panel drawn entirely from the skin — a background and a chain
// of ImageButtons — that the user drags by its background. The key panel and
// the playback panel derive from it: they build their keys, act on clicks in
// OnButton, and call SkinPanel::WindowProc for everything else.
//
// A panel with an owner is placed over the owner's view when it is made. When
// the owner's recorder docks the panels (kKindDockedPanels) and the panel
// has a dock place, it is a child widget of the view at that place instead of
// a tool window: it then moves with the view in the same frame, and nothing
// else moves it — a drag does not start and a move elsewhere is put back
// inside the move itself. In a view drawn scaled it sits at the scaled dock
// place and shows its skin at the view's scale; its buttons keep their skin
// coordinates, the mouse being mapped back as the view maps its own.
//
// Window thread only.

#include <QImage>
#include <QPoint>
#include <QRect>

#include "panels/key_panel_owner.h"
#include "panels/skinned_surface.h"
#include "platform/window.h"

// Non-client messages we use for the background drag.
enum : UINT { WM_NCLBUTTONDOWN = 0x00A1 };
enum : WPARAM { HTCAPTION = 2 };

class QHelpEvent;

class SkinPanel : public Window {
public:
    // Loads the background `backgroundId` at once. owner null: a bare panel,
    // neither placed nor docked, that reports its clicks to nobody. dockPlace:
    // the panel's rectangle on the view while docked; empty: never docked.
    // source null: Pixmart.
    SkinPanel(int backgroundId, KeyPanelOwner* owner, const QRect& dockPlace,
              QWidget* parent = nullptr, SkinSource* source = nullptr);
    ~SkinPanel() override;

    // WM_PAINT, WM_ERASEBKGND: the back buffer to the window. WM_LBUTTONDOWN:
    // the buttons, else a drag by the background. WM_LBUTTONUP, WM_MOUSEMOVE
    // (always as if the left button were held), UM_REPAINT_RECT,
    // UM_DRAW_BUTTON, WM_TIMER (repeat timers). UM_BUTTON_CLICK: OnButton.
    // WM_MOVE: Dock. WM_DESTROY: the owner's PanelDestroyed.
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    SkinnedSurface& Surface() { return m_surface; }
    ButtonChain& Buttons() { return m_surface.Buttons(); }
    ImageButton* CreateButton(UINT id) { return m_surface.CreateButton(id); }
    const SkinRect& BackgroundRect() const { return m_surface.BackgroundRect(); }

    // Draws the visible buttons into the back buffer and repaints the whole window.
    void DrawButtons();
    // Moves and sizes the window (no repaint of its own) to the client origin
    // of `view` on the screen plus the background rectangle's left and top,
    // with the background rectangle's size.
    void PlaceOver(const QWidget* view);

    // Whether the owner's recorder wants this panel docked, and whether it is.
    bool DockWanted();
    bool Docked() const { return !isWindow(); }
    // Keeps a docked panel at its dock place and repaints it. Safe from inside
    // any window event: a change between docked and floating is posted, as it
    // replaces the native window.
    void Dock();

    bool Dragging() const { return m_dragging; }

    // Showing first takes the place the recorder kind wants.
    void setVisible(bool visible) override;

protected:
    // A button of the chain was clicked (UM_BUTTON_CLICK). The default does nothing.
    virtual void OnButton(UINT /*id*/) {}
    KeyPanelOwner& Owner() const { return *m_owner; }
    // Keeps the screen position of the last mouse event for the drag; shows
    // the owner's tooltip of the button under the pointer.
    bool event(QEvent* e) override;

private:
    // Posted by Dock when the panel has to change between docked and floating.
    static constexpr UINT kMsgTakePlace = WM_USER + 2;

    QWidget* ViewWidget() const;
    // The dock place as the view shows it.
    QRect DockGeometry() const;
    // Docked in a scaled view: a point of the panel's window to the panel's
    // skin point under it, and a skin rectangle to the window. The identity
    // while floating.
    QPoint ToSkin(QPoint window) const;
    QRect ToWindow(const QRect& skin) const;
    bool Scaled() const { return Docked() && size() != m_dockPlace.size(); }
    // The back buffer to the window, scaled when the panel is.
    void Paint(QPainter& painter);
    void ShowButtonToolTip(const QHelpEvent& e);
    // Docked: a child of the view at the dock place, raised over its siblings.
    // Otherwise a tool window; one that was docked goes back over the view.
    // Reparents, so never from inside one of the panel's own window events.
    void TakePlace();

    SkinnedSurface m_surface;
    KeyPanelOwner* const m_owner;
    const QRect m_dockPlace;
    // The back buffer at the panel's scaled size; made again after a change.
    QImage m_scaledBack;
    bool m_leftDown = false;
    bool m_dragging = false;
    QPoint m_dragStartScreen;
    QPoint m_dragStartPos;
    QPoint m_lastScreen;
};
