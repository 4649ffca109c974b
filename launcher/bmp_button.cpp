/*
 * Implements the skinned button. SetBitmaps fills the four picture slots, the mouse handlers pick
 * a slot through SetDrawState, which repaints, and paintEvent draws the chosen picture over the
 * whole button. Press and release reach QAbstractButton only while active is set, so clicked()
 * fires only then. Hover tracking and the enter and leave notices run whatever active holds.
 */
#include "launcher/bmp_button.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "launcher/launcher_messages.h"
#include "launcher/launcher_skin.h"
#include "platform/messages.h"

namespace launcher {

CBmpButton::CBmpButton(int id, QWidget* parent) : QAbstractButton(parent), m_id(id) {
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool CBmpButton::SetBitmaps(const QImage* normal, const QImage* pressed, const QImage* hover,
                            const QImage* fourth) {
    // A null pressed, hover or fourth picture falls back to normal, so a missing one shows the
    // normal picture; with a null normal, all four slots are null.
    m_pictures = {normal, pressed ? pressed : normal, hover ? hover : normal,
                  fourth ? fourth : normal};
    update();
    return normal != nullptr;
}

void CBmpButton::ShowCursor() {
    setCursor(useNoCursor ? Qt::ForbiddenCursor : Qt::PointingHandCursor);
}

void CBmpButton::SetDrawState(DrawState state) {
    m_drawState = state;
    update();
}

void CBmpButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    DrawPictureInto(p, m_pictures[m_drawState], rect());
}

void CBmpButton::mousePressEvent(QMouseEvent* e) {
    ShowCursor();
    if (active && e->button() == Qt::LeftButton) {
        m_buttonDown = true;
        SetDrawState(kPressed);
    }
    if (active)
        QAbstractButton::mousePressEvent(e);
}

void CBmpButton::mouseReleaseEvent(QMouseEvent* e) {
    ShowCursor();
    if (active && e->button() == Qt::LeftButton) {
        m_buttonDown = false;
        SetDrawState(kNormal);
    }
    if (active)
        QAbstractButton::mouseReleaseEvent(e);
}

void CBmpButton::mouseMoveEvent(QMouseEvent* e) {
    ShowCursor();
    if (active) {
        // While the left button is held down, the pressed picture stays; otherwise any move shows
        // hover.
        SetDrawState(m_buttonDown ? kPressed : kHover);
        QAbstractButton::mouseMoveEvent(e);
    }
    // Enter and leave are told whatever `active` holds.
    if (!m_hovering) {
        m_hovering = true;
        if (notifyWnd != kNoWindow)
            PostMessage(notifyWnd, UM_BMPBUTTON_ENTER, static_cast<WPARAM>(m_id), 0);
    }
}

void CBmpButton::leaveEvent(QEvent* e) {
    if (m_hovering) {
        m_hovering = false;
        if (notifyWnd != kNoWindow)
            PostMessage(notifyWnd, UM_BMPBUTTON_LEAVE, static_cast<WPARAM>(m_id), 0);
    }
    // Leaving always returns to normal, even in mid-press. m_buttonDown stays set, so moving back
    // in with the button still held shows pressed again.
    SetDrawState(kNormal);
    QAbstractButton::leaveEvent(e);
}

}  // namespace launcher
