// The display library: camera titles in the cells of the layout, the clock,
// the notice, and values from the worker that take effect with the next
// picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "outside/viewcore/screen_layout.h"
#include "tests/gui/viewcore_fixture.h"

using namespace viewcore_test;

// Each of the 16 channels gets a distinct title, so a title drawn in the wrong cell or for the
// wrong channel changes pixels outside where the checks below allow text.
TEST_F(ViewcoreTest, SplitScreenTitlesStayInTheirOwnCells) {
    for (std::uint32_t ch = 0; ch < 16; ++ch) {
        SetTitle(ch, "C" + std::to_string(ch + 1));
    }
    DPMGAPI_SetDrawOSD(kOsdTitles);

    struct Case {
        int layout, first;
    };
    // Each case pairs a layout with the first channel shown. In {4, 14}, cells 0 and 1 show
    // channels 14 and 15, while cells 2 and 3 would be channels 16 and 17, so they must stay
    // untitled.
    const Case cases[] = {{4, 0}, {4, 14}, {9, 0}, {9, 12}, {16, 0}, {1, 3}, {7, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "layout " << c.layout << " first " << c.first);
        // The picture is the surface's size, so picture and surface pixels agree.
        const int n = screen_layout::SideOf(c.layout);
        const TestPicture p = SplitPicture(kSurfaceW, kSurfaceH, n * n);
        // The expected geometry always uses first channel 0. Below, c.first only decides which
        // cells count as visible, not where the cells lie.
        const auto all = screen_layout::Division(n * n, 0, 16, kSurfaceW, kSurfaceH);
        DPMGAPI_DisplayClear();
        // The probe sits two pixels inside the bottom-right corner of cell 0, far from its title
        // box. Show can then wait for the cell's own colour there without text getting in the way.
        const QPoint probe(all.cell[0].x + all.cell[0].width - 2,
                           all.cell[0].y + all.cell[0].height - 2);
        const QImage shown = Show(p, probe, CellColour(0), [&] {
            DPMGAPI_SetDivision(static_cast<std::uint32_t>(c.layout),
                                static_cast<std::uint32_t>(c.first));
        });
        auto cellOf = [&](QPoint pt) {
            for (int i = 0; i < all.count; ++i) {
                const auto& cell = all.cell[i];
                if (QRect(cell.x, cell.y, cell.width, cell.height).contains(pt)) {
                    return i;
                }
            }
            return -1;
        };
        // This counts, per cell, the pixels that differ from the cell colour. A visible cell must
        // end up with some and a hidden one with none.
        std::vector<int> marked(static_cast<std::size_t>(all.count), 0);
        for (const QPoint& pt :
             Differences(shown, [&](QPoint q) { return CellColour(cellOf(q)); })) {
            const int i = cellOf(pt);
            const auto& cell = all.cell[i];
            // Cell i shows channel first + i, and only channels 0 to 15 exist. For example, with
            // layout 9 and first 12, cells 4 to 8 fall past 15 and must stay blank.
            const bool visible = c.first + i < 16;
            // The title area is the cell's top-left 60 x 24. It shrinks to the cell itself when
            // the cell is smaller than that.
            const QRect titleArea(cell.x, cell.y, std::min(cell.width, 60),
                                  std::min(cell.height, 24));
            // ASSERT stops the test at the first stray pixel rather than reporting every pixel of
            // a misplaced title.
            ASSERT_TRUE(visible && titleArea.contains(pt))
                << "text at " << pt.x() << "," << pt.y() << " in cell " << i;
            ++marked[static_cast<std::size_t>(i)];
        }
        for (int i = 0; i < all.count; ++i) {
            EXPECT_EQ(marked[static_cast<std::size_t>(i)] > 0, c.first + i < 16) << "cell " << i;
            // A visible cell's label box covers its top-left corner.
            const QPoint corner(all.cell[i].x + 1, all.cell[i].y + 1);
            // A difference of more than 24 from the cell colour at (1, 1) means a label box is
            // drawn there. This must hold exactly for the visible cells.
            EXPECT_EQ(Distance(shown.pixelColor(corner), CellColour(i)) > 24, c.first + i < 16)
                << "corner of cell " << i;
        }
    }
}

