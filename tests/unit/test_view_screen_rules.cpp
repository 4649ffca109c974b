// The control's scaling arithmetic and its keyboard decisions, as tables.

#include <gtest/gtest.h>

#include "client/view_keys.h"
#include "client/view_scale.h"
#include "platform/wintypes.h"

using view_scale::Point;
using view_scale::Rect;
using view_scale::ScaleFor;

namespace {

// Skin coordinates are laid out on this design size, and every Scale below maps between it and a
// window.
constexpr view_scale::Size kDesign{1024, 768};
// Skin rectangles that must keep their meaning in any window: the video, the
// two dock places under it, the connect button and a PTZ arrow.
constexpr Rect kVideo{12, 12, 732, 492};
constexpr Rect kKeyDock{16, 513, 520, 658};
constexpr Rect kPlayDock{522, 513, 660, 658};
constexpr Rect kConnect{24, 521, 128, 545};
constexpr Rect kPtzUp{409, 521, 433, 545};

// This is a half-open test: left and top are inside, right and bottom are not, which is why the
// corner checks below use right - 1 and bottom - 1.
bool Inside(Point p, const Rect& r) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

// The factor is the smaller of the two window-to-design ratios, and the leftover space is split
// evenly. At 1600x1000, 1000/768 ≈ 1.302 beats 1600/1024 = 1.5625, the skin is about 1333 wide,
// and (1600 - 1333) / 2 gives offsetX 133. At 800x800 the skin height is 600, so offsetY is 100.
TEST(ViewScale, WindowSizesGiveFactorAndCentredOffset) {
    struct Case {
        view_scale::Size window;
        double factor;
        int offsetX, offsetY;
    } const cases[] = {
        {{1024, 768}, 1.0, 0, 0},              // the design itself
        {{1028, 772}, 1.0, 0, 0},              // the control's window: design plus border
        {{1026, 768}, 1.0, 0, 0},              //
        {{2048, 1536}, 2.0, 0, 0},             // twice, same aspect
        {{512, 384}, 0.5, 0, 0},               // half
        {{1600, 1000}, 1000.0 / 768, 133, 0},  // wider than the design: bars left and right
        {{800, 800}, 800.0 / 1024, 0, 100},    // taller: bars above and below
        {{1029, 772}, 1029.0 / 1024, 0, 0},    // just past the border: scaled
        {{0, 0}, 1.0, 0, 0},                   // no window yet
    };
    // The border-sized windows 1028x772 and 1026x768 keep factor 1.0, while 1029x772 is already
    // scaled by 1029/1024. A zero-sized window also falls back to 1.0 with no offset rather than a
    // zero factor.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.width << "x" << c.window.height);
        const view_scale::Scale s = ScaleFor(c.window, kDesign);
        EXPECT_DOUBLE_EQ(s.factor, c.factor);
        EXPECT_EQ(s.offsetX, c.offsetX);
        EXPECT_EQ(s.offsetY, c.offsetY);
    }
    EXPECT_TRUE(ScaleFor({1028, 772}, kDesign).Unscaled());
    EXPECT_FALSE(ScaleFor({1600, 1000}, kDesign).Unscaled());
}

