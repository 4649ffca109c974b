#include "outside/viewcore/display_surface.h"

extern "C" {
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>
#include <algorithm>
#include <cstring>
#include <vector>

#include "outside/viewcore/picture_fit.h"
#include "platform/lent_pictures.h"
#include "platform/stage_costs.h"

// The conversion of pictures by libswscale: a BGR picture on the worker at its
// own size, a lent one as it is painted, at the size shown, straight into the
// backing store where that is safe; and where a picture goes in the surface.

namespace viewcore {

namespace {

// Scaler flags of a conversion or of a planar scaling. At the same size they
// only choose the chroma filter, and bilinear keeps libswscale's SIMD
// routines. Enlarged, the fast bilinear filter costs at most what bilinear
// does (half of it when scaling into 32-bit pixels), with no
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

// How many pixels past a row's end a conversion writes: libswscale's vector
// routines work in blocks, and how far they go depends on which routine the
// sizes, the formats and the processor select. Found once for each converter, by
// converting the picture into rows with room behind them, filled with one
// pattern and then another (a byte written is unlike at least one). -1 when
// it writes more than kRowBlockPixels past a row or below the last one: such
// a converter never writes into the backing store.
int MeasureOverhang(SwsContext* converter, const std::uint8_t* const src[4], const int srcStride[4],
                    int sourceHeight, const QSize& target) {
    const int rowBytes = target.width() * 4;
    const int stride = rowBytes + 2 * kRowBlockPixels * 4;
    std::vector<std::uint8_t> rows(std::size_t(stride) * (target.height() + 1));
    int overhang = 0;
    for (const std::uint8_t pattern : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
        std::fill(rows.begin(), rows.end(), pattern);
        std::uint8_t* const dst[4] = {rows.data(), nullptr, nullptr, nullptr};
        const int dstStride[4] = {stride, 0, 0, 0};
        sws_scale(converter, src, srcStride, 0, sourceHeight, dst, dstStride);
        for (int y = 0; y <= target.height(); ++y) {
            const std::uint8_t* row = rows.data() + std::size_t(y) * stride;
            const int from = y < target.height() ? rowBytes : 0;
            for (int i = stride - 1; i >= from; --i) {
                if (row[i] != pattern) {
                    if (y == target.height()) {
                        return -1;
                    }
                    overhang = std::max(overhang, (i - from) / 4 + 1);
                    break;
                }
            }
        }
    }
    return overhang > kRowBlockPixels ? -1 : overhang;
}

QRect Fitted(const QSize& surface, const QSize& picture) {
    const FitRect r =
        FitPicture(surface.width(), surface.height(), picture.width(), picture.height());
    return QRect(r.x, r.y, r.width, r.height);
}

// The backing store's pixels at `at`, when a picture can be converted
// straight into them: a raster store of 32-bit pixels at one device pixel per
// pixel, painted through a whole-pixel translation, with nothing clipped out
// of `written` (all a conversion writes) and all of that inside the surface's
// own area, whose bars the paint fills afterwards. Null otherwise: the
// picture is then converted into its own buffer and copied.
std::uint8_t* BackingStorePixels(QPainter& painter, const QPoint& at, const QRect& written,
                                 const QRect& area, int* stride) {
    QPaintEngine* engine = painter.paintEngine();
    if (engine == nullptr || engine->type() != QPaintEngine::Raster || painter.hasClipping()) {
        return nullptr;
    }
    QPaintDevice* device = engine->paintDevice();
    if (device == nullptr || device->devType() != QInternal::Image) {
        return nullptr;
    }
    auto* store = static_cast<QImage*>(device);
    const QImage::Format format = store->format();
    if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied) ||
        store->devicePixelRatio() != 1.0 || !store->isDetached()) {
        return nullptr;  // bits() would copy a shared store, leaving the painter's behind
    }
    const QTransform transform = painter.deviceTransform();
    const QPoint offset(static_cast<int>(transform.dx()), static_cast<int>(transform.dy()));
    if (transform.type() > QTransform::TxTranslate || QPointF(offset) != transform.map(QPointF())) {
        return nullptr;
    }
    QRegion allowed = QRegion(area.translated(offset)) & QRegion(store->rect());
    if (const QRegion clip = engine->systemClip(); !clip.isEmpty()) {
        allowed &= clip;
    }
    if (!(QRegion(written.translated(offset)) - allowed).isEmpty()) {
        return nullptr;
    }
    const QPoint target = at + offset;
    *stride = static_cast<int>(store->bytesPerLine());
    return store->bits() + std::ptrdiff_t(target.y()) * *stride + std::ptrdiff_t(target.x()) * 4;
}

}  // namespace