TEST_F(ViewcoreTest, PictureInPictureTitleSitsInTheInsetThroughCropAndScale) {
    SetTitle(2, "MAIN");
    SetTitle(5, "INSET");
    DPMGAPI_SetDrawOSD(kOsdTitles);
    // 240 x 180 picture, margins 12, 9, 12, 9: 216 x 162 (the surface's shape)
    // shown on 320 x 240.
    const QColor mainColour(40, 90, 160);
    const QColor insetColour(200, 170, 60);
    TestPicture p(240, 180, mainColour);
    // The cells are computed in the 240 x 180 picture's own coordinates. Filling the second cell
    // gives the inset a colour of its own, so its mapped position can be checked on screen.
    const auto cells = screen_layout::PictureInPicture(2, 5, 16, 240, 180);
    ASSERT_EQ(cells.count, 2);
    const auto& inset = cells.cell[1];
    p.Fill(QRect(inset.x, inset.y, inset.width, inset.height), insetColour);

    // Both factors come to about 1.4815, so the crop keeps the aspect. Margins 12 and 9 are
    // subtracted before scaling and each edge is rounded to the nearest pixel. For example, an
    // inset at x = 120 maps to (120 - 12) * 1.4815 + 0.5 → 160.
    const double sx = 320.0 / 216;
    const double sy = 240.0 / 162;
    const QRect insetShown(
        static_cast<int>((inset.x - 12) * sx + 0.5), static_cast<int>((inset.y - 9) * sy + 0.5),
        static_cast<int>(inset.width * sx + 0.5), static_cast<int>(inset.height * sy + 0.5));
    // The probe is offset 10 pixels down and right from the inset's centre. This keeps it on the
    // inset colour and away from the inset's title box at its top-left.
    const QImage shown = Show(p, insetShown.center() + QPoint(10, 10), insetColour, [] {
        DPMGAPI_SetMargin(12, 9, 12, 9);
        DPMGAPI_SetDivisionPIP(2, 5);
    });
    auto expected = [&](QPoint pt) { return insetShown.contains(pt) ? insetColour : mainColour; };
    // The inset's scaled edges blend the two colours.
    auto onEdge = [&](QPoint pt) {
        return insetShown.adjusted(-2, -2, 2, 2).contains(pt) &&
               !insetShown.adjusted(2, 2, -2, -2).contains(pt);
    };
    // The main title box lies at the shown frame's top-left, not at the picture's, because the
    // margins crop away the picture's first 12 columns and 9 rows.
    const QRect mainTitle(0, 0, 70, 24);
    const QRect insetTitle(insetShown.topLeft(), QSize(70, 24));
    int inMain = 0;
    int inInset = 0;
    for (const QPoint& pt : Differences(shown, expected, onEdge)) {
        if (mainTitle.contains(pt)) {
            ++inMain;
        } else if (insetTitle.adjusted(-1, -1, 0, 0).contains(pt)) {
            ++inInset;
        } else {
            ADD_FAILURE() << "text at " << pt.x() << "," << pt.y();
            break;
        }
    }
    EXPECT_GT(inMain, 0);
    EXPECT_GT(inInset, 0);
    // The label boxes start right at the corners of the mapped cells.
    for (const QPoint corner : {QPoint(0, 0), insetShown.topLeft() + QPoint(1, 1)}) {
        for (const QPoint d : {QPoint(0, 0), QPoint(2, 0), QPoint(0, 2), QPoint(2, 2)}) {
            EXPECT_GT(Distance(shown.pixelColor(corner + d), expected(corner + d)), 24)
                << "box missing at " << (corner + d).x() << "," << (corner + d).y();
        }
    }
}

