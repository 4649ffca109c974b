/*
 * Turns one picture's status header into a DisplayDecision, keeping in DisplayMemory what is
 * needed to spot changes between pictures: the screen mode, whether any channel has an event, and
 * the key lock. Most outputs fire only on such a change, so an unchanged header leaves the search
 * button, PTZ mode and key lock alone. MarginsFor picks the edge crop by video system and size.
 */
#include "media/display_rules.h"

#include <algorithm>

#include "protocol/client_messages.h"

DisplayDecision DecideDisplay(const FrameStatusHeader& status, const DisplayInput& in,
                              DisplayMemory* memory) {
    DisplayDecision d;
    const auto mode = static_cast<ScreenMode>(status.screenMode());
    d.pip = mode == ScreenMode::Pip;
    // In PIP the division parameter is the main channel and the PIP byte the inset. Otherwise the
    // pair is the division layout and the division parameter.
    d.layoutFirst = d.pip ? status.divisionParam() : status.divisionLayout();
    d.layoutSecond = d.pip ? status.pipOrPlayback() : status.divisionParam();

    // The playback panel follows the recorder's playback.
    d.playPanel = in.playPanel;
    // Armed turns into Shown only once the recorder plays unpaused. Outside Play, a shown panel is
    // hidden while an armed one stays armed.
    if (mode == ScreenMode::Play) {
        d.showSpeed = true;
        if (in.playPanel == PlayPanelState::Armed &&
            (status.pipOrPlayback() & kPlayPausedBit) == 0) {
            d.playPanel = PlayPanelState::Shown;
            d.playPanelMessage = kPlayPanelPlaying;
        }
    } else if (in.playPanel == PlayPanelState::Shown) {
        d.playPanel = PlayPanelState::Hidden;
        d.playPanelMessage = kPlayPanelHide;
    }

    const bool search = (in.rights & kRightSearch) != 0;
    // The first picture after a reset always counts as a change, because lastScreenMode starts at
    // -1. A mode that needs the search right denies access to users without it.
    if (status.screenMode() != memory->lastScreenMode) {
        memory->lastScreenMode = status.screenMode();
        d.modeChanged = true;
        d.refreshKeyPanel = true;
        if (NeedsSearchRight(mode)) {
            d.denyAccess = !search;
            d.searchButton = false;
        } else if (search) {
            d.searchButton = true;
        }
        // PTZ mode turns on only with the remote right, and turns off on entering any other mode.
        if (mode == ScreenMode::Ptz) {
            if ((in.rights & kRightRemote) != 0) {
                d.ptzMode = true;
            }
        } else {
            d.ptzMode = false;
        }
    }

    bool active = false;
    // At most 16 channels are checked; only a change in whether any has event bits set refreshes
    // the key panel.
    for (int c = 0; c < std::min(in.channelCount, 16); ++c) {
        active = active || (status.channelStatus(c) & kChannelEventBits) != 0;
    }
    if (active != memory->channelEventActive) {
        memory->channelEventActive = active;
        d.refreshKeyPanel = true;
    }

    if (status.keyLock() != memory->keyLock) {
        memory->keyLock = status.keyLock();
        d.keyLock = memory->keyLock != 0 ? KeyLockChange::On : KeyLockChange::Off;
    }
    return d;
}

// Only exactly 640x480 counts as VGA. Example: NTSC at 640x480 gives left 14, top 2, right 10,
// bottom 14.
DisplayMargins MarginsFor(bool ntsc, std::uint32_t width, std::uint32_t height) {
    const bool vga = width == 640 && height == 480;
    if (ntsc) {
        return vga ? DisplayMargins{14, 2, 10, 14} : DisplayMargins{6, 2, 6, 4};
    }
    return vga ? DisplayMargins{15, 1, 10, 2} : DisplayMargins{7, 1, 6, 1};
}
