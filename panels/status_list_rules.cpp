#include "panels/status_list_rules.h"

#include <algorithm>

namespace status_list {

namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

std::u16string WithMark(std::u16string_view head) {
    std::u16string s(head);
    s += kCutMark;
    return s;
}

}  // namespace

std::u16string FitLine(std::u16string_view line, int width, const MeasureFn& measure) {
    if (measure(line) <= width) {
        return std::u16string(line);
    }
    // Longest first: every end of a word, from the last one back.
    for (std::size_t end = line.size(); end > 0; --end) {
        const bool wordEnd = !IsBlank(line[end - 1]) && end < line.size() && IsBlank(line[end]);
        if (wordEnd && measure(WithMark(line.substr(0, end))) <= width) {
            return WithMark(line.substr(0, end));
        }
    }
    // Not even the first word fits: it is cut where it must be, never inside
    // a surrogate pair.
    std::size_t end = line.size();
    while (end > 0) {
        --end;
        if (end > 0 && line[end] >= 0xDC00 && line[end] <= 0xDFFF) {
            continue;  // would split a pair: one further back
        }
        if (measure(WithMark(line.substr(0, end))) <= width) {
            break;
        }
    }
    return WithMark(line.substr(0, end));
}

Box PlaceTip(int x, int y, int naturalWidth, const std::function<int(int width)>& heightFor,
             const Box& screen) {
    const int screenWidth = std::max(1, screen.right - screen.left);
    const int screenHeight = std::max(1, screen.bottom - screen.top);
    const int width = std::clamp(naturalWidth, 1, screenWidth);
    const int height = std::clamp(heightFor(width), 1, screenHeight);
    // Left or up only as far as needed; never off the left or top edge.
    const int left = std::max(screen.left, std::min(x, screen.right - width));
    const int top = std::max(screen.top, std::min(y, screen.bottom - height));
    return Box{left, top, left + width, top + height};
}

}  // namespace status_list
