/*
 * Implements a horizontal slider drawn from pictures: SliderGeometry maps between positions and
 * thumb-centre pixels, and CBitmapSlider keeps the position, turns mouse and key messages into new
 * positions through that geometry, paints track and thumb, and posts messages to its notify
 * window. A drag starts at WM_LBUTTONDOWN, which records a grab offset that each WM_MOUSEMOVE then
 * uses through MoveTo, and ends at WM_LBUTTONUP. The geometry's width comes from the track picture
 * once SetChannel runs, and thumbWidth from SetThumb.
 */
#include "panels/bitmap_slider.h"

#include <QPainter>
#include <QStyleOptionFocusRect>
#include <cmath>
#include <cstdlib>

#include "protocol/client_messages.h"

// Linear map of v onto Span, truncated, then shifted by the left margin and half a thumb to give
// the thumb centre. Example: range 0..100, width 220, thumb 20, margins 0: Span is 200, so v = 50
// gives 100 + 10 = 110.
int SliderGeometry::PixelOf(int v) const {
    const double offset =
        static_cast<double>(Span()) * (v - rangeMin) / static_cast<double>(rangeMax - rangeMin);
    return marginLeft + static_cast<int>(std::trunc(offset)) + thumbWidth / 2;
}

// Inverse of PixelOf, also truncated: x = 110 in that example gives 50. Truncation can lose one:
// with range 0..3 and Span 200, PixelOf(1) is 76 but ValueOf(76) is 0.
int SliderGeometry::ValueOf(int x) const {
    const double v = rangeMin + static_cast<double>(x - thumbWidth / 2 - marginLeft) /
                                    static_cast<double>(Span()) * (rangeMax - rangeMin);
    return static_cast<int>(std::trunc(v));
}

// The lower bound is the centre at rangeMin; the upper equals the centre at rangeMax when
// thumbWidth is even.
int SliderGeometry::PinCentre(int x) const {
    if (x < marginLeft + thumbWidth / 2) {
        x = marginLeft + thumbWidth / 2;
    }
    if (x > width - marginRight - thumbWidth / 2) {
        x = width - marginRight - thumbWidth / 2;
    }
    return x;
}

int SliderGeometry::Clamp(int v) const {
    if (v > rangeMax) {
        v = rangeMax;
    }
    return v < rangeMin ? rangeMin : v;
}

// Targets are not clamped here; SetPos clamps them. Page Up adds pageSize and Page Down subtracts
// it.
std::optional<int> SliderKeyTarget(WPARAM vk, int pos, int pageSize, int rangeMin, int rangeMax) {
    switch (vk) {
        case VK_PRIOR:
            return pos + pageSize;
        case VK_NEXT:
            return pos - pageSize;
        case VK_END:
            return rangeMax;
        case VK_HOME:
            return rangeMin;
        case VK_UP:
        case VK_RIGHT:
            return pos + 1;
        case VK_LEFT:
        case VK_DOWN:
            return pos - 1;
        default:
            return std::nullopt;
    }
}

namespace {

// The thumb with every pixel of its top-left pixel's colour left out.
QImage KeyedThumb(const QImage& picture) {
    // ARGB32 makes every pixel one QRgb, so each is compared whole with the top-left one, alpha
    // included, and matches become 0, fully transparent.
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    if (out.isNull()) {
        return out;
    }
    const QRgb key = out.pixel(0, 0);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            if (line[x] == key) {
                line[x] = 0;
            }
        }
    }
    return out;
}

}  // namespace

CBitmapSlider::CBitmapSlider(int controlId, HWND notify, QWidget* parent)
    : Window(parent), m_id(controlId), m_notify(notify) {
    SetControlId(this, controlId);
    setFocusPolicy(Qt::ClickFocus);
    m_geometry.width = width();
}

void CBitmapSlider::SetChannel(const QImage& normal, const QImage* active) {
    m_channel = normal;
    m_channelActive = active != nullptr ? *active : QImage();
    m_geometry.width = normal.width();
    resize(normal.width(), normal.height());
}

