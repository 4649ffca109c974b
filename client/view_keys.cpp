/*
 * Turns a key press into a view action by checking, in order, F11, full screen, a login form, bar
 * focus, channel digits and then the shortcut table, so an earlier case hides the later ones. The
 * same table gives each bar button's shortcut label to the tooltips.
 */
#include "client/view_keys.h"

#include "platform/wintypes.h"

namespace view_keys {

namespace {

// Bar button ids (the skin's numbers, as in the view's BarButtonId).
constexpr int kConnect = 20000;
constexpr int kDisconnect = 20004;
constexpr int kKeyPanel = 20012;
constexpr int kSetup = 20016;
constexpr int kPtzChannelDown = 20028;
constexpr int kPtzChannelUp = 20032;
constexpr int kPtzUp = 20044;
constexpr int kPtzRight = 20052;
constexpr int kPtzDown = 20060;
constexpr int kPtzLeft = 20068;
constexpr int kTalk = 20076;
constexpr int kSearch = 20080;
constexpr int kPtzMode = 20084;

// The virtual-key codes of the function keys are consecutive, so F3 and F11 are offsets from
// VK_F1.
constexpr std::uint32_t kF3 = VK_F1 + 2;
constexpr std::uint32_t kF11 = VK_F1 + 10;

// A row matches only when both the key and the Ctrl state agree: D alone does nothing, while
// Ctrl+D clicks Disconnect.
constexpr Shortcut kShortcuts[] = {
    {kConnect, VK_RETURN, false, "Enter"},
    {kDisconnect, 'D', true, "Ctrl+D"},
    {kKeyPanel, 'K', false, "K"},
    {kSetup, 'S', false, "S"},
    {kTalk, 'T', false, "T"},
    {kSearch, kF3, false, "F3"},
    {kPtzMode, 'P', false, "P"},
    {kPtzChannelDown, VK_NEXT, false, "Page Down"},
    {kPtzChannelUp, VK_PRIOR, false, "Page Up"},
    {kPtzUp, VK_UP, false, "Up"},
    {kPtzDown, VK_DOWN, false, "Down"},
    {kPtzLeft, VK_LEFT, false, "Left"},
    {kPtzRight, VK_RIGHT, false, "Right"},
};

bool IsArrow(std::uint32_t vk) {
    return vk == VK_UP || vk == VK_DOWN || vk == VK_LEFT || vk == VK_RIGHT;
}

// Main keyboard and keypad digits: 1 .. 9 are channels 1 .. 9, 0 is 10.
int ChannelOfDigit(std::uint32_t vk) {
    int digit = -1;
    if (vk >= '0' && vk <= '9') {
        digit = static_cast<int>(vk - '0');
    } else if (vk >= 0x60 && vk <= 0x69) {
        digit = static_cast<int>(vk - 0x60);
    }
    if (digit < 0) {
        // 0 means no digit. For example, '7' gives 7 and keypad 0 gives 10.
        return 0;
    }
    return digit == 0 ? 10 : digit;
}

}  // namespace

KeyAction DecideKeyDown(const KeyContext& c, std::uint32_t vk, bool ctrl) {
    // F11 works in every context, even inside the login form.
    if (vk == kF11) {
        return KeyAction{KeyActionKind::ToggleFullScreen};
    }
    if (c.fullScreen) {
        if (vk == VK_ESCAPE) {
            return KeyAction{KeyActionKind::LeaveFullScreen};
        }
        if (const int n = ChannelOfDigit(vk); n != 0 && !ctrl) {
            return KeyAction{KeyActionKind::Channel, 0, n};
        }
        // In full screen every other key, shortcuts included, is left alone.
        return KeyAction{};
    }
    if (c.inForm) {
        // The fields keep every other key for typing.
        return vk == VK_RETURN && !ctrl ? KeyAction{KeyActionKind::Click, kConnect} : KeyAction{};
    }
    // A focused bar button is held by Space or Enter without Ctrl, ahead of the digits and the
    // shortcut table.
    if (c.barFocus != 0 && (vk == VK_SPACE || vk == VK_RETURN) && !ctrl) {
        return KeyAction{KeyActionKind::Hold, c.barFocus};
    }
    if (const int n = ChannelOfDigit(vk); n != 0 && !ctrl) {
        return KeyAction{KeyActionKind::Channel, 0, n};
    }
    for (const Shortcut& s : kShortcuts) {
        if (s.vk == vk && s.ctrl == ctrl) {
            // The arrows are taken only in PTZ mode, as a hold of the pad button; otherwise they
            // go on as usual.
            if (IsArrow(vk)) {
                // The pad is driven like the mouse drives it: held while the key is.
                return c.ptzMode ? KeyAction{KeyActionKind::Hold, s.buttonId} : KeyAction{};
            }
            return KeyAction{KeyActionKind::Click, s.buttonId};
        }
    }
    return KeyAction{};
}

const Shortcut* ShortcutOf(int buttonId) {
    for (const Shortcut& s : kShortcuts) {
        if (s.buttonId == buttonId) {
            return &s;
        }
    }
    return nullptr;
}

}  // namespace view_keys
