/*
 * Turns remote keys into changes of the simulated recorder's screen state and playback clock.
 * FindKey maps a (group, code) pair to a row, and ApplyKey acts on that row with the code that
 * matched it, changing ScreenState and PlaybackClock in place. The played time is linear between
 * anchors, a position at a steady time moving at the rate of the state byte, so each key that
 * changes the rate re-anchors first. layoutExtra holds the playback state byte in PLAY and the
 * inset channel in picture-in-picture.
 */
#include "recorder/key_table.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "protocol/playback_keys.h"

namespace recorder {

namespace {

// Each row covers codes firstCode..lastCode of one group and FindKey takes the first match; (3,
// 1..16) picks a channel and (2, 2..10) are the playback panel's keys.
constexpr std::array kRows = {
    KeyRow{3, 1, 16, KeyAction::FullScreen},
    KeyRow{9, 2, 2, KeyAction::Split4},
    KeyRow{9, 3, 3, KeyAction::Split9},
    KeyRow{9, 4, 4, KeyAction::Split16},
    KeyRow{1, 1, 1, KeyAction::Sequence},
    KeyRow{1, 5, 5, KeyAction::Pip},
    KeyRow{1, 3, 3, KeyAction::Zoom},
    KeyRow{1, 6, 6, KeyAction::Freeze},
    KeyRow{0, 51, 51, KeyAction::Live},
    KeyRow{1, 10, 10, KeyAction::StatusOn},
    KeyRow{1, 18, 18, KeyAction::StatusOffStop},
    KeyRow{1, 9, 9, KeyAction::Playback},
    KeyRow{1, 2, 2, KeyAction::PtzMode},
    KeyRow{2, 2, 10, KeyAction::PlaybackKey},
};

// Keys that change the split leave the special screens (picture-in-picture,
// sequence, zoom, freeze) for live, but keep playback and PTZ running.
void SetSplit(ScreenState* s, std::uint8_t layout, std::uint8_t first) {
    // PLAY and PTZ keep their mode and layoutExtra, so the playback state byte survives a split
    // change.
    if (s->screenMode != kModePlay && s->screenMode != kModePtz) {
        s->screenMode = kModeLive;
        s->layoutExtra = 0;
    }
    s->layout = layout;
    s->layoutParam = first;
}

void SetMode(ScreenState* s, std::uint8_t mode) {
    if (s->screenMode == kModePip && mode != kModePip) {
        s->layoutExtra = 0;  // the inset channel means nothing outside picture-in-picture
    }
    s->screenMode = mode;
}

// The playback panel's keys act only while playing. The position is
// re-anchored first so that what has been played so far is kept.
void ApplyPlaybackKey(std::uint8_t group, std::uint8_t code, const KeyContext& ctx, ScreenState* s,
                      PlaybackClock* p) {
    const playback_keys::Row* key = playback_keys::Find(group, code);
    // Outside PLAY, or for a pair the playback table lacks, nothing changes; a (1, 18) press in
    // live thus only hides the status.
    if (key == nullptr || s->screenMode != kModePlay) {
        return;
    }
    if (!p->active) {
        StartPlayback(p, ctx.recorderNow, ctx.steadyNow);
    }
    // Uses the old state's rate, so it must come before NextState. Example: anchor 1000 at 50.0,
    // normal play, now 52.5, StepBack: 1000 + 1*2.5 - 1 = 1001.5, then the state becomes paused
    // 0x15.
    p->anchorPosition +=
        PlaybackRate(s->layoutExtra) * (ctx.steadyNow - p->anchorAt) + key->stepSeconds;
    p->anchorAt = ctx.steadyNow;
    s->layoutExtra = playback_keys::NextState(*key, s->layoutExtra);
    // The Stop row keeps and sets nothing, so the state byte is already 0 here.
    if (key->endsPlayback) {
        s->screenMode = kModeLive;
        p->active = false;
    }
}

}  // namespace

std::span<const KeyRow> KeyTable() {
    return kRows;
}

const KeyRow* FindKey(std::uint8_t group, std::uint8_t code) {
    for (const KeyRow& row : kRows) {
        if (row.group == group && code >= row.firstCode && code <= row.lastCode) {
            return &row;
        }
    }
    return nullptr;
}

double PlaybackRate(std::uint8_t state) {
    if (state & playback_keys::kPaused) {
        return 0;
    }
    // The mask allows 15 but the speed is capped at 10. Example: 0x07 gives rate 4, 0x2A gives
    // -32.
    const int speed = std::min<int>(state & playback_keys::kSpeedMask, playback_keys::kSpeedMax);
    const double rate = std::ldexp(1.0, speed - playback_keys::kSpeedNormal);
    return (state & playback_keys::kBackward) ? -rate : rate;
}

std::int64_t PlaybackPosition(const PlaybackClock& clock, std::uint8_t state, double now) {
    // Played backward long enough, playback stops at the start of the clock.
    const double position = clock.anchorPosition + PlaybackRate(state) * (now - clock.anchorAt);
    return static_cast<std::int64_t>(std::floor(std::max(position, 0.0)));
}

void StartPlayback(PlaybackClock* clock, std::int64_t recorderNow, double now) {
    clock->active = true;
    // Playback starts kPlaybackLagSeconds behind the recorder's time; anchorAt is on the steady
    // clock passed in as now.
    clock->anchorPosition = static_cast<double>(recorderNow - kPlaybackLagSeconds);
    clock->anchorAt = now;
}

void ApplyKey(const KeyRow& row, std::uint8_t code, const KeyContext& ctx, ScreenState* s,
              PlaybackClock* p) {
    // Falls back to kStatusWords when the count is not positive, which keeps the modulo for the
    // inset channel from dividing by zero.
    const int channels = ctx.channels > 0 ? ctx.channels : ScreenState::kStatusWords;
    switch (row.action) {
        case KeyAction::FullScreen:
            SetSplit(s, 1, static_cast<std::uint8_t>(code - 1));
            break;
        case KeyAction::Split4:
            SetSplit(s, 4, 0);
            break;
        case KeyAction::Split9:
            SetSplit(s, 9, 0);
            break;
        case KeyAction::Split16:
            SetSplit(s, 16, 0);
            break;
        case KeyAction::Sequence:
            SetMode(s, kModeSequence);
            break;
        case KeyAction::Pip:
            if (s->screenMode != kModePip) {
                const std::uint8_t main = s->layoutParam;
                s->screenMode = kModePip;
                // The inset is the channel after the main one, wrapping: main 3 of 4 channels
                // gives 0. Pressing the key again in PIP changes nothing.
                s->layoutExtra = static_cast<std::uint8_t>((main + 1) % channels);
            }
            break;
        case KeyAction::Zoom:
            SetMode(s, kModeZoom);
            break;
        case KeyAction::Freeze:
            SetMode(s, kModeFreeze);
            break;
        case KeyAction::Live:
            SetMode(s, kModeLive);
            // SetMode clears layoutExtra only when leaving PIP; live clears it from any mode.
            s->layoutExtra = 0;
            break;
        case KeyAction::StatusOn:
        case KeyAction::StatusOffStop:
            for (auto& word : s->channelStatus) {
                word = row.action == KeyAction::StatusOn ? (word | kStatusShownBit)
                                                         : (word & ~kStatusShownBit);
            }
            if (row.action == KeyAction::StatusOffStop) {
                // (1, 18) is also the playback Stop key, so in PLAY it ends playback as well.
                ApplyPlaybackKey(row.group, code, ctx, s, p);
            }
            break;
        case KeyAction::Playback:
            SetMode(s, kModePlay);
            s->layoutExtra = playback_keys::kNormalPlay;
            // Restarts the clock even when already playing, so the position jumps back to recorder
            // time minus the lag.
            StartPlayback(p, ctx.recorderNow, ctx.steadyNow);
            break;
        case KeyAction::PtzMode:
            SetMode(s, kModePtz);
            break;
        case KeyAction::PlaybackKey:
            ApplyPlaybackKey(row.group, code, ctx, s, p);
            break;
    }
}

}  // namespace recorder
