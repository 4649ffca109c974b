#pragma once
// CBmpButton: the launcher's skinned push button. It shows one of four skin
// pictures (normal, pressed, hover, fourth) as the pointer rests on it or
// presses it, shows a hand cursor, and posts enter and leave notices to a
// notify window (launcher_messages.h). Clicks reach the owner as clicked().
// It never takes the keyboard focus, so no key presses it.

#include <QAbstractButton>

#include <array>

#include "platform/wintypes.h"

class QImage;

namespace launcher {

class CBmpButton : public QAbstractButton {
public:
    enum DrawState { kNormal = 0, kPressed = 1, kHover = 2, kFourth = 3 };

    CBmpButton(int id, QWidget* parent);

    // Borrowed pictures; a missing pressed, hover or fourth is the normal one.
    // Returns whether a normal picture is set.
    bool SetBitmaps(const QImage* normal, const QImage* pressed, const QImage* hover,
                    const QImage* fourth);

    int id() const { return m_id; }
    HWND notifyWnd = kNoWindow;
    bool useNoCursor = false;
    bool active = true;  // false: the mouse only moves the cursor

    DrawState drawState() const { return m_drawState; }
    bool hovering() const { return m_hovering; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void ShowCursor();
    void SetDrawState(DrawState state);

    int m_id;
    std::array<const QImage*, 4> m_pictures{};
    DrawState m_drawState = kNormal;
    bool m_buttonDown = false;
    bool m_hovering = false;
};

}  // namespace launcher
