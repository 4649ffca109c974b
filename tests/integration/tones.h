#pragma once
// Which of the simulated recorder's channel tones a stretch of its sound
// carries (8-bit unsigned samples at 4 kHz).

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "recorder/sound_source.h"

namespace tones {

// Power of one frequency in the samples (Goertzel).
inline double PowerAt(const std::vector<std::uint8_t>& s, double hz) {
    const double c = 2.0 * std::cos(2.0 * std::numbers::pi * hz / 4000.0);
    double s1 = 0, s2 = 0;
    for (std::uint8_t v : s) {
        const double s0 = (static_cast<double>(v) - 128.0) + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// The channel (0-based) whose tone is loudest in the samples.
inline int LoudestChannel(const std::vector<std::uint8_t>& s) {
    int best = -1;
    double bestPower = 0;
    for (int ch = 0; ch < 16; ++ch) {
        const double p = PowerAt(s, recorder::ChannelToneHz(ch));
        if (p > bestPower) {
            bestPower = p;
            best = ch;
        }
    }
    return best;
}

}  // namespace tones
