// The display library on the offscreen platform: pictures given from a worker
// thread, painted by the window thread, scaled, cropped and fitted, and the
// surface's life beside the worker. The texts over the pictures are in
// test_viewcore_texts.cpp, lent pictures in test_viewcore_lent.cpp.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "outside/viewcore/picture_fit.h"
#include "tests/gui/viewcore_fixture.h"

using namespace viewcore_test;

TEST_F(ViewcoreTest, CreateDisplayPlacesABlackSurfaceOverTheRectangle) {
    QWidget* w = WidgetFromHandle(m_surface);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget(), m_parent);
    EXPECT_EQ(w->geometry(), QRect(20, 10, kSurfaceW, kSurfaceH));
    EXPECT_TRUE(w->isVisible());
    const QImage shown = ViewcoreDebugRenderSurface();
    EXPECT_EQ(shown.size(), QSize(kSurfaceW, kSurfaceH));
    EXPECT_TRUE(AllBlack(shown));

    // No parent window: nothing is made and the surface stays.
    EXPECT_EQ(DPMGAPI_CreateDisplay(kNoWindow, &kRect, 0), kNoWindow);
    EXPECT_TRUE(IsWindow(m_surface));

    // A second surface replaces the first; without a rectangle it fills the parent.
    const HWND second = DPMGAPI_CreateDisplay(m_parent->hwnd(), nullptr, 0);
    ASSERT_NE(second, kNoWindow);
    EXPECT_NE(second, m_surface);
    EXPECT_FALSE(IsWindow(m_surface));
    EXPECT_EQ(WidgetFromHandle(second)->geometry(), QRect(0, 0, 400, 300));
    EXPECT_EQ(ViewcoreDebugRenderSurface().size(), QSize(400, 300));
}

TEST_F(ViewcoreTest, RectanglesWhoseSidesWouldOverflowAreHeldInRange) {
    // A side that does not fit an int is the largest a window can have, never
    // a wrapped negative one (Qt bounds it further, to QWIDGETSIZE_MAX).
    constexpr std::int32_t kMin = INT32_MIN, kMax = INT32_MAX;
    constexpr int kHuge = QWIDGETSIZE_MAX;
    struct Case {
        DisplayRect rect;
        QSize expected;
    };
    for (const Case& c : {
             Case{{-2147483600, 0, 100, 50}, QSize(kHuge, 50)},
             Case{{kMin, kMin, kMax, kMax}, QSize(kHuge, kHuge)},
             Case{{kMax - 10, 0, kMax, 10}, QSize(10, 10)},
             Case{{10, 10, -kMax, 5}, QSize(0, 0)},
         }) {
        SCOPED_TRACE(c.rect.left);
        const HWND surface = DPMGAPI_CreateDisplay(m_parent->hwnd(), &c.rect, 0);
        ASSERT_NE(surface, kNoWindow);
        EXPECT_EQ(WidgetFromHandle(surface)->geometry().size(), c.expected);
    }
}

// The display worker asks whether the window has taken the last picture
// before it gives the next, which would replace it unseen.
TEST_F(ViewcoreTest, APictureIsPendingUntilTheWindowTakesIt) {
    EXPECT_EQ(DPMGAPI_DisplayPending(), 0);
    GiveFromWorker(TestPicture(160, 120, Qt::red));
    EXPECT_EQ(DPMGAPI_DisplayPending(), 1);  // its message is not handled yet
    EXPECT_TRUE(PumpUntil([] { return DPMGAPI_DisplayPending() == 0; }));
    GiveFromWorker(TestPicture(160, 120, Qt::blue));
    DPMGAPI_DestroyDisplay();
    EXPECT_EQ(DPMGAPI_DisplayPending(), 0);  // nothing waits on a surface that is gone
}

TEST_F(ViewcoreTest, PictureIsScaledToTheSurface) {
    TestPicture p(160, 120, Qt::red);
    p.Fill(QRect(80, 0, 80, 60), Qt::green);
    p.Fill(QRect(0, 60, 80, 60), Qt::blue);
    p.Fill(QRect(80, 60, 80, 60), Qt::white);
    const int before = DPMGAPI_DebugFramesShown();
    const QImage shown = Show(p, QPoint(80, 60), Qt::red);
    EXPECT_EQ(DPMGAPI_DebugFramesShown(), before + 1);
    struct Probe {
        QPoint at;
        QColor colour;
    };
    const Probe probes[] = {
        {{1, 1}, Qt::red},       {{157, 117}, Qt::red},   {{162, 1}, Qt::green},
        {{318, 117}, Qt::green}, {{1, 122}, Qt::blue},    {{157, 238}, Qt::blue},
        {{162, 122}, Qt::white}, {{318, 238}, Qt::white}, {{240, 180}, Qt::white},
    };
    for (const Probe& pr : probes) {
        EXPECT_LE(Distance(shown.pixelColor(pr.at), pr.colour), 2) << pr.at.x() << "," << pr.at.y();
    }
}