void CBitmapSlider::SetThumb(const QImage& normal, const QImage* active) {
    m_thumb = KeyedThumb(normal);
    m_thumbActive = active != nullptr ? KeyedThumb(*active) : QImage();
    m_geometry.thumbWidth = normal.width();
    if (m_channel.isNull()) {
        m_geometry.width = width();
    }
}

void CBitmapSlider::SetPos(int v) {
    m_pos = m_geometry.Clamp(v);
    update();
}

void CBitmapSlider::Notify(UINT msg) {
    PostMessage(m_notify, msg, static_cast<WPARAM>(m_id), m_pos);
}

// The grab offset keeps the grabbed point under the cursor. Position and UM_SLIDER_MOVING change
// only when the pinned centre differs from the current thumb centre, so moves within one pixel
// post nothing.
void CBitmapSlider::MoveTo(int x) {
    const int t = m_geometry.PinCentre(x - m_grabOffset);
    if (t != m_geometry.PixelOf(m_pos)) {
        m_pos = m_geometry.Clamp(m_geometry.ValueOf(t));
        update();
        Notify(UM_SLIDER_MOVING);
    }
}

LRESULT CBitmapSlider::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_LBUTTONDOWN: {
            grabMouse();
            setFocus(Qt::MouseFocusReason);
            m_dragging = true;
            const int x = XFromLParam(lParam);
            // A press within half a thumb width keeps its offset so the thumb does not jump;
            // farther away the centre jumps to the cursor. Example: thumb 20 at centre 110: a
            // press at 115 keeps offset 5 and nothing moves; a press at 150 moves the centre to
            // 150.
            const int d = x - m_geometry.PixelOf(m_pos);
            m_grabOffset = std::abs(d) > m_geometry.thumbWidth / 2 ? 0 : d;
            MoveTo(x);
            update();
            return 0;
        }
        case WM_MOUSEMOVE:
            if (m_dragging) {
                MoveTo(XFromLParam(lParam));
            }
            return 0;
        // UM_SLIDER_MOVED is posted on every button-up, dragged or not.
        case WM_LBUTTONUP:
            if (m_dragging) {
                releaseMouse();
            }
            m_dragging = false;
            update();
            Notify(UM_SLIDER_MOVED);
            return 0;
        case WM_KEYDOWN: {
            const std::optional<int> target = SliderKeyTarget(
                wParam, m_pos, m_pageSize, m_geometry.rangeMin, m_geometry.rangeMax);
            // Posted even when clamping leaves the position unchanged, as with Home at rangeMin.
            if (target) {
                SetPos(*target);
                Notify(UM_SLIDER_MOVED);
            }
            return 0;
        }
        case WM_PAINT:
            if (QPainter* p = PaintPainter()) {
                Paint(*p);
            }
            return 0;
        default:
            return Window::WindowProc(msg, wParam, lParam);
    }
}

void CBitmapSlider::Paint(QPainter& p) {
    // Drawn off screen first, then copied whole, so the thumb never flickers.
    QImage buffer(size(), QImage::Format_ARGB32_Premultiplied);
    buffer.fill(palette().color(backgroundRole()));
    QPainter b(&buffer);
    const int c = m_geometry.PixelOf(m_pos);
    if (!m_channel.isNull()) {
        b.drawImage(0, 0, m_channel);
        if (!m_channelActive.isNull()) {
            // The active track is cropped at the thumb centre, so only the part left of the thumb
            // shows it.
            b.drawImage(QPoint(0, 0), m_channelActive, QRect(0, 0, c, m_channelActive.height()));
        }
    }
    const QImage& thumb = m_dragging && !m_thumbActive.isNull() ? m_thumbActive : m_thumb;
    if (!thumb.isNull()) {
        b.drawImage(c - m_geometry.thumbWidth / 2, m_marginTop, thumb);
    }
    if (m_focusRectEnabled && m_hasFocus) {
        b.setPen(QPen(Qt::white, 1, Qt::DotLine));
        b.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    b.end();
    p.drawImage(0, 0, buffer);
}

void CBitmapSlider::focusInEvent(QFocusEvent* e) {
    m_hasFocus = true;
    update();
    Window::focusInEvent(e);
}

void CBitmapSlider::focusOutEvent(QFocusEvent* e) {
    m_hasFocus = false;
    update();
    Window::focusOutEvent(e);
}
