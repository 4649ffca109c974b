/*
 * Holds the ten rows of the playback panel and the arithmetic on the playback state byte. Find
 * looks a (group, code) pair up among the rows, NextState turns a row and the current state byte
 * into the next one, and PanelKeyPair gives the pair each panel index sends, taking a rotated set
 * for recorder kinds 1 and 5.
 */
#include "protocol/playback_keys.h"

#include <algorithm>
#include <array>

namespace playback_keys {

namespace {

// As keep it carries every old bit over; a keep of 0 drops the old state, so FastForward always
// yields 0x0A.
constexpr std::uint8_t kAll = 0xFF;

using M = Meaning;

// group, code, meaning, keep, toggle, set, speed step, seconds, ends, shown
constexpr std::array kRows = {
    Row{2, 2, M::PauseToggle, kAll, kPaused, 0, 0, 0, false, "PAUSE"},
    Row{2, 3, M::Backward, kAll, kBackward, 0, 0, 0, false, "BACKWARD PLAY : NORMAL"},
    Row{2, 4, M::StepBack, kAll, 0, kPaused, 0, -1, false, "PAUSE"},
    Row{2, 5, M::Slower, kAll, 0, 0, -1, 0, false, "FORWARD PLAY : SLOW 1"},
    Row{2, 6, M::StepForward, kAll, 0, kPaused, 0, 1, false, "PAUSE"},
    Row{2, 7, M::NormalPlay, 0, 0, kNormalPlay, 0, 0, false, "FORWARD PLAY : NORMAL"},
    Row{2, 8, M::Faster, kAll, 0, 0, 1, 0, false, "FORWARD PLAY : FAST 1"},
    Row{2, 9, M::FastBackward, 0, 0, kBackward | kSpeedMax, 0, 0, false, "BACKWARD PLAY : FAST 5"},
    Row{2, 10, M::FastForward, 0, 0, kSpeedMax, 0, 0, false, "FORWARD PLAY : FAST 5"},
    Row{1, 18, M::Stop, 0, 0, 0, 0, 0, true, "LIVE MODE"},
};

}  // namespace

std::span<const Row> Table() {
    return kRows;
}

const Row* Find(std::uint8_t group, std::uint8_t code) {
    for (const Row& row : kRows) {
        if (row.group == group && row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

std::uint8_t NextState(const Row& row, std::uint8_t state) {
    // Example: Faster in paused normal state 0x15 keeps 0x15, then speed 5+1 gives 0x16, still
    // paused; Faster at speed 10 stays at 10 through the clamp.
    auto next = static_cast<std::uint8_t>(((state & row.keep) ^ row.toggle) | row.set);
    if (row.speedStep != 0) {
        const int speed = std::clamp((next & kSpeedMask) + row.speedStep, 0, int{kSpeedMax});
        next = static_cast<std::uint8_t>((next & ~kSpeedMask) | speed);
    }
    return next;
}

std::optional<RemoteKey> PanelKeyPair(int index, int recorderKind) {
    // Per key: the pair for most recorders, and for kinds 1 and 5.
    struct Pairs {
        RemoteKey usual;
        RemoteKey swapped;
    };
    static constexpr Pairs kPairs[kPanelKeys] = {
        {{2, 3}, {2, 3}},  {{2, 7}, {2, 9}},  {{2, 5}, {2, 5}}, {{2, 8}, {2, 8}},
        {{2, 4}, {2, 4}},  {{2, 6}, {2, 6}},  {{2, 2}, {2, 2}}, {{1, 18}, {1, 18}},
        {{2, 9}, {2, 10}}, {{2, 10}, {2, 7}},
    };
    if (index < 0 || index >= kPanelKeys) {
        return std::nullopt;
    }
    // Only indices 1, 8 and 9 differ, rotating codes 7, 9 and 10: index 1 sends (2, 9) to a kind 5
    // recorder.
    return MovesPlaybackKeys(recorderKind) ? kPairs[index].swapped : kPairs[index].usual;
}

}  // namespace playback_keys
