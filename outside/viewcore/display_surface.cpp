#include "outside/viewcore/display_surface.h"

extern "C" {
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>

#include "outside/viewcore/picture_fit.h"
#include "outside/viewcore/screen_layout.h"
#include "platform/codepage.h"
#include "platform/lent_pictures.h"
#include "platform/messages.h"
#include "platform/stage_costs.h"
#include "platform/window.h"

namespace viewcore {

namespace {

// Private messages of the surface window.
constexpr UINT kMsgNewPicture = WM_USER + 0x300;  // take the back picture, repaint
constexpr UINT kMsgRepaint = WM_USER + 0x301;     // text or flags changed

constexpr int kLabelPadding = 2;    // around the text inside its box
constexpr int kClockInset = 4;      // clock box from the surface's corner
constexpr int kMinFontPixels = 10;  // legible on small surfaces
constexpr int kMaxFontPixels = 20;
constexpr int kFontDivisor = 24;       // text height: shown picture height / this
const QColor kLabelBox(0, 0, 0, 160);  // translucent: readable on any picture
const QColor kLabelText(Qt::white);
const QColor kLaggingClock(255, 176, 0);  // amber: the time shown is not live

// Scaler flags of the conversion. At the same size they only choose the
// chroma filter, and bilinear keeps libswscale's SIMD routines. Enlarged,
// the fast bilinear filter costs about half what bilinear does, with no
// difference to see at the small factors a surface asks for (a picture
// without its margins grown back by a percent or two); reduced, bilinear
// filters over the source pixels it skips, and is faster besides.
int ScalerFlags(int fromWidth, int fromHeight, int toWidth, int toHeight) {
    const bool enlarged = toWidth >= fromWidth && toHeight >= fromHeight &&
                          (toWidth > fromWidth || toHeight > fromHeight);
    return enlarged ? SWS_FAST_BILINEAR : SWS_BILINEAR;
}
// Those routines work in blocks of 16 pixels and may write up to a block past
// a row's end: rows are padded to whole blocks, with slack behind the last.
constexpr int kRowBlockPixels = 16;
constexpr std::size_t kSlackBytes = 256;

// Layout values come as unsigned words; anything beyond the channel range
// simply places no cell.
int LayoutValue(std::uint32_t v) {
    return static_cast<int>(std::min<std::uint32_t>(v, 1u << 16));
}

// The part of the picture shown: margins cut off, unless they leave nothing.
QRect CropOf(int width, int height, const Margins& m) {
    const auto w = static_cast<std::uint64_t>(width);
    const auto h = static_cast<std::uint64_t>(height);
    if (std::uint64_t{m.left} + m.right >= w || std::uint64_t{m.top} + m.bottom >= h) {
        return QRect(0, 0, width, height);
    }
    return QRect(static_cast<int>(m.left), static_cast<int>(m.top),
                 width - static_cast<int>(m.left + m.right),
                 height - static_cast<int>(m.top + m.bottom));
}

QRect Fitted(const QSize& surface, const QSize& picture) {
    const FitRect r =
        FitPicture(surface.width(), surface.height(), picture.width(), picture.height());
    return QRect(r.x, r.y, r.width, r.height);
}

// The whole pixels inside a mapped cell, so that a label never touches the
// neighbouring cell.
QRect InnerPixels(const QRectF& r) {
    return QRect(
        QPoint(static_cast<int>(std::ceil(r.left())), static_cast<int>(std::ceil(r.top()))),
        QPoint(static_cast<int>(std::floor(r.right())) - 1,
               static_cast<int>(std::floor(r.bottom())) - 1));
}

}  // namespace

void AvFree::operator()(std::uint8_t* p) const {
    av_free(p);
}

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
                if (m_surface->AdoptNewPicture()) {
                    update(m_surface->ChangedArea(rect()));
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
    }
    m_frontShown = false;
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
    }
    m_frontShown = false;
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
    // Bars that stay where they were need no paint.
    const QRect shown = ShownRect(m_pictures[m_front], area);
    return shown == m_painted ? shown : area;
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
    const bool taken = TakePicture(width, height, bgr, isLent ? &lent : nullptr);
    if (isLent) {
        lent_pictures::Return(lent);
    }
    return taken;
}

