// The video's right-click menu: which items stand how.

#include <gtest/gtest.h>

#include "client/video_menu.h"

using video_menu::Action;
using video_menu::Context;
using video_menu::Items;

// Only the first two items are checked. Across the rows, the full-screen item is always enabled
// and checkable and its check follows context.fullScreen. The display item is never checked, its
// text names the state a click would switch to, and it is disabled when loggedIn or
// displayKeyEnabled is false.
TEST(VideoMenu, FullScreenIsCheckedWhileOnAndTheDisplayItemFollowsItsKey) {
    struct Case {
        Context context;
        bool fullScreenChecked;
        std::u16string_view displayText;
        bool displayEnabled;
    };
    // Fields left out of a designated initializer take their defaults. The first four rows rely on
    // displayKeyEnabled defaulting to enabled, and the last row relies on fullScreen defaulting to
    // off.
    const Case cases[] = {
        {{.fullScreen = false, .displayOn = true, .loggedIn = true}, false, u"Display off", true},
        {{.fullScreen = true, .displayOn = true, .loggedIn = true}, true, u"Display off", true},
        {{.fullScreen = true, .displayOn = false, .loggedIn = true}, true, u"Display on", true},
        // No recorder to show: nothing to turn off.
        {{.fullScreen = false, .displayOn = true, .loggedIn = false}, false, u"Display off", false},
        // The DISPLAY key is disabled in the recorder's current screen mode.
        {{.displayOn = false, .loggedIn = true, .displayKeyEnabled = false},
         false,
         u"Display on",
         false},
    };
    for (const Case& c : cases) {
        // Bools stream as 0 or 1 in a fixed order, so a failing row shows as a four-digit pattern.
        SCOPED_TRACE(testing::Message() << c.context.fullScreen << c.context.displayOn
                                        << c.context.loggedIn << c.context.displayKeyEnabled);
        const auto items = Items(c.context);
        EXPECT_EQ(items[0].action, Action::FullScreen);
        EXPECT_EQ(items[0].text, u"Full screen");
        EXPECT_EQ(items[0].shortcut, "F11");
        EXPECT_TRUE(items[0].enabled);
        EXPECT_TRUE(items[0].checkable);
        EXPECT_EQ(items[0].checked, c.fullScreenChecked);
        EXPECT_EQ(items[1].action, Action::ToggleDisplay);
        EXPECT_EQ(items[1].text, c.displayText);
        EXPECT_EQ(items[1].enabled, c.displayEnabled);
        EXPECT_FALSE(items[1].checked);
    }
}
