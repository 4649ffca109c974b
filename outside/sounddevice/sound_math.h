#pragma once
// The arithmetic of the loop and its samples, kept apart so that it can be
// checked against tables.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "outside/sounddevice/sound_device.h"

namespace sounddevice {

constexpr std::uint8_t kSilence = 128;

constexpr bool IsDeviceFormat(const WaveFormat& f) {
    return f.formatTag == kWaveFormatPcm && f.channels == 1 && f.samplesPerSec == 4000 &&
           f.avgBytesPerSec == 4000 && f.blockAlign == 1 && f.bitsPerSample == 8;
}

// Linear gain of a volume in hundredths of a decibel, in 16.16 fixed point:
// 0 dB is 65536; the silent volume is exactly 0, not merely very small.
inline std::int32_t GainQ16(std::int32_t volume) {
    if (volume <= kSoundVolumeSilent) {
        return 0;
    }
    if (volume >= kSoundVolumeFull) {
        return 1 << 16;
    }
    return static_cast<std::int32_t>(std::lround(65536.0 * std::pow(10.0, volume / 2000.0)));
}

// Scales a sample's distance from silence, rounding to nearest.
constexpr std::uint8_t ScaleSample(std::uint8_t sample, std::int32_t gainQ16) {
    const std::int32_t v = static_cast<std::int32_t>(sample) - kSilence;
    return static_cast<std::uint8_t>(kSilence + ((v * gainQ16 + (1 << 15)) >> 16));
}

// Calls f for each notification (sorted by offset) that the play position
// passes while it reads `bytes` from `from` in a loop of `size` bytes, in the
// order it passes them; `bytes` of size or more passes each once.
template <typename F>
void ForEachPassed(std::span<const SoundNotifyPosition> sorted, std::uint32_t from,
                   std::uint32_t bytes, std::uint32_t size, F&& f) {
    const std::size_t n = sorted.size();
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), from,
                                     [](const auto& p, std::uint32_t v) { return p.offset < v; });
    const std::size_t first =
        it == sorted.end() ? 0 : static_cast<std::size_t>(it - sorted.begin());
    for (std::size_t i = 0; i < n; ++i) {
        const SoundNotifyPosition& p = sorted[(first + i) % n];
        if ((p.offset + size - from) % size >= bytes) {
            return;
        }
        f(p);
    }
}

}  // namespace sounddevice