void AvFree::operator()(std::uint8_t* p) const {
    av_free(p);
}

// What a conversion into `target` writes, with `overhang` pixels past each row.
QRect Surface::Written(const QRect& target, int overhang) {
    return target.adjusted(0, 0, overhang, 0);
}

// The part of the picture shown: margins cut off, unless they leave nothing.
QRect Surface::CropOf(int width, int height, const Margins& m) {
    const auto w = static_cast<std::uint64_t>(width);
    const auto h = static_cast<std::uint64_t>(height);
    if (std::uint64_t{m.left} + m.right >= w || std::uint64_t{m.top} + m.bottom >= h) {
        return QRect(0, 0, width, height);
    }
    return QRect(static_cast<int>(m.left), static_cast<int>(m.top),
                 width - static_cast<int>(m.left + m.right),
                 height - static_cast<int>(m.top + m.bottom));
}

// A planar picture's chroma is cut at whole samples: the crop starts on an
// even pixel.
QRect Surface::CropOf(int width, int height, const Margins& m, int chromaShiftX, int chromaShiftY) {
    QRect crop = CropOf(width, height, m);
    crop.setLeft(crop.left() >> chromaShiftX << chromaShiftX);
    crop.setTop(crop.top() >> chromaShiftY << chromaShiftY);
    return crop;
}

