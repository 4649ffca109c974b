/*
 * Maps a skinned button's id to its hover help text. Ids of the view's bar (20000 to 20084) and of
 * the key panel (20200 to 20320), all in steps of 4, are found in the fixed table kRows. Ids from
 * 20400 upward in steps of 4 are playback-panel keys: the key's index goes through
 * playback_keys::PanelKeyPair for the given recorder kind to a group and code, and the row found
 * for that pair chooses the text by its meaning. Any other id gets an empty view. ToolTip joins a
 * help text with a shortcut label.
 */
#include "client/button_help.h"

#include <array>

#include "protocol/playback_keys.h"

namespace button_help {

namespace {

// The text points at a string literal, so the view stays valid for the life of the program.
struct Row {
    int id;
    std::u16string_view text;
};

// The view's bar and the key panel. The held PTZ keys steer the camera in PTZ
// mode and are the recorder's own arrow keys outside it.
constexpr std::array kRows = {
    Row{20000, u"Connect to the recorder"},
    Row{20004, u"Disconnect from the recorder"},
    Row{20008, u"Close the viewer"},
    Row{20012, u"Show or hide the recorder's front-panel keys"},
    Row{20016, u"Stream and sound settings of the recorder"},
    Row{20020, u"Zoom in (hold)"},
    Row{20024, u"Zoom out (hold)"},
    Row{20028, u"PTZ camera: previous channel"},
    Row{20032, u"PTZ camera: next channel"},
    Row{20036, u"Focus near (hold)"},
    Row{20040, u"Focus far (hold)"},
    Row{20044, u"Up (hold): turns the camera in PTZ mode, else the recorder's arrow key"},
    Row{20048, u"Up and right (hold): turns the camera in PTZ mode"},
    Row{20052, u"Right (hold): turns the camera in PTZ mode, else the recorder's arrow key"},
    Row{20056, u"Down and right (hold): turns the camera in PTZ mode"},
    Row{20060, u"Down (hold): turns the camera in PTZ mode, else the recorder's arrow key"},
    Row{20064, u"Down and left (hold): turns the camera in PTZ mode"},
    Row{20068, u"Left (hold): turns the camera in PTZ mode, else the recorder's arrow key"},
    Row{20072, u"Up and left (hold): turns the camera in PTZ mode"},
    Row{20076, u"Talk with the recorder's site (two-way audio); click again to stop"},
    Row{20080, u"Search the recordings"},
    Row{20084, u"PTZ mode: steer the camera of the channel shown; click again to leave"},

    Row{20200, u"Channel 1 alone on the screen"},
    Row{20204, u"Channel 2 alone on the screen"},
    Row{20208, u"Channel 3 alone on the screen"},
    Row{20212, u"Channel 4 alone on the screen"},
    Row{20216, u"Channel 5 alone on the screen"},
    Row{20220, u"Channel 6 alone on the screen"},
    Row{20224, u"Channel 7 alone on the screen"},
    Row{20228, u"Channel 8 alone on the screen"},
    Row{20232, u"Channel 9 alone on the screen"},
    Row{20236, u"Channel 10 alone on the screen"},
    Row{20240, u"Channel 11 alone on the screen"},
    Row{20244, u"Channel 12 alone on the screen"},
    Row{20248, u"Channel 13 alone on the screen"},
    Row{20252, u"Channel 14 alone on the screen"},
    Row{20256, u"Channel 15 alone on the screen"},
    Row{20260, u"Channel 16 alone on the screen"},
    Row{20264, u"Four channels on the screen"},
    Row{20268, u"Nine channels on the screen"},
    Row{20272, u"Sixteen channels on the screen"},
    Row{20276, u"STATUS: the recorder marks each channel's state; press STATUS again to clear"},
    Row{20280, u"PLAY: play back recordings (the playback keys appear)"},
    Row{20284, u"STOP: end playback, back to live"},
    Row{20288, u"FREEZE: hold the picture still; RELEASE lets it run again"},
    Row{20292, u"SEQ: the recorder shows the channels in turn; press SEQ again to leave"},
    Row{20296, u"PIP: one channel inset in another; press PIP again to leave"},
    Row{20300, u"RELEASE: let a frozen picture run again"},
    Row{20304, u"ZOOM: enlarge part of the picture; press ZOOM again to leave"},
    Row{20308,
        u"DISPLAY: stop drawing the video here (the picture stays still); press DISPLAY again to "
        u"resume"},
    Row{20312, u"Hide these keys"},
    Row{20316, u"F1: the recorder's function key 1; what it does is set on the recorder"},
    Row{20320, u"F2: the recorder's function key 2; what it does is set on the recorder"},
};

// The playback panel's ids start here and also go in steps of 4.
constexpr int kFirstPlaybackKey = 20400;

// Turns what a playback key does into its help text. The switch returns for each listed meaning;
// any other value falls through to an empty view.
std::u16string_view PlaybackHelp(playback_keys::Meaning meaning) {
    using M = playback_keys::Meaning;
    switch (meaning) {
        case M::PauseToggle:
            return u"Pause or resume playback";
        case M::Backward:
            return u"Turn the playing direction round";
        case M::Slower:
            return u"Play slower";
        case M::Faster:
            return u"Play faster";
        case M::StepBack:
            return u"Pause and step back";
        case M::StepForward:
            return u"Pause and step forward";
        case M::NormalPlay:
            return u"Play forward at normal speed";
        case M::FastBackward:
            return u"Fast backward";
        case M::FastForward:
            return u"Fast forward";
        case M::Stop:
            return u"End playback, back to live";
    }
    return {};
}

}  // namespace

std::u16string_view HelpText(int id, int recorderKind) {
    // The fixed table is tried first, so its ids never reach the playback mapping.
    for (const Row& row : kRows) {
        if (row.id == id) {
            return row.text;
        }
    }
    // Ids below 20400, and ids whose offset from 20400 is not a multiple of 4, are no button of
    // ours. Example: 20408 passes and becomes key index 2, while 20410 is refused.
    if (id < kFirstPlaybackKey || (id - kFirstPlaybackKey) % 4 != 0) {
        return {};
    }
    const auto pair = playback_keys::PanelKeyPair((id - kFirstPlaybackKey) / 4, recorderKind);
    // Both steps can come back empty: no pair for this index and recorder kind, or no playback row
    // for the pair. Either case gives an empty help text.
    const playback_keys::Row* row = pair ? playback_keys::Find(pair->group, pair->code) : nullptr;
    return row != nullptr ? PlaybackHelp(row->meaning) : std::u16string_view();
}

// Example: help "Zoom in (hold)" with label "Ctrl+I" gives "Zoom in (hold) (Ctrl+I)"; an empty
// label returns the help unchanged.
std::u16string ToolTip(std::u16string_view help, std::string_view shortcutLabel) {
    std::u16string tip(help);
    if (!shortcutLabel.empty()) {
        tip += u" (";
        // Each char of the label is widened to one char16_t unchanged, so an ASCII label comes
        // through as written.
        tip.append(shortcutLabel.begin(), shortcutLabel.end());
        tip += u')';
    }
    return tip;
}

}  // namespace button_help