// Mapping scales each edge and adds the offset. The video's left edge at 1600x1000 is 12 ×
// 1000/768 = 15.625, plus 133, about 148.6, which the table expects as 149.
TEST(ViewScale, SkinRectanglesMapToTheWindowAndHitsMapBack) {
    struct Case {
        view_scale::Size window;
        Rect skin;
        Rect window_rect;
    } const cases[] = {
        {{1028, 772}, kVideo, kVideo},
        {{1028, 772}, kKeyDock, kKeyDock},
        {{1600, 1000}, kVideo, {149, 16, 1086, 641}},
        {{1600, 1000}, kKeyDock, {154, 668, 810, 857}},
        {{1600, 1000}, kPlayDock, {813, 668, 992, 857}},
        {{2048, 1536}, kVideo, {24, 24, 1464, 984}},
        {{2048, 1536}, kPlayDock, {1044, 1026, 1320, 1316}},
        {{512, 384}, kVideo, {6, 6, 366, 246}},
        {{512, 384}, kKeyDock, {8, 256, 260, 329}},
        {{800, 800}, kVideo, {9, 109, 572, 484}},
        {{800, 800}, kPlayDock, {408, 501, 516, 614}},
        {{800, 800}, kConnect, {19, 507, 100, 526}},
        {{1600, 1000}, kPtzUp, {666, 678, 697, 710}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.width << "x" << c.window.height << " skin "
                                        << c.skin.left << "," << c.skin.top);
        const view_scale::Scale s = ScaleFor(c.window, kDesign);
        const Rect w = s.ToWindow(c.skin);
        EXPECT_EQ(w, c.window_rect);
        // Every corner pixel of the shown rectangle hits the skin rectangle,
        // and the pixels just outside it do not.
        for (const Point p : {Point{w.left, w.top}, Point{w.right - 1, w.top},
                              Point{w.left, w.bottom - 1}, Point{w.right - 1, w.bottom - 1}}) {
            // Rounding in ToWindow and ToSkin must agree at the edges, so the outermost drawn
            // pixels still land inside the half-open skin rectangle.
            EXPECT_TRUE(Inside(s.ToSkin(p), c.skin)) << p.x << "," << p.y;
        }
        // One pixel beyond each of the four sides must map outside the skin rectangle, so the
        // mapping does not grow a rectangle by a pixel on any side.
        for (const Point p : {Point{w.left - 1, w.top}, Point{w.right, w.bottom - 1},
                              Point{w.left, w.top - 1}, Point{w.left, w.bottom}}) {
            EXPECT_FALSE(Inside(s.ToSkin(p), c.skin)) << p.x << "," << p.y;
        }
    }
}

TEST(ViewScale, PointsRoundTripAndLetterboxHitsNothing) {
    const view_scale::Scale big = ScaleFor({1600, 1000}, kDesign);
    for (const Point p : {Point{0, 0}, Point{10, 10}, Point{511, 383}, Point{1023, 767}}) {
        // Skin points taken to the window and back must come out exactly, even though 1000/768 is
        // not a whole number, so ToSkin has to undo ToWindow's rounding.
        EXPECT_EQ(big.ToSkin(big.ToWindow(p)), p);
    }
    // The bars beside the skin lie outside the design rectangle.
    const Rect design{0, 0, 1024, 768};
    // Here the skin spans about x 133 to 1466 in the window. So x 10 maps to a negative skin x,
    // and x 1590 maps to about 1119, past 1024. At 800x800 the point y 50 lies above the offset of
    // 100.
    EXPECT_FALSE(Inside(big.ToSkin({10, 500}), design));
    EXPECT_FALSE(Inside(big.ToSkin({1590, 500}), design));
    EXPECT_FALSE(Inside(ScaleFor({800, 800}, kDesign).ToSkin({400, 50}), design));
    // The corner square of key mode is still the top-left corner of the skin.
    EXPECT_EQ(big.ToSkin({133, 0}), (Point{0, 0}));
}

