#include "outside/viewcore/display_surface.h"

#include <QPainter>
#include <QRegion>
#include <atomic>

#include "platform/stage_costs.h"

// The paint of the surface: the front picture where it is shown, black bars
// around it, and the texts over it (surface_texts.cpp).

namespace viewcore {

namespace {

// Told of each picture the first time it is painted (the benchmark's clock).
std::atomic<void (*)(int)> g_paintedHook{nullptr};

}  // namespace

void Surface::SetPaintedHook(void (*hook)(int number)) {
    g_paintedHook.store(hook);
}

// Where the picture goes in the window now: where it was fitted, or fitted
// afresh when the window changed size since (until the next picture).
QRect Surface::ShownRect(const Picture& picture, const QRect& area) const {
    if (picture.surface == area.size()) {
        return picture.shown.translated(area.topLeft());
    }
    return ShownIn(area.size(), picture.crop.size(), picture.holdsLent).translated(area.topLeft());
}

void Surface::Paint(QPainter& painter, const QRect& area) {
    if (!m_frontShown || area.isEmpty()) {
        painter.fillRect(area, Qt::black);
        m_painted = QRect();
        m_labelPixels = FontPixelsFor(area);
        DrawNotice(painter, area);
        return;
    }
    Picture& picture = m_pictures[m_front];
    const QRect shown = ShownRect(picture, area);
    if (picture.holdsLent) {
        PaintLent(painter, picture, shown, area);
    } else {
        const stage_costs::StageScope scaling(stage_costs::Stage::kScale);
        if (shown.size() == picture.image.size()) {
            painter.drawImage(shown.topLeft(), picture.image);
        } else {
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawImage(shown, picture.image);
        }
    }
    // The bars beside or above and below the picture, after it: they cover
    // what a conversion in place wrote past its rows.
    const QRegion bars = QRegion(area) - QRegion(shown);
    for (const QRect& bar : bars) {
        painter.fillRect(bar, Qt::black);
    }
    m_painted = shown;
    m_labelPixels = FontPixelsFor(shown);  // text follows the picture's size
    if (picture.number != m_paintedNumber) {
        m_paintedNumber = picture.number;
        if (void (*hook)(int) = g_paintedHook.load()) {
            hook(picture.number);
        }
    }

    const std::uint32_t flags = m_osdFlags.load();
    if ((flags & kOsdTitles) != 0) {
        DrawTitles(painter, shown, picture);
    }
    if ((flags & kOsdTime) != 0 && picture.info.clock.set) {
        DrawClock(painter, shown, picture.info.clock);
    }
    DrawNotice(painter, shown);
}

}  // namespace viewcore
