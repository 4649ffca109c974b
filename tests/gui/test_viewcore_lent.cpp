// The display library: pictures the decoder lends, shown instead of their
// buffers and converted straight into the window's backing store.

#include <gtest/gtest.h>

#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "outside/viewcore/picture_fit.h"
#include "platform/lent_pictures.h"
#include "platform/stage_costs.h"
#include "tests/gui/viewcore_fixture.h"

using namespace viewcore_test;

// A picture the decoder lent for a buffer is what the surface shows for that
// buffer, cropped by the margins (chroma at whole samples), converted at the
// shown size with an even width, centred, and fitted afresh when the surface
// is resized; it is held while it is shown and given back once it is replaced
// or the surface is cleared.
TEST_F(ViewcoreTest, ALentPictureIsShownInsteadOfItsBuffer) {
    constexpr int kW = 160;
    constexpr int kH = 120;
    // Planar 4:2:0: white left half, black right half, a red band below.
    std::vector<std::uint8_t> luma(kW * kH);
    std::vector<std::uint8_t> cb(kW * kH / 4, 128);
    std::vector<std::uint8_t> cr(kW * kH / 4, 128);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            luma[y * kW + x] = y >= 96 ? 81 : x < kW / 2 ? 235 : 16;
        }
    }
    for (int y = 96 / 2; y < kH / 2; ++y) {
        for (int x = 0; x < kW / 2; ++x) {
            cb[y * kW / 2 + x] = 90;
            cr[y * kW / 2 + x] = 240;
        }
    }
    static int returned = 0;
    lent_pictures::Picture lent;
    lent.planes[0] = luma.data();
    lent.planes[1] = cb.data();
    lent.planes[2] = cr.data();
    lent.strides[0] = kW;
    lent.strides[1] = lent.strides[2] = kW / 2;
    lent.width = kW;
    lent.height = kH;
    lent.chromaShiftX = 1;
    lent.chromaShiftY = 1;
    lent.format = AV_PIX_FMT_YUV420P;
    lent.release = [](void*) { ++returned; };
    const TestPicture buffer(kW, kH, Qt::magenta);  // never shown

    struct Case {
        std::uint32_t left, top, right, bottom;
    };
    const auto expectShown = [&](const QImage& shown, const QSize& surface, const Case& c) {
        // The crop starts on whole chroma samples: the left margin of 5 cuts 4.
        const int keptW = kW - static_cast<int>((c.left & ~1u) + c.right);
        const int keptH = kH - static_cast<int>((c.top & ~1u) + c.bottom);
        const viewcore::FitRect fit =
            viewcore::FitPicture(surface.width(), surface.height(), keptW, keptH);
        const int width = fit.width & ~1;
        const int height = fit.height & ~1;
        const QRect picture((surface.width() - width) / 2, (surface.height() - height) / 2, width,
                            height);
        const int bandTop = picture.top() + (96 - static_cast<int>(c.top & ~1u)) * height / keptH;
        const int split =
            picture.left() + (kW / 2 - static_cast<int>(c.left & ~1u)) * width / keptW;
        EXPECT_TRUE(Differences(
                        shown,
                        [&](QPoint pt) {
                            if (!picture.contains(pt)) {
                                return QColor(Qt::black);
                            }
                            if (pt.y() >= bandTop) {
                                return QColor(254, 0, 0);
                            }
                            return pt.x() < split ? QColor(Qt::white) : QColor(Qt::black);
                        },
                        [&](QPoint pt) {
                            // Edges blend; only the bands' insides count.
                            return std::abs(pt.y() - bandTop) < 3 || std::abs(pt.x() - split) < 3 ||
                                   std::abs(pt.x() - picture.left()) < 2 ||
                                   std::abs(pt.x() - picture.right()) < 2;
                        })
                        .empty());
    };
    const Case cases[] = {{0, 0, 0, 0}, {5, 3, 7, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "margins " << c.left << "," << c.top);
        DPMGAPI_DisplayClear();
        ASSERT_TRUE(PumpUntil([] { return AllBlack(ViewcoreDebugRenderSurface()); }));
        const int before = returned;
        const QImage shown = Show(buffer, QPoint(kSurfaceW / 4, kSurfaceH / 4), Qt::white, [&] {
            DPMGAPI_SetMargin(c.left, c.top, c.right, c.bottom);
            ASSERT_TRUE(lent_pictures::Lend(buffer.bgr.data(), lent));
        });
        EXPECT_EQ(returned, before);
        expectShown(shown, QSize(kSurfaceW, kSurfaceH), c);
    }
    // The surface resized: the picture it holds is fitted to the new size.
    const QSize resized(200, 230);
    WidgetFromHandle(m_surface)->resize(resized);
    QImage shown;
    ASSERT_TRUE(PumpUntil([&] {
        shown = ViewcoreDebugRenderSurface();
        return shown.size() == resized;
    }));
    expectShown(shown, resized, cases[1]);
    const int held = returned;
    DPMGAPI_DisplayClear();
    EXPECT_EQ(returned, held + 1);
    lent_pictures::Picture p;
    EXPECT_FALSE(lent_pictures::Take(buffer.bgr.data(), &p));  // given back, not kept
}

