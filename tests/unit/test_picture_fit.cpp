// Placing a picture with its own shape in surfaces of any size.

#include <gtest/gtest.h>

#include "outside/viewcore/picture_fit.h"

using viewcore::FitPicture;
using viewcore::FitRect;

TEST(PictureFit, KeepsThePicturesShapeInWideAndTallSurfaces) {
    // Surface size (sw, sh), picture size (pw, ph) and the picture's sample aspect sarNum:sarDen,
    // with the rectangle expected inside the surface.
    struct Case {
        const char* what;
        int sw, sh, pw, ph, sarNum, sarDen;
        FitRect expected;
    };
    // Worked example: PAL 720×576 in 720×480 scales to height 480 and width 720*480/576 = 600,
    // centred at x = (720-600)/2 = 60. A 10000×1 sliver in 100×100 would be 0.01 high, is kept at
    // 1, and is centred at y = 49. A zero size gives an empty rectangle.
    const Case cases[] = {
        {"PAL in the 720x480 box: pillarboxed, not squeezed",
         720,
         480,
         720,
         576,
         1,
         1,
         {60, 0, 600, 480}},
        {"NTSC less margins: shown pixel for pixel", 720, 480, 708, 474, 1, 1, {6, 3, 708, 474}},
        {"grown by 3 % or more: scaled", 720, 480, 698, 465, 1, 1, {0, 0, 720, 480}},
        {"wide pixels are never left unscaled", 736, 480, 708, 474, 64, 63, {4, 0, 728, 480}},
        {"same shape fills exactly", 720, 480, 720, 480, 1, 1, {0, 0, 720, 480}},
        {"PAL on a wide screen", 1920, 1080, 720, 576, 1, 1, {285, 0, 1350, 1080}},
        {"NTSC on a wide screen", 1920, 1080, 720, 480, 1, 1, {150, 0, 1620, 1080}},
        {"NTSC in a tall surface: letterboxed", 480, 800, 720, 480, 1, 1, {0, 240, 480, 320}},
        {"PAL in a tall surface", 480, 800, 720, 576, 1, 1, {0, 208, 480, 384}},
        {"wide sample aspect stretches the width", 1024, 576, 720, 576, 64, 45, {0, 0, 1024, 576}},
        {"sample aspect with no sense counts as square",
         720,
         480,
         720,
         576,
         0,
         5,
         {60, 0, 600, 480}},
        {"a sliver of a picture stays at least a pixel", 100, 100, 10000, 1, 1, 1, {0, 49, 100, 1}},
        {"no surface", 0, 480, 720, 480, 1, 1, {}},
        {"no picture", 720, 480, 720, 0, 1, 1, {}},
    };
    for (const Case& c : cases) {
        // FitRect is compared as a whole, so the offsets and the size must all match.
        EXPECT_EQ(FitPicture(c.sw, c.sh, c.pw, c.ph, c.sarNum, c.sarDen), c.expected) << c.what;
    }
}