TEST_F(ViewcoreTest, TextIsReadableOnDarkAndLightPictures) {
    SetTitle(0, "CAMERA");
    DPMGAPI_SetDrawOSD(kOsdTitles);
    // Each background differs from the one before, so the probe sees the change.
    for (const QColor background : {QColor(Qt::white), QColor(Qt::black), QColor(Qt::gray)}) {
        const QImage shown =
            Show(TestPicture(kSurfaceW, kSurfaceH, background), QPoint(300, 200), background);
        int darker = 0;
        int lighter = 0;
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 80; ++x) {
                // qGray gives a pixel's brightness. A pixel counts as darker or lighter only if it
                // differs from the background's brightness by more than 60, which ignores the
                // blending at glyph edges.
                const int v = qGray(shown.pixel(x, y));
                darker += v < qGray(background.rgb()) - 60 ? 1 : 0;
                lighter += v > qGray(background.rgb()) + 60 ? 1 : 0;
            }
        }
        // The box stands out from light pictures, the text from dark ones.
        EXPECT_GT(darker + lighter, 20) << background.name().toStdString();
        // Grey only needs enough contrast in total, since either the box or the text may supply
        // it.
        if (background == QColor(Qt::white)) {
            EXPECT_GT(darker, 0);
        }
        if (background == QColor(Qt::black)) {
            EXPECT_GT(lighter, 0);
        }
    }
}

TEST_F(ViewcoreTest, ClockInTheBottomRightCorner) {
    SetTitle(0, "CAM1");
    const QColor grey(100, 100, 100);
    const TestPicture p(kSurfaceW, kSurfaceH, grey);
    // The clock must fall within the bottom-right 170 x 30 and a title within the top-left 70 x
    // 24. Every other pixel must stay the picture's grey.
    const QRect corner(kSurfaceW - 170, kSurfaceH - 30, 170, 30);
    const QRect topLeft(0, 0, 70, 24);

    struct Case {
        std::uint32_t flags;
        bool clock;
        bool title;
    };
    // All four flag combinations are covered. The clock appears only with kOsdTime and the title
    // only with kOsdTitles, so with flags 0 nothing is drawn.
    const Case cases[] = {{0, false, false},
                          {kOsdTime, true, false},
                          {kOsdTitles, false, true},
                          {kOsdTime | kOsdTitles, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "flags " << c.flags);
        DPMGAPI_SetDrawOSD(c.flags);
        DPMGAPI_DisplayClear();
        const QImage shown =
            Show(p, QPoint(160, 120), grey, [] { DPMGAPI_SetTime(2009, 3, 11, 5, 0, 0); });
        int inCorner = 0;
        int inTopLeft = 0;
        for (const QPoint& pt : Differences(shown, [&](QPoint) { return grey; })) {
            if (corner.contains(pt)) {
                ++inCorner;
            } else if (topLeft.contains(pt)) {
                ++inTopLeft;
            } else {
                // break reports a misplaced text once instead of once per pixel.
                ADD_FAILURE() << "text at " << pt.x() << "," << pt.y();
                break;
            }
        }
        EXPECT_EQ(inCorner > 0, c.clock);
        EXPECT_EQ(inTopLeft > 0, c.title);
    }
}

