#include "outside/viewcore/display_surface.h"

#include <QPixmap>
#include <algorithm>
#include <climits>

#include "platform/codepage.h"
#include "platform/lent_pictures.h"
#include "platform/messages.h"
#include "platform/stage_costs.h"
#include "platform/window.h"

// The surface's window, and how pictures and the values drawn over them pass
// from other threads to it. The conversion of pictures is in
// surface_conversion.cpp, the paint in surface_paint.cpp, the texts in
// surface_texts.cpp.

namespace viewcore {

namespace {

// Private messages of the surface window.
constexpr UINT kMsgNewPicture = WM_USER + 0x300;  // take the back picture, repaint
constexpr UINT kMsgRepaint = WM_USER + 0x301;     // text or flags changed

}  // namespace

// The surface's widget: a window of our message layer, so that the worker
// can reach it by handle (posts to a destroyed window are dropped).
class SurfaceWindow : public Window {
public:
    SurfaceWindow(QWidget* parent, Surface* surface) : Window(parent), m_surface(surface) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    ~SurfaceWindow() override { m_surface->Detach(this); }

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        switch (msg) {
            case kMsgNewPicture:
                // Painted at once: a picture arrives by its own message, so
                // there is nothing to gather, and a posted update would cost
                // the window thread another pass of its event loop.
                if (m_surface->AdoptNewPicture()) {
                    repaint(m_surface->ChangedArea(rect()));
                }
                return 0;
            case WM_SIZE:
                m_surface->SurfaceResized(size());
                update();
                return 0;
            case kMsgRepaint:
                update();
                return 0;
            case WM_ERASEBKGND:
                return 1;  // the paint covers everything
            case WM_PAINT:
                if (PaintPainter() != nullptr) {
                    const stage_costs::StageScope painting(stage_costs::Stage::kPaint);
                    m_surface->Paint(*PaintPainter(), rect());
                }
                return 0;
            case WM_DESTROY:
                m_surface->Detach(this);
                return 0;
            default:
                return Window::WindowProc(msg, wParam, lParam);
        }
    }

private:
    Surface* m_surface;
};

Surface& Surface::Instance() {
    // Never destroyed: worker threads may still call in while the process ends.
    static Surface* surface = new Surface;
    return *surface;
}

// --- window thread -----------------------------------------------------------

HWND Surface::Create(HWND parent, const DisplayRect* rect) {
    QWidget* parentWidget = WidgetFromHandle(parent);
    if (parentWidget == nullptr) {
        return kNoWindow;
    }
    Destroy();
    QRect geometry = parentWidget->rect();
    if (rect != nullptr) {
        // Sides in 64 bits, kept so that left + width still fits an int: a
        // rectangle from a damaged skin must not overflow.
        const auto side = [](std::int32_t from, std::int32_t to) {
            const std::int64_t room = std::int64_t{INT_MAX} - std::max(from, 0);
            return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{to} - from, 0, room));
        };
        geometry = QRect(rect->left, rect->top, side(rect->left, rect->right),
                         side(rect->top, rect->bottom));
    }
    auto* widget = new SurfaceWindow(parentWidget, this);
    widget->setGeometry(geometry);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_widget = widget;
        m_window = widget->hwnd();
        m_surfaceSize = geometry.size();
        m_backFresh = false;
        ++m_generation;
        m_dirty.store(false);
    }
    m_frontShown = false;
    widget->show();
    return widget->hwnd();
}

void Surface::Destroy() {
    SurfaceWindow* widget = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        widget = m_widget;
        m_widget = nullptr;
        m_window = kNoWindow;
        m_backFresh = false;
        ++m_generation;
        m_dirty.store(false);  // its message, if any, is dropped with the window
    }
    m_frontShown = false;
    GiveBackHeld();
    if (widget != nullptr) {
        widget->DestroyWindow();
    }
}

void Surface::Detach(SurfaceWindow* window) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_widget != window) {
            return;
        }
        m_widget = nullptr;
        m_window = kNoWindow;
        m_backFresh = false;
        ++m_generation;
        m_dirty.store(false);
    }
    m_frontShown = false;
    GiveBackHeld();
}

void Surface::Clear() {
    SurfaceWindow* widget = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_backFresh = false;  // a picture still on its way must not bring it back
        ++m_generation;
        widget = m_widget;
    }
    m_frontShown = false;
    GiveBackHeld();
    if (widget != nullptr) {
        widget->update();
    }
}

QImage Surface::Render() {
    SurfaceWindow* widget = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        widget = m_widget;
    }
    return widget != nullptr ? widget->grab().toImage() : QImage();
}

bool Surface::AdoptNewPicture() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Cleared before the swap: a picture given from now on asks again.
        m_dirty.store(false);
        if (!m_backFresh) {
            return false;
        }
        m_front ^= 1;
        m_backFresh = false;
    }
    m_frontShown = true;
    return true;
}

void Surface::SurfaceResized(const QSize& size) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_surfaceSize = size;
}

