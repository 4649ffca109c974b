#include "client/video_menu.h"

namespace video_menu {

std::array<Item, 2> Items(const Context& c) {
    // The display toggle is the DISPLAY key's: there only while that key could
    // be pressed, and naming what choosing it does.
    return {
        Item{Action::FullScreen, u"Full screen", "F11", true, true, c.fullScreen},
        Item{Action::ToggleDisplay, c.displayOn ? u"Display off" : u"Display on", "",
             c.loggedIn && c.displayKeyEnabled, false, false},
    };
}

}  // namespace video_menu
