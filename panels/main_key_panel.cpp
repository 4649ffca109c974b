/*
 * Builds the key panel's 31 skin keys, sets each key's enabled and checked look from the
 * recorder's channel count and screen mode, and turns a click into a REMOTE KEY pair or a client
 * action. BuildKeys runs once, from the constructor. RefreshKeys runs on the window thread
 * whenever the panel is shown or a kMsgRefreshKeys arrives; RequestRefresh posts that message and
 * may be called from any thread. OnButton is reached through SkinPanel's UM_BUTTON_CLICK and reads
 * the keys' checked flags and the owner's current status. Every key is reached through Key, which
 * searches the panel's button chain by id.
 */
#include "panels/main_key_panel.h"

#include <array>

#include "protocol/client_messages.h"
#include "protocol/recorder_values.h"

namespace {

// What the mode step does to a group of keys.
enum : char {
    // Characters of a mode row. Apply treats any character other than kOn, kOff and kCheck as
    // kKeep.
    kKeep = 'k',   // unchanged
    kOn = '+',     // enabled, state normal
    kOff = '-',    // disabled, state disabled
    kCheck = 'c',  // look unchanged, checked set (never cleared here)
};

// Columns of a mode row, in this order.
enum Column : int {
    // Each looks string is indexed by these columns. A new column needs a character added to every
    // row of kModeRows, at the same place.
    kColChannels,
    kColDivisions,
    kColChannelStatus,
    kColPlayback,
    kColPlaybackStop,
    kColFreeze,
    kColSequence,
    kColPip,
    kColFreezeRelease,
    kColZoom,
    kColDisplay,
    kColFunctions,
    kColumnCount
};

// One table row. RefreshKeys reads looks[0] to looks[kColumnCount - 1] without checking the
// length. For Live, "kk++++++-+++" keeps the channel and division keys, enables the next six,
// disables freeze release, and enables zoom, display and both function keys.
struct ModeRow {
    ScreenMode mode;
    const char* looks;  // kColumnCount characters
};

// The recorder's screen modes and what each does to the keys; modes not in
// the table (RECORD among them) leave every key alone. The close key is
// never touched.
constexpr std::array<ModeRow, 11> kModeRows{{
    {ScreenMode::Live, "kk++++++-+++"},
    {ScreenMode::Play, "kk--k-----+k"},
    {ScreenMode::Menu, "----------+-"},
    {ScreenMode::Sequence, "------c---+-"},
    {ScreenMode::Pip, "-------c--+-"},
    {ScreenMode::Zoom, "k--------c+k"},
    {ScreenMode::Freeze, "k-------+--k"},
    {ScreenMode::Search, "----------+-"},
    {ScreenMode::Ptz, "k---------+k"},
    {ScreenMode::Login, "----------+-"},
    {ScreenMode::Did, "++---+----+-"},
}};

// Key id of channel n, counted from 1. n = 1 gives 20200 and n = 16 gives 20260, the key just
// below kDivisionA.
UINT ChannelKey(int n) {
    return MainKeyPanel::kFirstKey + 4 * static_cast<UINT>(n - 1);
}

// Applies one cell of a mode row to one key. A null key is skipped. kOff goes through
// SetEnabled(false), which also sets the state to disabled.
void Apply(ImageButton* b, char look) {
    if (b == nullptr) {
        return;
    }
    switch (look) {
        case kOn:
            b->SetEnabled(true);
            break;
        case kOff:
            b->SetEnabled(false);
            break;
        case kCheck:
            b->SetChecked(true);
            break;
        default:
            break;
    }
}

}  // namespace

MainKeyPanel::MainKeyPanel(KeyPanelOwner& owner, QWidget* parent, SkinSource* source)
    : SkinPanel(kBackgroundId, &owner, kDockPlace, parent, source) {
    BuildKeys();
}

MainKeyPanel::~MainKeyPanel() = default;

void MainKeyPanel::BuildKeys() {
    // Creates the 31 keys from 20200 to 20320 in steps of 4, so the chain holds them in id order.
    for (UINT id = kFirstKey; id <= kLastKey; id += 4) {
        CreateButton(id);
    }
    // The five toggles use their checked picture set, so a checked toggle draws pressed.
    for (UINT id : {kChannelStatus, kSequence, kPip, kZoom, kDisplay}) {
        Key(id)->MakeToggle(true);
    }
    // Freeze release starts disabled. In RefreshKeys the Freeze row enables it and the Live row
    // disables it.
    Key(kFreezeRelease)->SetEnabled(false);
    // Draws every visible key into the back buffer once, then repaints the whole panel.
    DrawButtons();
}

