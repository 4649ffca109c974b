#pragma once
// The one display surface of the process: two pictures (double buffer), the
// values the worker has set for its next picture, the camera titles, and the
// window that shows them.
//
// Each picture is converted once, straight into the pixel format Qt paints
// without converting, the margins cut off, and fitted into the surface with
// its own shape (picture_fit.h). A picture the decoder lent
// (platform/lent_pictures.h) is held, not converted, until it is painted: the
// window thread then converts it from its planar form at the size it is shown,
// straight into the window's backing store where that is safe (no copy of
// the picture at all), else into the picture's buffer, which it copies. A
// picture superseded before it is painted is never converted. A BGR picture
// is converted on the worker at its own size, and the paint copies it,
// scaling only when it is not shown at its own size. The labels are blitted
// over the picture, each drawn once when its text changes.
//
// Threads and locking:
//  - the worker gives pictures and their layout, margins and clock; it
//    claims the back picture under m_lock, converts into it (or holds the
//    lent picture in it, giving back the one it held) without the lock, and
//    publishes it under m_lock unless the surface was cleared or
//    replaced meanwhile (m_generation); unless a request is already on its
//    way it then posts one "new picture" message to the window (m_dirty
//    keeps it to one);
//  - the window thread swaps front and back under m_lock when that message
//    arrives and paints the front picture without the lock: the worker only
//    ever touches the back picture, and only the window thread moves m_front;
//    it gives back the lent pictures held when the surface is cleared or goes
//    away, under m_convertLock so that the worker is not holding one then;
//  - nothing here outlives a call that has no window: pictures given while
//    there is no window are dropped, so calls after DestroyDisplay are no-ops.
//
// Memory: a picture's buffer grows to the largest picture seen and is
// then reused; the QImage that wraps it is rebuilt only when the size changes.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "outside/viewcore/viewcore.h"
#include "platform/lent_pictures.h"
#include "platform/wintypes.h"

class QPainter;
struct SwsContext;

namespace viewcore {

// Channels that can carry a title; the layouts place up to this many.
constexpr int kChannels = 16;
constexpr std::size_t kTitleBytes = 28;

struct Layout {
    bool pip = false;
    std::uint32_t first = 1;   // split screen: cell count; PIP: main channel
    std::uint32_t second = 0;  // split screen: first channel; PIP: inset channel
};

struct Margins {
    std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct Clock {
    bool set = false;
    std::uint32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool operator==(const Clock&) const = default;
};

// What was in force when a picture was given; the text drawn over it.
struct FrameInfo {
    Layout layout;
    Margins margins;
    Clock clock;
};

struct AvFree {
    void operator()(std::uint8_t* p) const;
};

struct Picture {
    std::unique_ptr<std::uint8_t[], AvFree> pixels;  // premultiplied 32-bit, rows top-down
    std::size_t capacity = 0;                        // bytes allocated
    QImage image;                                    // wraps pixels (no copy), at the size shown
    // A decoder's planar picture, held until it is replaced and converted as
    // it is painted; `converted` is the size it was converted into `pixels`
    // at (empty: not yet).
    lent_pictures::Picture lent;
    bool holdsLent = false;
    QSize converted;
    QRect shown;    // where it goes in the surface
    QSize surface;  // the surface size it was fitted to
    QSize source;   // the picture as given, before margins
    QRect crop;     // the part of it shown
    FrameInfo info;
    int number = 0;  // PicturesAccepted counted when it was given
};

// A label drawn once and blitted until its text, colour or size changes.
struct Label {
    QString text;
    QColor colour;
    int fontPixels = 0;
    QImage image;
};

class SurfaceWindow;

class Surface {
public:
    static Surface& Instance();

    // Window thread.
    HWND Create(HWND parent, const DisplayRect* rect);
    void Destroy();
    void Clear();
    QImage Render();

    // Worker thread: values for the next picture, and the picture itself.
    void SetPendingLayout(const Layout& layout);
    void SetPendingMargins(const Margins& margins);
    void SetPendingClock(const Clock& clock);
    // Returns false when the picture is refused (empty, too large, null) or
    // there is no window.
    bool TakePicture(std::uint32_t width, std::uint32_t height, const std::uint8_t* bgr);

    // Any thread.
    void SetOsdFlags(std::uint32_t flags);
    void SetTitle(std::uint32_t channel, const std::uint8_t* text);
    void SetNotice(std::u16string text);
    void SetClockLag(std::uint32_t seconds);
    int PicturesAccepted() const { return m_accepted.load(std::memory_order_relaxed); }
    // Any thread: the picture given last is not yet taken for painting.
    bool PicturePending() const { return m_dirty.load(); }
    // Called on the window thread the first time each picture is painted,
    // with the PicturesAccepted it was given under; null for none.
    static void SetPaintedHook(void (*hook)(int number));

private:
    friend class SurfaceWindow;

    // Called by the window, on its thread.
    bool AdoptNewPicture();
    void Detach(SurfaceWindow* window);
    void Paint(QPainter& painter, const QRect& area);

    void SurfaceResized(const QSize& size);
    // The part of the window a newly adopted picture changes.
    QRect ChangedArea(const QRect& area) const;

