#pragma once
// How the control is drawn in a window that is not its design size: the whole
// skin scaled by one factor with its aspect kept, centred, and mouse points
// mapped back, so every skin rectangle and hit test keeps its design numbers.
//
// Plain arithmetic, no Qt: the view applies it to its painting, its child
// controls and its mouse messages.

namespace view_scale {

struct Size {
    int width = 0;
    int height = 0;
};

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

// Edges, right and bottom exclusive, as the skin gives them.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const Rect&) const = default;
};

// The control's window is its background plus a border of this many pixels
// on the right and bottom; any size from the background's up to that frame
// shows the design as it is.
constexpr int kDesignBorder = 4;

struct Scale {
    double factor = 1.0;
    int offsetX = 0;  // where the skin's (0, 0) lands in the window
    int offsetY = 0;

    bool Unscaled() const { return factor == 1.0 && offsetX == 0 && offsetY == 0; }
    // A window point to the skin point under it; points off the skin map
    // outside the design rectangle, so they hit nothing.
    Point ToSkin(Point window) const;
    // A skin point or rectangle to the window; edges are mapped one by one,
    // so rectangles that touch in the skin touch in the window.
    Point ToWindow(Point skin) const;
    Rect ToWindow(Rect skin) const;
};

// The scale for a window of `window` pixels showing a skin of `design`. An
// empty window or design gives the identity.
Scale ScaleFor(Size window, Size design);

}  // namespace view_scale