TEST_F(ViewcoreTest, ValuesFromTheWorkerTakeEffectWithTheNextPicture) {
    DPMGAPI_SetDrawOSD(kOsdTime | kOsdTitles);
    for (std::uint32_t ch = 0; ch < 16; ++ch) {
        SetTitle(ch, "CH");
    }
    const QColor grey(100, 100, 100);
    const TestPicture p(kSurfaceW, kSurfaceH, grey);
    // The first picture uses a single-cell layout, so only one title is shown, at the top-left.
    const QImage first = Show(p, QPoint(160, 60), grey, [] {
        DPMGAPI_SetTime(2009, 3, 11, 5, 0, 0);
        DPMGAPI_SetDivision(1, 0);
    });

    // New clock and layout without a picture: the shown one keeps its own.
    OnWorker([] {
        DPMGAPI_SetTime(2010, 12, 31, 23, 59, 59);
        DPMGAPI_SetDivision(4, 0);
        DPMGAPI_SetDrawOSD(kOsdTime | kOsdTitles);  // asks for a repaint
    });
    PumpFor(50);
    // Exact equality after 50 ms shows that neither the new time nor the four-cell layout was used
    // in any repaint while no new picture arrived.
    EXPECT_EQ(ViewcoreDebugRenderSurface(), first);

    // The next picture brings them along.
    GiveFromWorker(p);
    QImage next;
    ASSERT_TRUE(PumpUntil([&] {
        next = ViewcoreDebugRenderSurface();
        return next != first;
    }));
    const QRect corner(kSurfaceW - 170, kSurfaceH - 30, 170, 30);
    // Only the clock corner has to differ between the two renders, since the time moved from 2009
    // to 2010.
    EXPECT_NE(next.copy(corner), first.copy(corner));
    // The four-cell layout puts titles at the tops of the right-hand cells too.
    auto textIn = [&](const QImage& img, const QRect& r) {
        int n = 0;
        for (const QPoint& pt : Differences(img, [&](QPoint) { return grey; })) {
            n += r.contains(pt) ? 1 : 0;
        }
        return n;
    };
    // With four cells on 320 x 240, each cell is 160 x 120. The right-hand cells begin at x = 160,
    // with title boxes at their tops.
    const QRect secondCell(160, 0, 60, 24);
    const QRect fourthCell(160, 120, 60, 24);
    EXPECT_EQ(textIn(first, secondCell), 0);
    EXPECT_EQ(textIn(first, fourthCell), 0);
    EXPECT_GT(textIn(next, secondCell), 0);
    EXPECT_GT(textIn(next, fourthCell), 0);
}

TEST_F(ViewcoreTest, TitlesStopAtTwentyEightBytesOrAtNul) {
    DPMGAPI_SetDrawOSD(kOsdTitles);
    const QColor grey(90, 90, 90);
    Show(TestPicture(kSurfaceW, kSurfaceH, grey), QPoint(300, 200), grey);
    // Each call replaces channel 0's title and waits 20 ms. The renders can then be compared
    // directly, since the picture stays the same.
    auto renderWith = [](const std::uint8_t* title) {
        DPMGAPI_SetCameraTitle(0, title);
        PumpFor(20);
        return ViewcoreDebugRenderSurface();
    };
    // 28 narrow letters and no NUL, followed by more text the library must not read.
    std::uint8_t longTitle[40];
    std::memset(longTitle, 'i', 28);
    std::memset(longTitle + 28, 'W', 12);
    std::uint8_t exact[29] = {};
    std::memset(exact, 'i', 28);
    // longTitle has no NUL in its 40 bytes. Rendering the same as 28 'i's followed by NUL shows
    // that nothing past byte 28 is drawn.
    EXPECT_EQ(renderWith(longTitle), renderWith(exact));

    std::uint8_t withNul[28] = {'A', 'B', 0, 'C', 'D'};
    std::uint8_t shortOne[28] = {'A', 'B'};
    const QImage a = renderWith(withNul);
    // Text after a NUL is ignored, so "AB\0CD" draws as "AB".
    EXPECT_EQ(a, renderWith(shortOne));
    std::uint8_t other[28] = {'A', 'W'};
    // This confirms that the comparisons above can tell titles apart at all.
    EXPECT_NE(a, renderWith(other));

    // Channels outside the surface's range are ignored.
    DPMGAPI_SetCameraTitle(16, longTitle);
    DPMGAPI_SetCameraTitle(0xFFFFFFFFu, longTitle);
    EXPECT_EQ(renderWith(shortOne), a);
}

