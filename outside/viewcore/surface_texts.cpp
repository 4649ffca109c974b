#include "outside/viewcore/display_surface.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "outside/viewcore/screen_layout.h"
#include "platform/stage_costs.h"

// The texts over the picture: camera titles in the cells of the screen's
// layout, the clock and the notice, each a label drawn once and blitted.

namespace viewcore {

namespace {

constexpr int kLabelPadding = 2;    // around the text inside its box
constexpr int kClockInset = 4;      // clock box from the surface's corner
constexpr int kMinFontPixels = 10;  // legible on small surfaces
constexpr int kMaxFontPixels = 20;
constexpr int kFontDivisor = 24;       // text height: shown picture height / this
const QColor kLabelBox(0, 0, 0, 160);  // translucent: readable on any picture
const QColor kLabelText(Qt::white);
const QColor kLaggingClock(255, 176, 0);  // amber: the time shown is not live

// Layout values come as unsigned words; anything beyond the channel range
// simply places no cell.
int LayoutValue(std::uint32_t v) {
    return static_cast<int>(std::min<std::uint32_t>(v, 1u << 16));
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