bool Surface::TakePicture(std::uint32_t width, std::uint32_t height, const std::uint8_t* bgr,
                          const lent_pictures::Picture* lent) {
    if (bgr == nullptr || width == 0 || height == 0 ||
        std::uint64_t{width} * height * 3 > kMaxPictureBytes) {
        return false;
    }
    if (lent != nullptr && (static_cast<std::uint32_t>(lent->width) != width ||
                            static_cast<std::uint32_t>(lent->height) != height)) {
        return false;  // not what the caller says the buffer holds
    }
    std::lock_guard<std::mutex> converting(m_convertLock);
    Picture* back = nullptr;
    FrameInfo info;
    QSize surface;
    unsigned generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_window == kNoWindow) {
            return false;
        }
        // Withdrawn while it is written; the window keeps showing the front.
        m_backFresh = false;
        back = &m_pictures[m_front ^ 1];
        info = m_pending;
        surface = m_surfaceSize;
        generation = m_generation;
    }
    m_accepted.fetch_add(1, std::memory_order_relaxed);
    const Source source =
        lent != nullptr ? PlanarSource(*lent, width, height) : BgrSource(bgr, width, height);
    if (!ConvertInto(*back, source, info.margins, surface)) {
        return true;  // nothing to show on an empty surface
    }
    HWND target = kNoWindow;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (generation != m_generation) {
            return true;  // cleared or replaced meanwhile
        }
        back->info = info;
        m_backFresh = true;
        target = m_window;
    }
    if (!m_dirty.exchange(true) && !PostMessage(target, kMsgNewPicture, 0, 0)) {
        m_dirty.store(false);  // the window went away meanwhile
    }
    return true;
}

// Room for a picture of this size in p's buffer, grown only for a larger
// one; rows padded to whole scaler blocks.
static bool Reserve(Picture& p, const QSize& size) {
    const int stride = (size.width() + kRowBlockPixels - 1) / kRowBlockPixels * kRowBlockPixels * 4;
    const std::size_t bytes = std::size_t(stride) * size.height() + kSlackBytes;
    if (bytes > p.capacity) {
        p.image = QImage();
        p.pixels.reset(static_cast<std::uint8_t*>(av_malloc(bytes)));
        p.capacity = p.pixels ? bytes : 0;
        if (!p.pixels) {
            return false;
        }
    }
    if (p.image.constBits() != p.pixels.get() || p.image.size() != size) {
        // Opaque 32-bit (the converter writes alpha 255): Qt copies it to
        // the screen as it is, with no blending.
        p.image = QImage(p.pixels.get(), size.width(), size.height(), stride, QImage::Format_RGB32);
    }
    return true;
}

Surface::Source Surface::BgrSource(const std::uint8_t* bgr, std::uint32_t width,
                                   std::uint32_t height) {
    Source s;
    s.planes[0] = bgr;
    s.strides[0] = static_cast<int>(width) * 3;
    s.width = static_cast<int>(width);
    s.height = static_cast<int>(height);
    s.format = AV_PIX_FMT_BGR24;
    return s;
}

Surface::Source Surface::PlanarSource(const lent_pictures::Picture& lent, std::uint32_t width,
                                      std::uint32_t height) {
    Source s;
    for (int i = 0; i < 3; ++i) {
        s.planes[i] = lent.planes[i];
        s.strides[i] = lent.strides[i];
    }
    s.planeCount = 3;
    s.width = static_cast<int>(width);
    s.height = static_cast<int>(height);
    s.chromaShiftX = lent.chromaShiftX;
    s.chromaShiftY = lent.chromaShiftY;
    s.format = lent.format;
    return s;
}

