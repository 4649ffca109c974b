#include "client/view_scale.h"

#include <algorithm>
#include <cmath>

namespace view_scale {

namespace {

// An edge lands before the first window pixel whose centre maps inside, so
// the pixels of a shown rectangle are exactly those that hit it (ToSkin).
int MapEdge(int v, double factor, int offset) {
    return offset + static_cast<int>(std::ceil(v * factor - 0.5));
}

}  // namespace

Scale ScaleFor(Size window, Size design) {
    if (window.width <= 0 || window.height <= 0 || design.width <= 0 || design.height <= 0) {
        return Scale{};
    }
    const bool designFrame = window.width >= design.width && window.height >= design.height &&
                             window.width <= design.width + kDesignBorder &&
                             window.height <= design.height + kDesignBorder;
    if (designFrame) {
        return Scale{};
    }
    Scale s;
    s.factor = std::min(static_cast<double>(window.width) / design.width,
                        static_cast<double>(window.height) / design.height);
    s.offsetX = (window.width - MapEdge(design.width, s.factor, 0)) / 2;
    s.offsetY = (window.height - MapEdge(design.height, s.factor, 0)) / 2;
    return s;
}

Point Scale::ToSkin(Point window) const {
    // The pixel's centre decides, so a scaled rectangle's edge pixels map
    // into the rectangle they came from.
    return Point{static_cast<int>(std::floor((window.x + 0.5 - offsetX) / factor)),
                 static_cast<int>(std::floor((window.y + 0.5 - offsetY) / factor))};
}

Point Scale::ToWindow(Point skin) const {
    return Point{MapEdge(skin.x, factor, offsetX), MapEdge(skin.y, factor, offsetY)};
}

Rect Scale::ToWindow(Rect skin) const {
    return Rect{MapEdge(skin.left, factor, offsetX), MapEdge(skin.top, factor, offsetY),
                MapEdge(skin.right, factor, offsetX), MapEdge(skin.bottom, factor, offsetY)};
}

}  // namespace view_scale