TEST_F(ViewcoreTest, NoticeIsCentredAndClearsWithEmptyText) {
    const QRect centre(kSurfaceW / 2 - 80, kSurfaceH / 2 - 16, 160, 32);
    // This returns -1 as soon as any differing pixel lies outside the centre box, and otherwise
    // the number of differing pixels. A positive result means there is text and all of it is
    // centred.
    auto textOutside = [&](const QImage& img, QColor background) {
        int in = 0;
        for (const QPoint& pt : Differences(img, [&](QPoint) { return background; })) {
            if (!centre.contains(pt)) {
                return -1;
            }
            ++in;
        }
        return in;
    };
    // Over a blank surface and over a picture.
    DPMGAPI_SetNotice(u"DISPLAY OFF");
    QImage blank;
    ASSERT_TRUE(PumpUntil([&] {
        blank = ViewcoreDebugRenderSurface();
        return !AllBlack(blank);
    }));
    EXPECT_GT(textOutside(blank, Qt::black), 0);
    const QColor grey(100, 100, 100);
    const QImage over = Show(TestPicture(kSurfaceW, kSurfaceH, grey), QPoint(10, 10), grey);
    EXPECT_GT(textOutside(over, grey), 0);

    // Both an empty string and a null pointer must clear the notice. Setting "X" first ensures
    // that each one has a notice to remove.
    for (const char16_t* clear : {u"", static_cast<const char16_t*>(nullptr)}) {
        DPMGAPI_SetNotice(u"X");
        DPMGAPI_SetNotice(clear);
        PumpFor(20);
        // Zero means every pixel is back to the grey picture, with no notice left in the centre
        // either.
        EXPECT_EQ(textOutside(ViewcoreDebugRenderSurface(), grey), 0);
    }
}

TEST_F(ViewcoreTest, LaggingClockIsMarkedUntilItIsLiveAgain) {
    DPMGAPI_SetDrawOSD(kOsdTime);
    const QColor grey(100, 100, 100);
    const TestPicture p(kSurfaceW, kSurfaceH, grey);
    // This corner is wider than the 170 used for the plain clock, so the wider lagging text still
    // falls inside it.
    const QRect corner(kSurfaceW - 200, kSurfaceH - 30, 200, 30);
    const QImage live =
        Show(p, QPoint(160, 120), grey, [] { DPMGAPI_SetTime(2009, 3, 11, 5, 0, 0); });
    // Pixels with far more red than blue: amber text.
    auto amber = [&](const QImage& img) {
        int n = 0;
        for (int y = corner.top(); y <= corner.bottom(); ++y) {
            for (int x = corner.left(); x <= corner.right(); ++x) {
                const QColor c = img.pixelColor(x, y);
                // Red exceeding blue by more than 80 picks out amber but not grey, white or black
                // text, where red and blue stay equal.
                n += c.red() - c.blue() > 80 ? 1 : 0;
            }
        }
        return n;
    };
    // The widest text reaches furthest left.
    auto leftmostText = [&](const QImage& img) {
        int left = kSurfaceW;
        for (const QPoint& pt : Differences(img, [&](QPoint) { return grey; })) {
            left = std::min(left, pt.x());
        }
        return left;
    };
    EXPECT_EQ(amber(live), 0);

    // Unlike the clock and layout values, the lag set from the worker shows up without a new
    // picture, so the render changes on its own.
    OnWorker([] { DPMGAPI_SetClockLag(12); });
    QImage lagging;
    ASSERT_TRUE(PumpUntil([&] {
        lagging = ViewcoreDebugRenderSurface();
        return lagging != live;
    }));
    EXPECT_GT(amber(lagging), 20);
    EXPECT_LT(leftmostText(lagging), leftmostText(live));

    OnWorker([] { DPMGAPI_SetClockLag(0); });
    // Returning the lag to 0 must restore the live render exactly: no amber and the original
    // width.
    EXPECT_TRUE(PumpUntil([&] { return ViewcoreDebugRenderSurface() == live; }));
}