// One conversion of the picture, margins cut off, to the pixel format Qt
// paints as it is. A decoder's planar picture is converted at the size it is
// shown, scaling included (libswscale's planar paths cost about what a plain
// conversion does, where Qt's smooth scaling at paint time costs several
// times more, spread over its thread pool). A BGR picture is converted at its
// own size and scaled by the paint: libswscale's packed-RGB scaling paths
// cost more than Qt's.
bool Surface::ConvertInto(Picture& back, const Source& source, const Margins& margins,
                          const QSize& surface) {
    const int w = source.width;
    const int h = source.height;
    QRect crop = CropOf(w, h, margins);
    if (!sws_isSupportedInput(static_cast<AVPixelFormat>(source.format))) {
        return false;
    }
    const bool planar = source.planeCount == 3;
    if (planar) {
        // Chroma is cut at whole samples: the crop starts on an even pixel.
        crop.setLeft(crop.left() >> source.chromaShiftX << source.chromaShiftX);
        crop.setTop(crop.top() >> source.chromaShiftY << source.chromaShiftY);
    }
    QRect shown = Fitted(surface, crop.size());
    if (planar) {
        // libswscale scales to an odd width by a path that costs twice as
        // much (1.3 against 0.6 ms for 708 x 474 to 717 x 480): a pixel of
        // bar instead, the picture still centred.
        const QSize even(shown.width() & ~1, shown.height() & ~1);
        shown = QRect(
            QPoint((surface.width() - even.width()) / 2, (surface.height() - even.height()) / 2),
            even);
    }
    const QSize target = planar ? shown.size() : crop.size();
    if (shown.isEmpty() || !Reserve(back, target)) {
        return false;
    }
    // Made again only when a size or the format changes: for this conversion
    // sws_getCachedContext does not recognise its own context and builds a new
    // one for every picture (29 allocations each).
    const ConverterKey key{crop.size(), source.format, target};
    if (m_converter == nullptr || !(m_converterKey == key)) {
        sws_freeContext(m_converter);
        m_converter = sws_getContext(
            crop.width(), crop.height(), static_cast<AVPixelFormat>(source.format), target.width(),
            target.height(), AV_PIX_FMT_BGRA,
            ScalerFlags(crop.width(), crop.height(), target.width(), target.height()), nullptr,
            nullptr, nullptr);
        m_converterKey = m_converter != nullptr ? key : ConverterKey{};
        if (m_converter == nullptr) {
            return false;
        }
    }
    const std::uint8_t* src[4] = {nullptr, nullptr, nullptr, nullptr};
    int srcStride[4] = {0, 0, 0, 0};
    for (int i = 0; i < source.planeCount; ++i) {
        // Plane 0 is luma (or the packed BGR pixels); the others are chroma.
        const int shiftX = i == 0 ? 0 : source.chromaShiftX;
        const int shiftY = i == 0 ? 0 : source.chromaShiftY;
        const int bytesPerSample = planar ? 1 : 3;
        src[i] = source.planes[i] + std::ptrdiff_t(crop.top() >> shiftY) * source.strides[i] +
                 std::ptrdiff_t(crop.left() >> shiftX) * bytesPerSample;
        srcStride[i] = source.strides[i];
    }
    std::uint8_t* const dst[4] = {back.pixels.get(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {static_cast<int>(back.image.bytesPerLine()), 0, 0, 0};
    {
        const stage_costs::StageScope converting(stage_costs::Stage::kConvert);
        sws_scale(m_converter, src, srcStride, 0, crop.height(), dst, dstStride);
    }
    back.shown = shown;
    back.surface = surface;
    back.source = QSize(w, h);
    back.crop = crop;
    return true;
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

// --- painting (window thread) ---------------------------------------------------

void Surface::RefreshTitles() {
    if (m_titlesVersion.load() == m_titlesSeen) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    for (int i = 0; i < kChannels; ++i) {
        m_titleText[i] = QString::fromStdU16String(m_titles[i]);
    }
    m_titlesSeen = m_titlesVersion.load();
}

// Where the picture goes in the window now: where it was fitted, or fitted
// afresh when the window changed size since (until the next picture).
QRect Surface::ShownRect(const Picture& picture, const QRect& area) const {
    if (picture.surface == area.size()) {
        return picture.shown.translated(area.topLeft());
    }
    return Fitted(area.size(), picture.crop.size()).translated(area.topLeft());
}

void Surface::Paint(QPainter& painter, const QRect& area) {
    if (!m_frontShown || area.isEmpty()) {
        painter.fillRect(area, Qt::black);
        m_painted = QRect();
        m_labelPixels = FontPixelsFor(area);
        DrawNotice(painter, area);
        return;
    }
    const Picture& picture = m_pictures[m_front];
    const QRect shown = ShownRect(picture, area);
    // The bars beside or above and below the picture.
    const QRegion bars = QRegion(area) - QRegion(shown);
    for (const QRect& bar : bars) {
        painter.fillRect(bar, Qt::black);
    }
    {
        const stage_costs::StageScope scaling(stage_costs::Stage::kScale);
        if (shown.size() == picture.image.size()) {
            painter.drawImage(shown.topLeft(), picture.image);
        } else {
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawImage(shown, picture.image);
        }
    }
    m_painted = shown;
    m_labelPixels = FontPixelsFor(shown);  // text follows the picture's size

    const std::uint32_t flags = m_osdFlags.load();
    if ((flags & kOsdTitles) != 0) {
        DrawTitles(painter, shown, picture);
    }
    if ((flags & kOsdTime) != 0 && picture.info.clock.set) {
        DrawClock(painter, shown, picture.info.clock);
    }
    DrawNotice(painter, shown);
}

int Surface::FontPixelsFor(const QRect& shown) const {
    return std::clamp(shown.height() / kFontDivisor, kMinFontPixels, kMaxFontPixels);
}

void Surface::DrawNotice(QPainter& painter, const QRect& within) {
    if (m_noticeVersion.load() != m_noticeSeen) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_noticeText = QString::fromStdU16String(m_notice);
        m_noticeSeen = m_noticeVersion.load();
    }
    if (m_noticeText.isEmpty()) {
        return;
    }
    DrawLabel(painter, within, m_noticeLabel, m_noticeText, kLabelText, Place::kCentre);
}

void Surface::DrawTitles(QPainter& painter, const QRect& shown, const Picture& picture) {
    const stage_costs::StageScope texting(stage_costs::Stage::kText);
    RefreshTitles();
    const Layout& layout = picture.info.layout;
    const int w = picture.source.width();
    const int h = picture.source.height();
    const screen_layout::Cells cells =
        layout.pip ? screen_layout::PictureInPicture(LayoutValue(layout.first),
                                                     LayoutValue(layout.second), kChannels, w, h)
                   : screen_layout::Division(LayoutValue(layout.first), LayoutValue(layout.second),
                                             kChannels, w, h);
    // Cells are in picture pixels; map them through the crop and the scale.
    const QRect& crop = picture.crop;
    const double sx = static_cast<double>(shown.width()) / crop.width();
    const double sy = static_cast<double>(shown.height()) / crop.height();
    for (int i = 0; i < cells.count; ++i) {
        const screen_layout::Cell& c = cells.cell[i];
        const QString& title = m_titleText[c.channel];
        if (title.isEmpty()) {
            continue;
        }
        const QRectF mapped(shown.left() + (c.x - crop.left()) * sx,
                            shown.top() + (c.y - crop.top()) * sy, c.width * sx, c.height * sy);
        const QRect visible = InnerPixels(mapped) & shown;
        if (!visible.isEmpty()) {
            DrawLabel(painter, visible, m_titleLabels[c.channel], title, kLabelText,
                      Place::kTopLeft);
        }
    }
}

void Surface::DrawClock(QPainter& painter, const QRect& shown, const Clock& clock) {
    const stage_costs::StageScope texting(stage_costs::Stage::kText);
    const std::uint32_t lag = m_clockLag.load();
    if (clock != m_clockTextOf || lag != m_clockLagOf || m_clockText.isEmpty()) {
        m_clockText = QString::asprintf("%04u-%02u-%02u %02u:%02u:%02u", clock.year, clock.month,
                                        clock.day, clock.hour, clock.minute, clock.second);
        if (lag > 0) {
            m_clockText += QString::asprintf(" -%u s", lag);
        }
        m_clockTextOf = clock;
        m_clockLagOf = lag;
    }
    DrawLabel(painter, shown.adjusted(kClockInset, kClockInset, -kClockInset, -kClockInset),
              m_clockLabel, m_clockText, lag > 0 ? kLaggingClock : kLabelText, Place::kBottomRight);
}

// A box of translucent black with the text in its colour, placed in bounds
// and never spilling out of them. The box is drawn into the label's
// own image only when text, colour or size change; otherwise it is blitted.
void Surface::DrawLabel(QPainter& painter, const QRect& bounds, Label& label, const QString& text,
                        const QColor& colour, Place place) {
    const int pixels = m_labelPixels;
    if (label.text != text || label.colour != colour || label.fontPixels != pixels ||
        label.image.isNull()) {
        m_font.setPixelSize(pixels);
        const QFontMetrics metrics(m_font);
        const QSize size(metrics.horizontalAdvance(text) + 2 * kLabelPadding,
                         metrics.height() + 2 * kLabelPadding);
        label.image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        label.image.fill(kLabelBox);
        QPainter p(&label.image);
        p.setFont(m_font);
        p.setPen(colour);
        p.drawText(label.image.rect().adjusted(kLabelPadding, kLabelPadding, -kLabelPadding,
                                               -kLabelPadding),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        label.text = text;
        label.colour = colour;
        label.fontPixels = pixels;
    }
    QRect box(QPoint(0, 0), label.image.size());
    switch (place) {
        case Place::kTopLeft:
            box.moveTopLeft(bounds.topLeft());
            break;
        case Place::kBottomRight:
            box.moveBottomRight(bounds.bottomRight());
            break;
        case Place::kCentre:
            box.moveCenter(bounds.center());
            break;
    }
    const QRect visible = box & bounds;
    if (visible.isEmpty()) {
        return;
    }
    // A long title stops at its cell.
    painter.drawImage(visible.topLeft(), label.image, visible.translated(-box.topLeft()));
}

}  // namespace viewcore
