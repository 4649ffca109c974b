/*
 * Wraps the skin manager's C-style calls in Qt types: rectangles, colours, help and name strings
 * read into fixed char16_t buffers, the window icon and the skin code. RegionFromPicture turns a
 * picture into a window shape by running OpaqueRuns over its pixels, and DrawPictureInto and
 * ShowMessage give every launcher window one way to paint a skin picture and to show an OK-only
 * message.
 */
#include "launcher/launcher_skin.h"

#include <QPainter>
#include <QPixmap>

#include "launcher/launch_rules.h"
#include "outside/skinmanager/skinmanager.h"
#include "platform/message_box.h"

namespace launcher {
namespace {

QString FromBuffer(const char16_t* buffer) {
    return QString::fromUtf16(buffer);
}

}  // namespace

QRect SkinRect(int id) {
    SmRect r;
    SMAPI_GetResourceRect(id, &r);
    // The skin's right and bottom are taken as one past the last pixel, while QRect's two-point
    // form is inclusive, so left 10 and right 30 give a width of 20.
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

QColor SkinTextColour(int id) {
    std::uint32_t bgr = 0;
    SMAPI_GetTextColorValue(id, &bgr);
    // The value is packed with red in the low byte, so 0x0000FF80 gives red 0x80, green 0xFF and
    // blue 0.
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

QString SkinHelp(int id) {
    char16_t buffer[1000];
    // The length is passed so the skin manager stays within the buffer; FromBuffer then reads up
    // to the first zero unit.
    SMAPI_GetResourceHelpString(id, buffer, 1000);
    return FromBuffer(buffer);
}

QString SkinName(int id) {
    char16_t buffer[92];
    SMAPI_GetResourceNameString(id, buffer, 92);
    return FromBuffer(buffer);
}

QString SkinProfile(const char16_t* section, const char16_t* key, const char16_t* fallback) {
    char16_t buffer[92];
    SMAPI_GetProfileString(section, key, fallback, buffer, 92);
    return FromBuffer(buffer);
}

QIcon SkinIcon() {
    const QImage* icon = SMAPI_GetResourceIconHandle(48);
    return icon ? QIcon(QPixmap::fromImage(*icon)) : QIcon();
}

std::uint32_t SkinCode() {
    return SMAPI_GetSkinCode();
}

QRegion RegionFromPicture(const QImage& picture) {
    if (picture.isNull())
        return {};
    // RGB32 stores each pixel as 0xFFRRGGBB, the layout OpaqueRuns reads; bytesPerLine / 4 is the
    // row stride in pixels, since rows may be padded.
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    QRegion region;
    QList<QRect> rects;
    for (const PixelRun& run :
         OpaqueRuns(reinterpret_cast<const std::uint32_t*>(pixels.constBits()), pixels.width(),
                    pixels.height(), static_cast<int>(pixels.bytesPerLine() / 4)))
        rects.append(QRect(run.x, run.y, run.width, 1));
    // Each run becomes a rectangle one pixel high, and setRects builds the region from all of them
    // at once.
    region.setRects(rects.constData(), static_cast<int>(rects.size()));
    return region;
}

void DrawPictureInto(QPainter& p, const QImage* picture, const QRect& rect) {
    if (picture && !picture->isNull() && !rect.isEmpty())
        p.drawImage(rect.topLeft(), *picture, QRect(QPoint(0, 0), rect.size()));
}

void ShowMessage(QWidget* owner, const QString& text) {
    ShowMessageBox(owner, QString(), text, MessageBoxIcon::Information);
}

}  // namespace launcher
