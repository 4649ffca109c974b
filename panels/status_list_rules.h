#pragma once
// How the status list shows a line too long for it, as plain decisions: the
// list cuts it at a word's end, and the tooltip that shows it whole stays on
// the screen, wrapping when it is wider than the screen.

#include <functional>
#include <string>
#include <string_view>

namespace status_list {

// Width in pixels of a text in the list's font.
using MeasureFn = std::function<int(std::u16string_view text)>;

// The mark put after a cut line.
inline constexpr std::u16string_view kCutMark = u"\u2026";

// `line` as the list shows it in `width` pixels: whole when it fits; else the
// longest run of whole words that fits with the cut mark after it; a first word
// that alone is too wide is cut where it must be.
std::u16string FitLine(std::u16string_view line, int width, const MeasureFn& measure);

// A rectangle in screen pixels; right and bottom exclusive.
struct Box {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const Box&) const = default;
};

// Where the tooltip of a line goes: over the line, its top-left corner at
// (x, y), as wide as its text (`naturalWidth`) but never wider than the
// screen (`screen`, the screen's free area), then as tall as `heightFor`
// that width gives. It moves left and up only as far as it must to lie on the
// screen.
Box PlaceTip(int x, int y, int naturalWidth, const std::function<int(int width)>& heightFor,
             const Box& screen);

}  // namespace status_list