TEST_F(ViewcoreTest, MarginsCropThePicture) {
    // A grey picture framed by four coloured bands of different widths.
    const QColor grey(128, 128, 128);
    TestPicture p(160, 120, grey);
    p.Fill(QRect(0, 0, 10, 120), Qt::red);
    p.Fill(QRect(0, 0, 160, 6), Qt::green);
    p.Fill(QRect(140, 0, 20, 120), Qt::blue);
    p.Fill(QRect(0, 112, 160, 8), Qt::yellow);

    struct Case {
        std::uint32_t left, top, right, bottom;
        QColor leftEdge, topEdge, rightEdge, bottomEdge;
    };
    const Case cases[] = {
        {10, 6, 20, 8, grey, grey, grey, grey},          // exactly the bands
        {0, 6, 20, 8, Qt::red, grey, grey, grey},        // left band kept
        {10, 0, 0, 8, grey, Qt::green, Qt::blue, grey},  // top and right kept
        {0, 0, 0, 0, Qt::red, Qt::green, Qt::blue, Qt::yellow},
        {100, 0, 60, 0, Qt::red, Qt::green, Qt::blue, Qt::yellow},  // nothing left: ignored
        {0, 60, 0, 60, Qt::red, Qt::green, Qt::blue, Qt::yellow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "margins " << c.left << "," << c.top << "," << c.right << "," << c.bottom);
        DPMGAPI_DisplayClear();
        ASSERT_TRUE(PumpUntil([] { return AllBlack(ViewcoreDebugRenderSurface()); }));
        const QImage shown = Show(p, QPoint(160, 120), grey,
                                  [&] { DPMGAPI_SetMargin(c.left, c.top, c.right, c.bottom); });
        // What is left keeps its shape: its edges are those of the fitted rectangle.
        const bool kept = c.left + c.right < 160 && c.top + c.bottom < 120;
        const int keptW = kept ? static_cast<int>(160 - c.left - c.right) : 160;
        const int keptH = kept ? static_cast<int>(120 - c.top - c.bottom) : 120;
        const viewcore::FitRect fit = viewcore::FitPicture(kSurfaceW, kSurfaceH, keptW, keptH);
        EXPECT_LE(Distance(shown.pixelColor(fit.x, 120), c.leftEdge), 2);
        EXPECT_LE(Distance(shown.pixelColor(160, fit.y), c.topEdge), 2);
        EXPECT_LE(Distance(shown.pixelColor(fit.x + fit.width - 1, 120), c.rightEdge), 2);
        EXPECT_LE(Distance(shown.pixelColor(160, fit.y + fit.height - 1), c.bottomEdge), 2);
    }
    // With the bands cut off exactly, no band colour bleeds into the picture
    // and the bars beside it are black.
    DPMGAPI_DisplayClear();
    const QImage cropped = Show(p, QPoint(160, 120), grey, [] { DPMGAPI_SetMargin(10, 6, 20, 8); });
    const viewcore::FitRect fit = viewcore::FitPicture(kSurfaceW, kSurfaceH, 130, 106);
    const QRect picture(fit.x, fit.y, fit.width, fit.height);
    EXPECT_LT(fit.width, kSurfaceW);
    EXPECT_TRUE(Differences(cropped, [&](QPoint pt) {
                    return picture.contains(pt) ? grey : QColor(Qt::black);
                }).empty());
}

TEST_F(ViewcoreTest, DisplayClearBlanksUntilTheNextPicture) {
    SetTitle(0, "CAM1");
    DPMGAPI_SetDrawOSD(kOsdTime | kOsdTitles);
    const TestPicture p(kSurfaceW, kSurfaceH, Qt::cyan);
    Show(p, QPoint(160, 120), Qt::cyan, [] { DPMGAPI_SetTime(2009, 1, 2, 3, 4, 5); });
    DPMGAPI_DisplayClear();
    EXPECT_TRUE(AllBlack(ViewcoreDebugRenderSurface()));
    PumpFor(20);
    EXPECT_TRUE(AllBlack(ViewcoreDebugRenderSurface()));
    Show(p, QPoint(160, 120), Qt::cyan);
}

