#pragma once
// What a recorder does with each key of the playback panel. The panel sends
// fixed (group, code) pairs; their meaning is the recorder's, and this table
// is the one place that names it. The recorder simulator acts by it and the
// client skin draws each playback key with the picture of its meaning.
//
// The playback state is byte 11 of the frame status header in PLAY mode:
// bits 0-3 the speed index 0..10 (5 normal; the rate is 2^(index - 5)),
// bit 4 paused, bit 5 backward. Plain data, no I/O.

#include <cstdint>
#include <optional>
#include <span>

#include "protocol/recorder_values.h"

namespace playback_keys {

constexpr std::uint8_t kSpeedMask = 0x0F;
constexpr std::uint8_t kPaused = 0x10;
constexpr std::uint8_t kBackward = 0x20;
constexpr std::uint8_t kSpeedNormal = 5;
constexpr std::uint8_t kSpeedMax = 10;
// Forward at normal speed, running: where playback starts.
constexpr std::uint8_t kNormalPlay = kSpeedNormal;

enum class Meaning : std::uint8_t {
    PauseToggle,
    Backward,  // turns the direction round, speed kept
    Slower,
    Faster,
    StepBack,
    StepForward,
    NormalPlay,
    FastBackward,
    FastForward,
    Stop,  // ends playback: back to live
};

struct Row {
    std::uint8_t group = 0;
    std::uint8_t code = 0;
    Meaning meaning = Meaning::Stop;
    // The state byte after the key: the old one masked with `keep`, xor
    // `toggle`, or `set`; then a speedStep other than 0 moves the speed index
    // by that much, within 0..kSpeedMax.
    std::uint8_t keep = 0;
    std::uint8_t toggle = 0;
    std::uint8_t set = 0;
    std::int8_t speedStep = 0;
    // The played time moves by this many seconds at once.
    std::int8_t stepSeconds = 0;
    // Playback ends: the recorder goes back to live (screen mode 0).
    bool endsPlayback = false;
    // What the client's status list then shows when the key is pressed in
    // normal forward play: the speed line of the new state byte, or for a key
    // that ends playback the name of the new mode.
    const char* shownAfterNormalPlay = "";
};

// The ten keys of the playback panel, one row each.
std::span<const Row> Table();
// The row of a pair, or null for a pair that is not a playback key.
const Row* Find(std::uint8_t group, std::uint8_t code);
// The state byte after the key of `row`, pressed in `state`.
std::uint8_t NextState(const Row& row, std::uint8_t state);

// The playback panel has ten keys, numbered 0..9 in the order of their skin
// ids. The pair key `index` sends to a recorder of `recorderKind`: kinds 1 and
// 5 move three codes around. Nothing for an index out of range.
constexpr int kPanelKeys = 10;
std::optional<RemoteKey> PanelKeyPair(int index, int recorderKind);

}  // namespace playback_keys
