#pragma once
// The control's keyboard: what a key pressed in the view does, and the one
// table of the bar's shortcuts (the tooltips show them from here).
//
// Plain decisions, no Qt: the view feeds virtual-key codes and its context.

#include <cstdint>

namespace view_keys {

enum class KeyActionKind {
    None,   // not ours: the key goes on as usual
    Click,  // press and release the bar button at once
    Hold,   // press the bar button now, release it on this key's release
    ToggleFullScreen,
    LeaveFullScreen,
    Channel,  // the recorder shows this channel alone
};

struct KeyAction {
    KeyActionKind kind = KeyActionKind::None;
    int buttonId = 0;  // Click, Hold
    int channel = 0;   // Channel: 1 .. 10
    bool operator==(const KeyAction&) const = default;
};

struct KeyContext {
    bool inForm = false;      // a login field has the keyboard focus
    bool ptzMode = false;     // the PTZ-mode toggle is on
    bool fullScreen = false;  // the video is shown alone on the screen
    int barFocus = 0;         // the bar button with the keyboard focus; 0 none
};

// A key going down (not a key's auto-repeat). ctrl: the Control key is held.
KeyAction DecideKeyDown(const KeyContext& context, std::uint32_t vk, bool ctrl);

struct Shortcut {
    int buttonId;
    std::uint32_t vk;
    bool ctrl;
    const char* label;  // as a tooltip shows it, e.g. "Ctrl+D"
};

// The shortcut of a bar button, or null when it has none.
const Shortcut* ShortcutOf(int buttonId);

// The key that toggles full screen, for the tooltips.
constexpr const char* kFullScreenLabel = "F11";

}  // namespace view_keys
