#pragma once
// The menu of a right-click on the video: full screen and the display
// toggle. Each text is both its key in section "MENU" of the language file and
// the default shown when the file lacks it.
//
// A plain decision, no Qt: the view builds the menu from what this returns.

#include <array>
#include <string_view>

namespace video_menu {

enum class Action {
    FullScreen,     // the video alone on the whole screen, and back
    ToggleDisplay,  // as the key panel's DISPLAY key
};

struct Item {
    Action action;
    std::u16string_view text;   // untranslated
    std::string_view shortcut;  // shown beside the text; empty: none
    bool enabled;
    bool checkable;
    bool checked;
    bool operator==(const Item&) const = default;
};

struct Context {
    bool fullScreen = false;
    bool displayOn = true;  // the client draws the pictures
    bool loggedIn = false;
    bool displayKeyEnabled = true;  // the key panel's DISPLAY key, when there is a panel
};

std::array<Item, 2> Items(const Context& context);

}  // namespace video_menu