QRect Surface::ChangedArea(const QRect& area) const {
    // Bars that stay where they were need no paint, but for the strip beside
    // the picture that a conversion straight into the backing store may write.
    const Picture& picture = m_pictures[m_front];
    const QRect shown = ShownRect(picture, area);
    if (shown != m_painted) {
        return area;
    }
    const int overhang = m_paintConverter.overhang.value_or(0);
    return picture.holdsLent && overhang > 0 ? Written(shown, overhang) & area : shown;
}

// --- worker thread -----------------------------------------------------------

void Surface::SetPendingLayout(const Layout& layout) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_pending.layout = layout;
}

void Surface::SetPendingMargins(const Margins& margins) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_pending.margins = margins;
}

void Surface::SetPendingClock(const Clock& clock) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_pending.clock = clock;
}

bool Surface::TakePicture(std::uint32_t width, std::uint32_t height, const std::uint8_t* bgr) {
    // A picture the decoder lent for this buffer is the buffer's content.
    lent_pictures::Picture lent;
    const bool isLent = lent_pictures::Take(bgr, &lent);
    return TakePicture(width, height, bgr, isLent ? &lent : nullptr);
}

bool Surface::TakePicture(std::uint32_t width, std::uint32_t height, const std::uint8_t* bgr,
                          const lent_pictures::Picture* lent) {
    const auto refuse = [lent] {
        if (lent != nullptr) {
            lent_pictures::Return(*lent);
        }
        return false;
    };
    if (bgr == nullptr || width == 0 || height == 0 ||
        std::uint64_t{width} * height * 3 > kMaxPictureBytes) {
        return refuse();
    }
    if (lent != nullptr && (static_cast<std::uint32_t>(lent->width) != width ||
                            static_cast<std::uint32_t>(lent->height) != height)) {
        return refuse();  // not what the caller says the buffer holds
    }
    std::lock_guard<std::mutex> converting(m_convertLock);
    Picture* back = nullptr;
    FrameInfo info;
    QSize surface;
    unsigned generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_window == kNoWindow) {
            return refuse();
        }
        // Withdrawn while it is written; the window keeps showing the front.
        m_backFresh = false;
        back = &m_pictures[m_front ^ 1];
        info = m_pending;
        surface = m_surfaceSize;
        generation = m_generation;
    }
    const int number = m_accepted.fetch_add(1, std::memory_order_relaxed) + 1;
    GiveBack(*back);
    if (lent != nullptr) {
        // Held as it is: converted only if it is painted.
        const Source source = PlanarSource(*lent, width, height);
        back->lent = *lent;
        back->holdsLent = true;
        back->converted = QSize();
        back->crop = CropOf(source.width, source.height, info.margins, source.chromaShiftX,
                            source.chromaShiftY);
        back->shown = ShownIn(surface, back->crop.size(), true);
        back->surface = surface;
        back->source = QSize(source.width, source.height);
        if (back->shown.isEmpty()) {
            return true;  // nothing to show on an empty surface
        }
    } else if (!ConvertInto(*back, BgrSource(bgr, width, height), info.margins, surface)) {
        return true;
    }
    HWND target = kNoWindow;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (generation != m_generation) {
            return true;  // cleared or replaced meanwhile
        }
        back->info = info;
        back->number = number;
        m_backFresh = true;
        target = m_window;
    }
    if (!m_dirty.exchange(true) && !PostMessage(target, kMsgNewPicture, 0, 0)) {
        m_dirty.store(false);  // the window went away meanwhile
    }
    return true;
}

void Surface::GiveBack(Picture& picture) {
    if (picture.holdsLent) {
        lent_pictures::Return(picture.lent);
        picture.lent = {};
        picture.holdsLent = false;
    }
}

void Surface::GiveBackHeld() {
    std::lock_guard<std::mutex> converting(m_convertLock);
    GiveBack(m_pictures[0]);
    GiveBack(m_pictures[1]);
}

// --- any thread ----------------------------------------------------------------

void Surface::PostToWindow(UINT msg) {
    HWND target = kNoWindow;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        target = m_window;
    }
    if (target != kNoWindow) {
        PostMessage(target, msg, 0, 0);
    }
}

void Surface::SetOsdFlags(std::uint32_t flags) {
    m_osdFlags.store(flags);
    PostToWindow(kMsgRepaint);
}

void Surface::SetTitle(std::uint32_t channel, const std::uint8_t* text) {
    if (channel >= static_cast<std::uint32_t>(kChannels)) {
        return;
    }
    std::u16string title = text != nullptr
                               ? AnsiToWide(reinterpret_cast<const char*>(text), kTitleBytes)
                               : std::u16string();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_titles[channel] == title) {
            return;
        }
        m_titles[channel] = std::move(title);
        m_titlesVersion.fetch_add(1);
    }
    PostToWindow(kMsgRepaint);
}

void Surface::SetNotice(std::u16string text) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_notice == text) {
            return;
        }
        m_notice = std::move(text);
        m_noticeVersion.fetch_add(1);
    }
    PostToWindow(kMsgRepaint);
}

void Surface::SetClockLag(std::uint32_t seconds) {
    if (m_clockLag.exchange(seconds) != seconds) {
        PostToWindow(kMsgRepaint);
    }
}

}  // namespace viewcore
