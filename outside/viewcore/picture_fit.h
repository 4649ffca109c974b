#pragma once
// Where a picture goes in a surface of any size: as large as fits with the
// picture's own shape, centred, the rest left as bars. A picture of square
// pixels that would grow by less than kNearlyFitsPercent is shown pixel for
// pixel instead (a recorder's picture less its margins in a surface of the
// picture's full size): resampling it by a percent or two only blurs it, and
// costs a scaling pass per picture.

#include <algorithm>
#include <cstdint>

namespace viewcore {

constexpr int kNearlyFitsPercent = 3;

struct FitRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const FitRect&) const = default;
};

// pictureWidth x pictureHeight pixels of sarNum:sarDen shape each (square
// when either is not positive) inside surfaceWidth x surfaceHeight. Empty
// when the surface or the picture is.
inline FitRect FitPicture(int surfaceWidth, int surfaceHeight, int pictureWidth, int pictureHeight,
                          int sarNum = 1, int sarDen = 1) {
    if (surfaceWidth <= 0 || surfaceHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0) {
        return {};
    }
    if (sarNum <= 0 || sarDen <= 0) {
        sarNum = sarDen = 1;
    }
    const std::int64_t shownW = std::int64_t{pictureWidth} * sarNum;
    const std::int64_t shownH = std::int64_t{pictureHeight} * sarDen;
    const std::int64_t sw = surfaceWidth;
    const std::int64_t sh = surfaceHeight;
    FitRect r;
    if (sw * shownH <= sh * shownW) {  // as wide as the surface
        r.width = surfaceWidth;
        r.height =
            static_cast<int>(std::clamp<std::int64_t>((sw * shownH + shownW / 2) / shownW, 1, sh));
    } else {  // as tall as the surface
        r.height = surfaceHeight;
        r.width =
            static_cast<int>(std::clamp<std::int64_t>((sh * shownW + shownH / 2) / shownH, 1, sw));
    }
    const bool square = sarNum == sarDen;
    if (square && r.width > pictureWidth &&
        std::int64_t{r.width} * 100 < std::int64_t{pictureWidth} * (100 + kNearlyFitsPercent)) {
        r.width = pictureWidth;
        r.height = pictureHeight;
    }
    r.x = (surfaceWidth - r.width) / 2;
    r.y = (surfaceHeight - r.height) / 2;
    return r;
}

}  // namespace viewcore