TEST_F(ViewcoreTest, RefusesEmptyAndOversizedPictures) {
    const TestPicture shown(kSurfaceW, kSurfaceH, Qt::magenta);
    Show(shown, QPoint(160, 120), Qt::magenta);
    // 1,296,000 bytes is the most a picture may take.
    std::vector<std::uint8_t> big(1'296'000 + 3 * 720, 0x40);
    struct Case {
        std::uint32_t width, height;
        const std::uint8_t* data;
        bool accepted;
    };
    const Case cases[] = {
        {0, 240, big.data(), false},
        {320, 0, big.data(), false},
        {721, 600, big.data(), false},
        {1, 432'001, big.data(), false},
        {0x10000, 0x10000, big.data(), false},  // the product overflows 32 bits
        {320, 240, nullptr, false},
        {720, 600, big.data(), true},
        {600, 720, big.data(), true},
    };
    for (const Case& c : cases) {
        const int before = DPMGAPI_DebugFramesShown();
        OnWorker([&] { DPMGAPI_DisplayVideoData(c.width, c.height, c.data); });
        EXPECT_EQ(DPMGAPI_DebugFramesShown(), before + (c.accepted ? 1 : 0))
            << c.width << "x" << c.height;
        if (!c.accepted) {
            PumpFor(10);
            EXPECT_EQ(ViewcoreDebugRenderSurface().pixelColor(160, 120), QColor(Qt::magenta));
        }
    }
}

TEST_F(ViewcoreTest, ShowsTheLastOfManyPicturesAndResizesBetweenThem) {
    const int before = DPMGAPI_DebugFramesShown();
    OnWorker([] {
        for (int i = 0; i < 200; ++i) {
            // Growing and shrinking sizes, each in its own colour.
            const int w = 64 + (i % 5) * 100;
            const TestPicture p(w, w * 3 / 4, CellColour(i));
            DPMGAPI_DisplayVideoData(static_cast<std::uint32_t>(p.width),
                                     static_cast<std::uint32_t>(p.height), p.bgr.data());
        }
    });
    EXPECT_EQ(DPMGAPI_DebugFramesShown(), before + 200);
    ASSERT_TRUE(PumpUntil([] {
        return Distance(ViewcoreDebugRenderSurface().pixelColor(160, 120), CellColour(199)) <= 2;
    }));
}

TEST_F(ViewcoreTest, WorkerCallsAfterDestroyAreHarmless) {
    const TestPicture p(kSurfaceW, kSurfaceH, Qt::green);
    Show(p, QPoint(160, 120), Qt::green);
    DPMGAPI_DestroyDisplay();
    EXPECT_FALSE(IsWindow(m_surface));
    EXPECT_TRUE(ViewcoreDebugRenderSurface().isNull());
    const int before = DPMGAPI_DebugFramesShown();
    auto everything = [&] {
        DPMGAPI_SetDivision(4, 0);
        DPMGAPI_SetDivisionPIP(0, 1);
        DPMGAPI_SetMargin(1, 2, 3, 4);
        DPMGAPI_SetTime(2009, 1, 1, 0, 0, 0);
        DPMGAPI_SetDrawOSD(3);
        DPMGAPI_DisplayVideoData(static_cast<std::uint32_t>(p.width),
                                 static_cast<std::uint32_t>(p.height), p.bgr.data());
    };
    OnWorker(everything);
    DPMGAPI_DisplayClear();
    DPMGAPI_DestroyDisplay();
    PumpFor(20);
    EXPECT_EQ(DPMGAPI_DebugFramesShown(), before);

    // The parent goes first, taking the surface with it.
    m_surface = DPMGAPI_CreateDisplay(m_parent->hwnd(), &kRect, 0);
    ASSERT_NE(m_surface, kNoWindow);
    m_parent->DestroyWindow();
    m_parent = nullptr;
    // Pumping alone does not run deferred deletions outside an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(IsWindow(m_surface));
    EXPECT_TRUE(ViewcoreDebugRenderSurface().isNull());
    OnWorker(everything);
    PumpFor(20);
    EXPECT_EQ(DPMGAPI_DebugFramesShown(), before);
    EXPECT_TRUE(ViewcoreDebugRenderSurface().isNull());
}

TEST_F(ViewcoreTest, SurvivesDestroyAndCreateWhileTheWorkerRuns) {
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        const TestPicture p(352, 288, Qt::yellow);
        while (!stop.load()) {
            DPMGAPI_SetTime(2009, 1, 1, 0, 0, 0);
            DPMGAPI_SetDivision(4, 0);
            DPMGAPI_DisplayVideoData(352, 288, p.bgr.data());
        }
    });
    for (int round = 0; round < 10; ++round) {
        PumpFor(3);
        DPMGAPI_DestroyDisplay();
        PumpFor(3);
        m_surface = DPMGAPI_CreateDisplay(m_parent->hwnd(), &kRect, 0);
        ASSERT_NE(m_surface, kNoWindow);
    }
    EXPECT_TRUE(PumpUntil(
        [] { return ViewcoreDebugRenderSurface().pixelColor(300, 200) == QColor(Qt::yellow); }));
    stop.store(true);
    worker.join();
}