// A lent picture is converted straight into the window's backing store: the
// screen shows it with black bars (what the conversion wrote past its rows is
// painted over) and nothing is copied. Shown at its own size with rows that do
// not end on a whole block, next to a bar narrower than what the conversion
// would write past them, its last columns are converted apart. A widget over
// part of the surface keeps its pixels.
TEST_F(ViewcoreTest, ALentPictureIsConvertedStraightIntoTheScreen) {
    struct Case {
        int width, height;  // the picture, red but for its last 8 columns in white
        QRect shown;
        int whiteFrom;  // in the surface
    };
    const Case cases[] = {{150, 120, QRect(10, 0, 300, 240), 10 + 142 * 2},
                          {308, 240, QRect(6, 0, 308, 240), 6 + 300}};
    static int returned = 0;
    int lent = 0;
    for (const Case& c : cases) {
        std::vector<std::uint8_t> luma(std::size_t(c.width) * c.height, 81);
        std::vector<std::uint8_t> cb(std::size_t(c.width) * c.height / 4, 90);
        std::vector<std::uint8_t> cr(std::size_t(c.width) * c.height / 4, 240);
        for (int y = 0; y < c.height; ++y) {
            for (int x = c.width - 8; x < c.width; ++x) {
                luma[std::size_t(y) * c.width + x] = 235;
                cb[std::size_t(y / 2) * (c.width / 2) + x / 2] = 128;
                cr[std::size_t(y / 2) * (c.width / 2) + x / 2] = 128;
            }
        }
        lent_pictures::Picture picture;
        picture.planes[0] = luma.data();
        picture.planes[1] = cb.data();
        picture.planes[2] = cr.data();
        picture.strides[0] = c.width;
        picture.strides[1] = picture.strides[2] = c.width / 2;
        picture.width = c.width;
        picture.height = c.height;
        picture.chromaShiftX = 1;
        picture.chromaShiftY = 1;
        picture.format = AV_PIX_FMT_YUV420P;
        picture.release = [](void*) { ++returned; };
        const TestPicture buffer(c.width, c.height, Qt::magenta);  // never shown

        const QRect onScreen(kRect.left, kRect.top, kSurfaceW, kSurfaceH);
        const QRect cover(100, 80, 60, 40);
        const auto screen = [&] {
            return m_parent->screen()->grabWindow(m_parent->winId()).toImage().copy(onScreen);
        };
        const auto screenAt = [&](QPoint at) {
            const QImage now = screen();
            return now.rect().contains(at) ? now.pixelColor(at) : QColor();
        };
        for (const bool covered : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.width << (covered ? " covered" : ""));
            std::unique_ptr<QWidget> over;
            if (covered) {
                over = std::make_unique<QWidget>(m_parent);
                over->setAutoFillBackground(true);
                QPalette palette;
                palette.setColor(QPalette::Window, Qt::green);
                over->setPalette(palette);
                over->setGeometry(cover.translated(onScreen.topLeft()));
                over->show();
                over->raise();
            }
            DPMGAPI_DisplayClear();
            ASSERT_TRUE(PumpUntil([&] { return screenAt({20, 20}) == QColor(Qt::black); }));
            stage_costs::SetEnabled(true);
            stage_costs::Reset();
            GiveFromWorker(buffer,
                           [&] { ASSERT_TRUE(lent_pictures::Lend(buffer.bgr.data(), picture)); });
            ++lent;
            ASSERT_TRUE(PumpUntil([&] {
                return Distance(screenAt({20, 20}), QColor(254, 0, 0)) <= 2;
            }));
            const QImage shown = screen();
            const stage_costs::Cost copied = stage_costs::Read(stage_costs::Stage::kScale);
            stage_costs::SetEnabled(false);
            if (!covered) {
                EXPECT_EQ(copied.calls, 0u);
            }
            EXPECT_TRUE(Differences(
                            shown,
                            [&](QPoint pt) {
                                if (covered && cover.contains(pt)) {
                                    return QColor(Qt::green);
                                }
                                if (!c.shown.contains(pt)) {
                                    return QColor(Qt::black);
                                }
                                return pt.x() >= c.whiteFrom ? QColor(Qt::white)
                                                             : QColor(254, 0, 0);
                            },
                            [&](QPoint pt) { return std::abs(pt.x() - c.whiteFrom) < 4; })
                            .empty());
        }
        DPMGAPI_DisplayClear();
    }
    EXPECT_EQ(returned, lent);
}