// An empty KeyAction means the key is left alone, as for letters and digits typed into the form.
// Each other row names a kind and, where needed, a button id and a channel number.
TEST(ViewKeys, KeyDownDecisions) {
    using view_keys::KeyAction;
    using view_keys::KeyActionKind;
    using view_keys::KeyContext;
    // Function keys are consecutive virtual-key codes, so F11 and F3 are counted from F1.
    constexpr std::uint32_t kF11 = VK_F1 + 10;
    constexpr std::uint32_t kF3 = VK_F1 + 2;
    const KeyContext plain{};
    const KeyContext form{.inForm = true};
    const KeyContext ptz{.ptzMode = true};
    const KeyContext full{.fullScreen = true};
    // barFocus holds the id of the bar button with keyboard focus, and Space and Enter then hold
    // that button.
    const KeyContext barFocus{.barFocus = 20076};
    struct Case {
        const char* what;
        KeyContext context;
        std::uint32_t vk;
        bool ctrl;
        KeyAction action;
    } const cases[] = {
        {"Enter in the form connects", form, VK_RETURN, false, {KeyActionKind::Click, 20000}},
        {"letters in the form are typed", form, 'K', false, {}},
        {"digits in the form are typed", form, '5', false, {}},
        {"F11 from the form", form, kF11, false, {KeyActionKind::ToggleFullScreen}},
        {"F11 enters", plain, kF11, false, {KeyActionKind::ToggleFullScreen}},
        {"F11 leaves", full, kF11, false, {KeyActionKind::ToggleFullScreen}},
        {"Escape leaves", full, VK_ESCAPE, false, {KeyActionKind::LeaveFullScreen}},
        {"Escape outside full screen", plain, VK_ESCAPE, false, {}},
        {"digit 1", plain, '1', false, {KeyActionKind::Channel, 0, 1}},
        {"digit 9", plain, '9', false, {KeyActionKind::Channel, 0, 9}},
        {"digit 0 is channel 10", plain, '0', false, {KeyActionKind::Channel, 0, 10}},
        {"keypad 4", plain, 0x64, false, {KeyActionKind::Channel, 0, 4}},
        {"digit in full screen", full, '3', false, {KeyActionKind::Channel, 0, 3}},
        {"shortcuts wait in full screen", full, 'K', false, {}},
        {"arrow in PTZ mode holds", ptz, VK_UP, false, {KeyActionKind::Hold, 20044}},
        {"left arrow", ptz, VK_LEFT, false, {KeyActionKind::Hold, 20068}},
        {"right arrow", ptz, VK_RIGHT, false, {KeyActionKind::Hold, 20052}},
        {"down arrow", ptz, VK_DOWN, false, {KeyActionKind::Hold, 20060}},
        {"arrow outside PTZ mode", plain, VK_UP, false, {}},
        {"space on the focused button", barFocus, VK_SPACE, false, {KeyActionKind::Hold, 20076}},
        {"enter on the focused button", barFocus, VK_RETURN, false, {KeyActionKind::Hold, 20076}},
        {"space without bar focus", plain, VK_SPACE, false, {}},
        {"K: key panel", plain, 'K', false, {KeyActionKind::Click, 20012}},
        {"Ctrl+D: disconnect", plain, 'D', true, {KeyActionKind::Click, 20004}},
        {"D alone is nothing", plain, 'D', false, {}},
        {"F3: search", plain, kF3, false, {KeyActionKind::Click, 20080}},
        {"Page Up: PTZ channel up", plain, VK_PRIOR, false, {KeyActionKind::Click, 20032}},
        {"Ctrl+digit is not a channel", plain, '1', true, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(view_keys::DecideKeyDown(c.context, c.vk, c.ctrl), c.action) << c.what;
    }
}

TEST(ViewKeys, ShortcutTableNamesTheKeyOfEachButton) {
    ASSERT_NE(view_keys::ShortcutOf(20004), nullptr);
    EXPECT_STREQ(view_keys::ShortcutOf(20004)->label, "Ctrl+D");
    EXPECT_STREQ(view_keys::ShortcutOf(20000)->label, "Enter");
    // ShortcutOf returns null for a button without a key, and the loop below skips such ids.
    EXPECT_EQ(view_keys::ShortcutOf(20008), nullptr);  // exit has none
    // Each shortcut, pressed, clicks or holds the button it names.
    for (int id = 20000; id <= 20084; id += 4) {
        const view_keys::Shortcut* s = view_keys::ShortcutOf(id);
        if (s == nullptr) {
            continue;
        }
        const view_keys::KeyAction a = view_keys::DecideKeyDown({.ptzMode = true}, s->vk, s->ctrl);
        EXPECT_EQ(a.buttonId, id) << s->label;
    }
}