// Where a picture cropped to `crop` goes in a surface of this size. A planar
// one is converted at the size shown, and libswscale scales to an odd width
// by a path that costs twice as much (1.3 against 0.6 ms for 708 x 474 to
// 717 x 480): a pixel of bar instead, the picture still centred.
QRect Surface::ShownIn(const QSize& surface, const QSize& crop, bool planar) {
    const QRect shown = Fitted(surface, crop);
    if (!planar) {
        return shown;
    }
    const QSize even(shown.width() & ~1, shown.height() & ~1);
    return QRect(
        QPoint((surface.width() - even.width()) / 2, (surface.height() - even.height()) / 2), even);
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

// A BGR picture, margins cut off, converted at its own size to the pixel format
// Qt paints as it is (libswscale's packed-RGB scaling paths cost more than
// Qt's scaling at paint time).
bool Surface::ConvertInto(Picture& back, const Source& source, const Margins& margins,
                          const QSize& surface) {
    const QRect crop = CropOf(source.width, source.height, margins);
    const QRect shown = ShownIn(surface, crop.size(), false);
    if (shown.isEmpty() || !Reserve(back, crop.size()) ||
        !Convert(m_converter, source, crop, crop.size(), back.pixels.get(),
                 static_cast<int>(back.image.bytesPerLine()))) {
        return false;
    }
    back.shown = shown;
    back.surface = surface;
    back.source = QSize(source.width, source.height);
    back.crop = crop;
    return true;
}

// The planes of the part `crop` of a picture, as libswscale takes them.
void Surface::CroppedPlanes(const Source& source, const QRect& crop, const std::uint8_t* src[4],
                            int srcStride[4]) {
    const int bytesPerSample = source.planeCount == 3 ? 1 : 3;
    for (int i = 0; i < 4; ++i) {
        src[i] = nullptr;
        srcStride[i] = 0;
    }
    for (int i = 0; i < source.planeCount; ++i) {
        // Plane 0 is luma (or the packed BGR pixels); the others are chroma.
        const int shiftX = i == 0 ? 0 : source.chromaShiftX;
        const int shiftY = i == 0 ? 0 : source.chromaShiftY;
        src[i] = source.planes[i] + std::ptrdiff_t(crop.top() >> shiftY) * source.strides[i] +
                 std::ptrdiff_t(crop.left() >> shiftX) * bytesPerSample;
        srcStride[i] = source.strides[i];
    }
}

// The converter's context for `key`, made again only when a size or a format
// changes (and measured again then).
bool Surface::Remake(Converter& converter, const ConverterKey& key) {
    if (converter.context != nullptr && converter.key == key) {
        return true;
    }
    sws_freeContext(converter.context);
    converter = {};
    converter.context = sws_getContext(
        key.from.width(), key.from.height(), static_cast<AVPixelFormat>(key.format), key.to.width(),
        key.to.height(), static_cast<AVPixelFormat>(key.toFormat),
        ScalerFlags(key.from.width(), key.from.height(), key.to.width(), key.to.height()), nullptr,
        nullptr, nullptr);
    if (converter.context == nullptr) {
        return false;
    }
    converter.key = key;
    return true;
}

// A converter for the part `crop` of the picture into `target` pixels of
// premultiplied 32-bit; made again only when a size or the format changes
// (for this conversion sws_getCachedContext does not recognise its own
// context and builds a new one for every picture, 29 allocations each). Its
// overhang is measured when `measure` asks for it, once.
bool Surface::Prepare(Converter& converter, const Source& source, const QRect& crop,
                      const QSize& target, bool measure) {
    if (!sws_isSupportedInput(static_cast<AVPixelFormat>(source.format))) {
        return false;
    }
    if (!Remake(converter, {crop.size(), source.format, target, AV_PIX_FMT_BGRA})) {
        return false;
    }
    if (measure && !converter.overhang) {
        const std::uint8_t* src[4];
        int srcStride[4];
        CroppedPlanes(source, crop, src, srcStride);
        converter.overhang =
            MeasureOverhang(converter.context, src, srcStride, crop.height(), target);
    }
    return true;
}

// One conversion into rows `stride` bytes apart, with room for the
// converter's overhang behind each. A planar picture is scaled by the same
// call at about the cost of a plain conversion, where Qt's smooth scaling at
// paint time costs several times more, spread over its thread pool.
bool Surface::Convert(Converter& converter, const Source& source, const QRect& crop,
                      const QSize& target, std::uint8_t* pixels, int stride) {
    if (!Prepare(converter, source, crop, target, false)) {
        return false;
    }
    const std::uint8_t* src[4];
    int srcStride[4];
    CroppedPlanes(source, crop, src, srcStride);
    std::uint8_t* const dst[4] = {pixels, nullptr, nullptr, nullptr};
    const int dstStride[4] = {stride, 0, 0, 0};
    const stage_costs::StageScope converting(stage_costs::Stage::kConvert);
    sws_scale(converter.context, src, srcStride, 0, crop.height(), dst, dstStride);
    return true;
}

// A planar picture shown at another size than its crop is scaled plane by
// plane, then converted as it is: libswscale's planar scaling and its plain
// conversion together cost two thirds of its scaling straight into 32-bit
// pixels (0.40 against 0.58 ms for 708 x 474 to 716 x 480), half or less at
// larger sizes. A repaint of the same picture at the same size reuses the
// planes. False when the format cannot be written as it is read: the
// conversion then scales.
bool Surface::ScalePlanes(const Picture& picture, const QSize& size, Source* scaled) {
    ScaledPlanes& s = m_scaled;
    if (s.number == picture.number && s.source.width == size.width() &&
        s.source.height == size.height()) {
        *scaled = s.source;
        return true;
    }
    const Source source = PlanarSource(picture.lent, static_cast<std::uint32_t>(picture.lent.width),
                                       static_cast<std::uint32_t>(picture.lent.height));
    const auto format = static_cast<AVPixelFormat>(source.format);
    if (!sws_isSupportedOutput(format)) {
        return false;
    }
    // Rows of whole 64-byte vector blocks, so that the scaler's writes stay
    // in them.
    const auto rowBytes = [](int samples) { return (samples + 63) / 64 * 64; };
    const int chromaWidth = (size.width() + (1 << source.chromaShiftX) - 1) >> source.chromaShiftX;
    const int chromaHeight =
        (size.height() + (1 << source.chromaShiftY) - 1) >> source.chromaShiftY;
    const int strides[3] = {rowBytes(size.width()), rowBytes(chromaWidth), rowBytes(chromaWidth)};
    const std::size_t lumaBytes = std::size_t(strides[0]) * size.height();
    const std::size_t chromaBytes = std::size_t(strides[1]) * chromaHeight;
    const std::size_t bytes = lumaBytes + 2 * chromaBytes + kSlackBytes;
    if (bytes > s.capacity) {
        s.number = 0;
        s.bytes.reset(static_cast<std::uint8_t*>(av_malloc(bytes)));
        s.capacity = s.bytes ? bytes : 0;
        if (!s.bytes) {
            return false;
        }
    }
    const QRect& crop = picture.crop;
    if (!Remake(s.scaler, {crop.size(), source.format, size, source.format})) {
        return false;
    }
    Source out = source;
    out.planes[0] = s.bytes.get();
    out.planes[1] = out.planes[0] + lumaBytes;
    out.planes[2] = out.planes[1] + chromaBytes;
    std::copy(std::begin(strides), std::end(strides), out.strides);
    out.width = size.width();
    out.height = size.height();
    const std::uint8_t* src[4];
    int srcStride[4];
    CroppedPlanes(source, crop, src, srcStride);
    std::uint8_t* const dst[4] = {s.bytes.get(), s.bytes.get() + lumaBytes,
                                  s.bytes.get() + lumaBytes + chromaBytes, nullptr};
    const int dstStride[4] = {strides[0], strides[1], strides[2], 0};
    const stage_costs::StageScope converting(stage_costs::Stage::kConvert);
    sws_scale(s.scaler.context, src, srcStride, 0, crop.height(), dst, dstStride);
    s.number = picture.number;
    s.source = out;
    *scaled = out;
    return true;
}

// A lent picture, converted at the size shown: straight into the backing
// store when it may be, else into the picture's buffer (once for as long as
// it is shown at that size) and copied from there.
void Surface::PaintLent(QPainter& painter, Picture& picture, const QRect& shown,
                        const QRect& area) {
    Source source = PlanarSource(picture.lent, static_cast<std::uint32_t>(picture.lent.width),
                                 static_cast<std::uint32_t>(picture.lent.height));
    QRect crop = picture.crop;
    if (crop.size() != shown.size() && ScalePlanes(picture, shown.size(), &source)) {
        crop = QRect(QPoint(0, 0), shown.size());
    }
    if (ConvertIntoStore(painter, source, crop, shown, area)) {
        return;
    }
    if (picture.converted != shown.size()) {
        if (!Reserve(picture, shown.size()) ||
            !Convert(m_copyConverter, source, crop, shown.size(), picture.pixels.get(),
                     static_cast<int>(picture.image.bytesPerLine()))) {
            painter.fillRect(shown, Qt::black);
            return;
        }
        picture.converted = shown.size();
    }
    const stage_costs::StageScope copying(stage_costs::Stage::kScale);
    painter.drawImage(shown.topLeft(), picture.image);
}

// Straight into the backing store, nothing written outside the surface. A
// picture shown at its own size whose rows do not end on a whole block is
// converted in two parts, as a conversion at its own size is column by
// column: all but its last columns in place, which writes nothing past them,
// and its last block of columns into a small buffer, from which the columns
// left over are copied.
bool Surface::ConvertIntoStore(QPainter& painter, const Source& source, const QRect& crop,
                               const QRect& shown, const QRect& area) {
    const int rest = shown.width() % kRowBlockPixels;
    const bool split = crop.size() == shown.size() && rest != 0 && shown.width() > kRowBlockPixels;
    QRect head = crop;
    QSize target = shown.size();
    if (split) {
        head.setWidth(head.width() - rest);
        target.setWidth(target.width() - rest);
    }
    if (!Prepare(m_paintConverter, source, head, target, true) || *m_paintConverter.overhang < 0) {
        return false;
    }
    const QRect last(crop.right() + 1 - kRowBlockPixels, crop.top(), kRowBlockPixels,
                     crop.height());
    if (split && (!Prepare(m_tailConverter, source, last, last.size(), true) ||
                  *m_tailConverter.overhang < 0)) {
        return false;
    }
    const QRect written =
        Written(QRect(shown.topLeft(), target), *m_paintConverter.overhang) | shown;
    int stride = 0;
    std::uint8_t* store = BackingStorePixels(painter, shown.topLeft(), written, area, &stride);
    if (store == nullptr || !Convert(m_paintConverter, source, head, target, store, stride)) {
        return false;
    }
    if (split) {
        const int tailStride = 2 * kRowBlockPixels * 4;
        m_tail.resize(std::size_t(tailStride) * last.height() + kSlackBytes);
        Convert(m_tailConverter, source, last, last.size(), m_tail.data(), tailStride);
        for (int y = 0; y < last.height(); ++y) {
            std::memcpy(store + std::ptrdiff_t(y) * stride + std::ptrdiff_t(target.width()) * 4,
                        m_tail.data() + std::size_t(y) * tailStride +
                            std::size_t(kRowBlockPixels - rest) * 4,
                        std::size_t(rest) * 4);
        }
    }
    return true;
}

}  // namespace viewcore