TEST_F(ViewcoreTest, PicturesKeepTheirShapeInWideAndTallSurfaces) {
    // A square box in the middle of a grey picture; the bars around a fitted
    // picture are black.
    const QColor grey(120, 120, 120);
    struct Case {
        const char* what;
        int width, height;
        std::uint32_t left, top, right, bottom;  // margins as the client sets them
        QRect surface;
    };
    const Case cases[] = {
        {"PAL, wide", 720, 576, 7, 1, 6, 1, QRect(0, 0, 400, 150)},
        {"PAL, tall", 720, 576, 7, 1, 6, 1, QRect(0, 0, 150, 300)},
        {"PAL, the 720x480 shape", 720, 576, 7, 1, 6, 1, QRect(0, 0, 360, 240)},
        {"NTSC, wide", 720, 480, 6, 2, 6, 4, QRect(0, 0, 400, 150)},
        {"NTSC, tall", 720, 480, 6, 2, 6, 4, QRect(0, 0, 150, 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DisplayRect r{c.surface.left(), c.surface.top(), c.surface.right() + 1,
                            c.surface.bottom() + 1};
        m_surface = DPMGAPI_CreateDisplay(m_parent->hwnd(), &r, 0);
        ASSERT_NE(m_surface, kNoWindow);
        TestPicture p(c.width, c.height, grey);
        const int side = c.height / 3;
        p.Fill(QRect(c.width / 2 - side / 2, c.height / 2 - side / 2, side, side), Qt::red);
        const QPoint centre = c.surface.center();
        const QImage shown =
            Show(p, centre, Qt::red, [&] { DPMGAPI_SetMargin(c.left, c.top, c.right, c.bottom); });
        // The box's extent through the centre, counting clearly red pixels.
        auto redRun = [&](QPoint step) {
            int n = 0;
            for (QPoint at = centre; shown.rect().contains(at); at += step) {
                n += Distance(shown.pixelColor(at), Qt::red) < 60 ? 1 : 0;
            }
            for (QPoint at = centre - step; shown.rect().contains(at); at -= step) {
                n += Distance(shown.pixelColor(at), Qt::red) < 60 ? 1 : 0;
            }
            return n;
        };
        const int across = redRun(QPoint(1, 0));
        const int down = redRun(QPoint(0, 1));
        EXPECT_GT(across, 10);
        EXPECT_LE(std::abs(across - down), 1) << across << " x " << down;
        // The bars: black at the ends of the longer side of the surface, the
        // picture right up to the shorter side's edges.
        const bool wide = c.surface.width() * c.height > c.surface.height() * c.width;
        const QPoint ends[] = {wide ? QPoint(0, centre.y()) : QPoint(centre.x(), 0),
                               wide ? QPoint(c.surface.width() - 1, centre.y())
                                    : QPoint(centre.x(), c.surface.height() - 1)};
        const QPoint edges[] = {
            wide ? QPoint(centre.x() + across, 0) : QPoint(0, centre.y() + down),
            wide ? QPoint(centre.x() + across, c.surface.height() - 1)
                 : QPoint(c.surface.width() - 1, centre.y() + down)};
        for (const QPoint& at : ends) {
            EXPECT_EQ(shown.pixelColor(at), QColor(Qt::black)) << at.x() << "," << at.y();
        }
        for (const QPoint& at : edges) {
            EXPECT_LE(Distance(shown.pixelColor(at), grey), 2) << at.x() << "," << at.y();
        }
    }
}