void MainKeyPanel::RefreshKeys() {
    // The display toggle shows a display that the client turned off.
    if (!Owner().DisplayEnabled()) {
        // This step only checks the display toggle; nothing in RefreshKeys clears it.
        Key(kDisplay)->SetChecked(true);
    }

    // channelEvent ends true when any of the first min(channels, 16) channel statuses has a
    // kChannelEventBits bit. With a count of 0 or less the loop is skipped and the toggle is
    // unchecked.
    const int channels = Owner().ChannelCount();
    const FrameStatusHeader status = Owner().CurrentStatus();
    bool channelEvent = false;
    for (int ch = 0; ch < channels && ch < 16; ++ch) {
        if ((status.channelStatus(ch) & kChannelEventBits) != 0) {
            channelEvent = true;
        }
    }
    Key(kChannelStatus)->SetChecked(channelEvent);

    // Only the counts 4, 8 and 16 reshape these keys. With 8, keys 1 to 8 and divisions A and B
    // are enabled, while keys 9 to 16 and division C are disabled. Any other count leaves them as
    // they were.
    if (channels == 4 || channels == 8 || channels == 16) {
        for (int n = 1; n <= 16; ++n) {
            Key(ChannelKey(n))->SetEnabled(n <= channels);
        }
        Key(kDivisionA)->SetEnabled(true);
        Key(kDivisionB)->SetEnabled(channels >= 8);
        Key(kDivisionC)->SetEnabled(channels >= 16);
    }

    const auto mode = static_cast<ScreenMode>(status.screenMode());
    const ModeRow* row = nullptr;
    for (const ModeRow& r : kModeRows) {
        if (r.mode == mode) {
            row = &r;
        }
    }
    // A mode missing from the table returns here, so only the steps above take effect.
    if (row == nullptr) {
        return;
    }
    const char* look = row->looks;
    for (int n = 1; n <= 16; ++n) {
        // The mode step runs after the count step. A '-' cell disables keys the count just
        // enabled, while a 'k' cell keeps the count's choice.
        Apply(Key(ChannelKey(n)), look[kColChannels]);
    }
    for (UINT id : {kDivisionA, kDivisionB, kDivisionC}) {
        Apply(Key(id), look[kColDivisions]);
    }
    Apply(Key(kChannelStatus), look[kColChannelStatus]);
    Apply(Key(kPlayback), look[kColPlayback]);
    Apply(Key(kPlaybackStop), look[kColPlaybackStop]);
    Apply(Key(kFreeze), look[kColFreeze]);
    Apply(Key(kSequence), look[kColSequence]);
    Apply(Key(kPip), look[kColPip]);
    Apply(Key(kFreezeRelease), look[kColFreezeRelease]);
    Apply(Key(kZoom), look[kColZoom]);
    Apply(Key(kDisplay), look[kColDisplay]);
    // Both function keys share one column.
    Apply(Key(kFunction19), look[kColFunctions]);
    Apply(Key(kFunction20), look[kColFunctions]);
}

void MainKeyPanel::RequestRefresh() {
    // Posted rather than called, so the refresh runs on the panel's window thread whichever thread
    // asks for it. It arrives as kMsgRefreshKeys in WindowProc.
    PostMessage(hwnd(), kMsgRefreshKeys, 0, 0);
}

void MainKeyPanel::OnButton(UINT id) {
    // Key ids give an index from 0 (20200) to 120 (20320) in steps of 4. Anything else is not a
    // key of this panel.
    const int index = static_cast<int>(id) - static_cast<int>(kFirstKey);
    if (index < 0 || index > 120 || index % 4 != 0) {
        return;
    }
    // The toggles answer with their state after the click's own flip.
    const bool checked = Key(id) != nullptr && Key(id)->checked != 0;
    auto send = [this](RemoteKey k) { Owner().SendRemoteKey(k.group, k.code); };

    if (id < kDivisionA) {
        // A channel key sends its channel number: id 20212 gives index 12 and code 4.
        send({kKeyGroupChannel, static_cast<std::uint8_t>(index / 4 + 1)});
        return;
    }
    switch (id) {
        case kDivisionA:
            send({9, 2});
            break;
        case kDivisionB:
            send({9, 3});
            break;
        case kDivisionC:
            send({9, 4});
            break;
        case kChannelStatus:
            checked ? send({1, 10}) : send(kKeyPlaybackStop);
            break;
        case kPlayback:
            // The view arms the playback panel before the recorder answers.
            PostMessage(Owner().ViewWindow(), UM_PLAY_PANEL, kPlayPanelArm, 0);
            send({1, 9});
            break;
        case kPlaybackStop:
            PostMessage(Owner().ViewWindow(), UM_PLAY_PANEL, kPlayPanelHide, 0);
            send(kKeyPlaybackStop);
            break;
        case kFreeze:
            send({1, 6});
            break;
        case kSequence:
            checked ? send({1, 1}) : send(kKeyLeaveMode);
            break;
        case kPip:
            checked ? send({1, 5}) : send(kKeyLeaveMode);
            break;
        case kFreezeRelease:
            // Sent only while the last status reports the freeze mode. In any other mode the click
            // sends nothing.
            if (Owner().CurrentStatus().screenMode() ==
                static_cast<std::uint8_t>(ScreenMode::Freeze)) {
                send(kKeyLeaveMode);
            }
            break;
        case kZoom:
            checked ? send({1, 3}) : send(kKeyLeaveMode);
            break;
        case kDisplay:
            // The display toggle acts on the client only; no pair is sent.
            Owner().ToggleDisplay();
            break;
        case kClose:
            // The owner unchecks its view toggle before the panel hides itself.
            Owner().KeyPanelClosed();
            hide();
            break;
        case kFunction19:
            send({1, 19});
            break;
        case kFunction20:
            send({1, 20});
            break;
        default:
            break;
    }
}

LRESULT MainKeyPanel::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        // Every show refreshes the keys, so a panel that was hidden catches up with status changes
        // it missed. A hide is swallowed and not passed to SkinPanel.
        case WM_SHOWWINDOW:
            if (wParam != 0) {
                RefreshKeys();
            }
            return 0;
        case kMsgRefreshKeys:
            RefreshKeys();
            return 0;
        default:
            return SkinPanel::WindowProc(msg, wParam, lParam);
    }
}
