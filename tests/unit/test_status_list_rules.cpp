// The status list's long lines: cut at a word's end in the list, and a
// tooltip that stays on the screen.

#include <gtest/gtest.h>

#include "panels/status_list_rules.h"

using status_list::Box;
using status_list::FitLine;
using status_list::PlaceTip;

namespace {

// Every unit 10 pixels wide; the cut mark too.
int TenEach(std::u16string_view text) {
    return static_cast<int>(text.size()) * 10;
}

}  // namespace

TEST(StatusListRules, LinesAreCutAtAWordsEnd) {
    struct Case {
        std::u16string_view line;
        int width;
        std::u16string_view shown;
    };
    const Case cases[] = {
        // Fits: whole, also exactly.
        {u"LIVE MODE", 200, u"LIVE MODE"},
        {u"LIVE MODE", 90, u"LIVE MODE"},
        // The design's longest refusal in a narrow list: never "...FULL O".
        {u"CONNECTION DENIED DUE TO FULL OF USERS", 300, u"CONNECTION DENIED DUE TO FULL\u2026"},
        {u"CONNECTION DENIED DUE TO FULL OF USERS", 299, u"CONNECTION DENIED DUE TO\u2026"},
        // Runs of blanks: the cut goes after the word, not after the blanks.
        {u"NO   ANSWER", 80, u"NO\u2026"},
        // A first word too wide on its own is cut where it must be.
        {u"ABCDEFGHIJ KL", 50, u"ABCD\u2026"},
        {u"ABCDEFGHIJ", 5, u"\u2026"},
        // Never inside a surrogate pair.
        {u"A\U0001F600B", 39, u"A\u2026"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FitLine(c.line, c.width, TenEach), c.shown) << c.width;
    }
}

TEST(StatusListRules, TipStaysOnTheScreenAndWrapsWhenWiderThanIt) {
    const Box screen{0, 0, 800, 600};
    const auto lines = [](int width) { return width >= 500 ? 20 : 40; };  // wraps below 500
    struct Case {
        const char* what;
        int x, y, natural;
        Box placed;
    };
    const Case cases[] = {
        {"fits where it is", 100, 100, 300, {100, 100, 400, 140}},
        {"moved left to the screen's edge", 600, 100, 500, {300, 100, 800, 120}},
        {"as wide as the screen, wrapped", 600, 100, 1500, {0, 100, 800, 120}},
        {"moved up above the bottom", 100, 590, 300, {100, 560, 400, 600}},
        {"never off the top left", -50, -10, 100, {0, 0, 100, 40}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlaceTip(c.x, c.y, c.natural, lines, screen), c.placed) << c.what;
    }
    // On a second screen to the right of the first.
    EXPECT_EQ(PlaceTip(1900, 50, 300, lines, Box{800, 0, 2000, 900}), (Box{1700, 50, 2000, 90}));
}
