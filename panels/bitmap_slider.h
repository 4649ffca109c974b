#pragma once
// CBitmapSlider: a horizontal slider drawn from pictures — a track (with an
// optional "active" track for the part left of the thumb) and a thumb drawn
// with its top-left pixel's colour left out. It keeps a position in a range,
// follows drags and keys, and posts UM_SLIDER_MOVING (while dragging, when
// the thumb would move) and UM_SLIDER_MOVED (at every release and after
// every handled key) to the window it notifies, wParam its control id,
// lParam the position.
//
// The geometry is SliderGeometry, a plain value tested by tables.
//
// Window thread only.

#include <QImage>
#include <optional>

#include "platform/window.h"

struct SliderGeometry {
    int rangeMin = 0;
    int rangeMax = 100;
    int width = 0;
    int thumbWidth = 0;
    int marginLeft = 0;
    int marginRight = 0;

    int Span() const { return width - marginRight - thumbWidth - marginLeft; }
    // x of the thumb centre at position v.
    int PixelOf(int v) const;
    // Position under the thumb centre x (not clamped).
    int ValueOf(int x) const;
    // A wanted thumb centre pinned to the ends of the track.
    int PinCentre(int x) const;
    int Clamp(int v) const;
};

// The position a key takes the slider to; nullopt for keys it does not take.
std::optional<int> SliderKeyTarget(WPARAM vk, int pos, int pageSize, int rangeMin, int rangeMax);

class CBitmapSlider : public Window {
public:
    CBitmapSlider(int controlId, HWND notify, QWidget* parent = nullptr);

    // Track pictures; `active` may be null. Resizes the control to the picture.
    void SetChannel(const QImage& normal, const QImage* active = nullptr);
    // Thumb pictures; `active` (shown while dragging) may be null.
    void SetThumb(const QImage& normal, const QImage* active = nullptr);
    void SetRange(int rangeMin, int rangeMax) {
        m_geometry.rangeMin = rangeMin;
        m_geometry.rangeMax = rangeMax;
    }
    void SetPageSize(int pageSize) { m_pageSize = pageSize; }
    void EnableFocusRect(bool on) { m_focusRectEnabled = on; }

    void SetPos(int v);
    int GetPos() const { return m_pos; }
    const SliderGeometry& Geometry() const { return m_geometry; }
    bool Dragging() const { return m_dragging; }

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void MoveTo(int x);
    void Paint(QPainter& p);
    void Notify(UINT msg);

    const int m_id;
    const HWND m_notify;
    SliderGeometry m_geometry;
    int m_pos = 0;
    int m_pageSize = 20;
    int m_marginTop = 0;
    int m_grabOffset = 0;
    bool m_dragging = false;
    bool m_hasFocus = false;
    bool m_focusRectEnabled = true;
    QImage m_channel, m_channelActive;
    QImage m_thumb, m_thumbActive;  // key-coloured pixels made transparent
};
