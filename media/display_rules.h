#pragma once
// What the display does with a picture's status header besides showing it:
// the layout call, the playback panel, the mode line, access denial, PTZ-mode
// sync, the key panel refresh and the key lock. Decided here as a plain
// function; the view's display step carries the decision out.

#include <cstdint>
#include <optional>

#include "media/stream_buffers.h"
#include "protocol/recorder_values.h"

// The playback panel as the display sees it (m_playMode).
enum class PlayPanelState : std::int32_t {
    Hidden = 0,
    Armed = 1,  // playback asked for; the panel shows once the recorder plays
    Shown = 2,
};

// What the display remembers between pictures. The Display worker's own;
// reset on the window thread while the workers are stopped.
struct DisplayMemory {
    std::int32_t lastScreenMode = -1;  // -1: the next picture counts as a change
    bool channelEventActive = false;
    std::uint8_t keyLock = 0;
};

struct DisplayInput {
    std::uint32_t rights = 0;  // login rights bits
    int channelCount = 16;
    PlayPanelState playPanel = PlayPanelState::Hidden;
};

enum class KeyLockChange { None, On, Off };

struct DisplayDecision {
    // The layout call: picture-in-picture (main, inset) or division (layout, first).
    bool pip = false;
    std::uint32_t layoutFirst = 0;
    std::uint32_t layoutSecond = 0;
    bool showSpeed = false;  // PLAY: the speed line of the playback state byte
    PlayPanelState playPanel = PlayPanelState::Hidden;
    // UM_PLAY_PANEL to post to the view (its wParam), when the panel changes.
    std::optional<std::uint32_t> playPanelMessage;
    bool modeChanged = false;          // show the mode line
    bool denyAccess = false;           // stop drawing: "YOU DO NOT HAVE ACCESS"
    std::optional<bool> searchButton;  // enable or disable the search button
    std::optional<bool> ptzMode;       // m_ptzMode and the PTZ-mode toggle
    bool refreshKeyPanel = false;
    KeyLockChange keyLock = KeyLockChange::None;
};

// Decides for one picture and updates `memory`.
DisplayDecision DecideDisplay(const FrameStatusHeader& status, const DisplayInput& in,
                              DisplayMemory* memory);

// Display margins (picture pixels cut from each edge) by video system and size.
struct DisplayMargins {
    std::uint32_t left, top, right, bottom;
};
DisplayMargins MarginsFor(bool ntsc, std::uint32_t width, std::uint32_t height);