    // A picture as given: BGR (one plane), or a decoder's planar picture.
    struct Source {
        const std::uint8_t* planes[3] = {};
        int strides[3] = {};
        int planeCount = 1;
        int width = 0;
        int height = 0;
        int chromaShiftX = 0;
        int chromaShiftY = 0;
        int format = -1;  // libavutil pixel format
    };
    struct ConverterKey {
        QSize from;
        int format = -1;
        QSize to;
        int toFormat = -1;
        bool operator==(const ConverterKey&) const = default;
    };
    // A libswscale context, made again only when a size or the format changes,
    // and how many pixels past a row's end it writes, once measured (-1: too
    // many to write into anything but our own padded rows).
    struct Converter {
        SwsContext* context = nullptr;
        ConverterKey key;
        std::optional<int> overhang;
    };
    // A planar picture scaled plane by plane to the size it is shown at, for
    // a plain conversion after; kept while that picture is painted again at
    // that size.
    struct ScaledPlanes {
        Converter scaler;
        std::unique_ptr<std::uint8_t[], AvFree> bytes;
        std::size_t capacity = 0;
        int number = 0;  // the picture held (0: none)
        Source source;   // its planes, in `bytes`
    };
    // Where a picture goes: the part of it shown (margins cut), where that is
    // shown in a surface, and what a conversion into a target writes.
    static QRect CropOf(int width, int height, const Margins& m);
    static QRect CropOf(int width, int height, const Margins& m, int chromaShiftX,
                        int chromaShiftY);
    static QRect ShownIn(const QSize& surface, const QSize& crop, bool planar);
    static QRect Written(const QRect& target, int overhang);
    static Source BgrSource(const std::uint8_t* bgr, std::uint32_t width, std::uint32_t height);
    static Source PlanarSource(const lent_pictures::Picture& lent, std::uint32_t width,
                               std::uint32_t height);
    // Keeps `lent` (held in the back picture) or gives it back.
    bool TakePicture(std::uint32_t width, std::uint32_t height, const std::uint8_t* bgr,
                     const lent_pictures::Picture* lent);

    void PostToWindow(UINT msg);
    bool ConvertInto(Picture& back, const Source& source, const Margins& margins,
                     const QSize& surface);
    static void CroppedPlanes(const Source& source, const QRect& crop, const std::uint8_t* src[4],
                              int srcStride[4]);
    static bool Remake(Converter& converter, const ConverterKey& key);
    static bool Prepare(Converter& converter, const Source& source, const QRect& crop,
                        const QSize& target, bool measure);
    static bool Convert(Converter& converter, const Source& source, const QRect& crop,
                        const QSize& target, std::uint8_t* pixels, int stride);
    bool ScalePlanes(const Picture& picture, const QSize& size, Source* scaled);
    void PaintLent(QPainter& painter, Picture& picture, const QRect& shown, const QRect& area);
    bool ConvertIntoStore(QPainter& painter, const Source& source, const QRect& crop,
                          const QRect& shown, const QRect& area);
    static void GiveBack(Picture& picture);
    void GiveBackHeld();
    void RefreshTitles();
    QRect ShownRect(const Picture& picture, const QRect& area) const;
    void DrawNotice(QPainter& painter, const QRect& within);
    void DrawTitles(QPainter& painter, const QRect& shown, const Picture& picture);
    void DrawClock(QPainter& painter, const QRect& shown, const Clock& clock);
    enum class Place { kTopLeft, kBottomRight, kCentre };
    void DrawLabel(QPainter& painter, const QRect& bounds, Label& label, const QString& text,
                   const QColor& colour, Place place);
    int FontPixelsFor(const QRect& shown) const;

    std::mutex m_lock;
    // Guarded by m_lock.
    SurfaceWindow* m_widget = nullptr;
    HWND m_window = kNoWindow;
    FrameInfo m_pending;
    bool m_backFresh = false;  // the back picture waits to be shown
    std::array<std::u16string, kChannels> m_titles;
    std::u16string m_notice;
    QSize m_surfaceSize;
    unsigned m_generation = 0;  // bumped when the surface is cleared or replaced
    // Written by the window thread under m_lock; read by the worker under
    // m_lock and by the window thread freely.
    int m_front = 0;
    Picture m_pictures[2];

    std::atomic<bool> m_dirty{false};  // a "new picture" message is on its way
    std::atomic<std::uint32_t> m_osdFlags{0};
    std::atomic<unsigned> m_titlesVersion{0};  // bumped under m_lock
    std::atomic<int> m_accepted{0};
    std::atomic<unsigned> m_noticeVersion{0};  // bumped under m_lock
    std::atomic<std::uint32_t> m_clockLag{0};  // seconds behind live

    // Worker side: one conversion at a time.
    std::mutex m_convertLock;
    Converter m_converter;  // guarded by m_convertLock

    // Window thread only.
    // Lent pictures as they are painted: scaled to the size shown, then
    // converted straight into the backing store (the last block of columns
    // apart), or into the picture's buffer.
    ScaledPlanes m_scaled;
    Converter m_paintConverter;
    Converter m_tailConverter;
    Converter m_copyConverter;
    std::vector<std::uint8_t> m_tail;
    bool m_frontShown = false;
    QRect m_painted;          // where the last picture was painted
    int m_paintedNumber = 0;  // the last picture painted, for the paint hook
    unsigned m_titlesSeen = ~0u;
    std::array<QString, kChannels> m_titleText;
    std::array<Label, kChannels> m_titleLabels;
    unsigned m_noticeSeen = ~0u;
    QString m_noticeText;
    Label m_noticeLabel;
    Clock m_clockTextOf;
    std::uint32_t m_clockLagOf = 0;
    QString m_clockText;
    Label m_clockLabel;
    QFont m_font;
    int m_labelPixels = 0;  // text height for the picture being painted
};

}  // namespace viewcore
