/*
 * Makes the recorder's sound, a tone per channel with a click at the start of each second of the
 * recorder clock, and cuts it into timed chunks with headers. Reset sets the track's settings and
 * clock and restarts its counters at zero; Due then returns every whole chunk whose end has
 * passed, taking the channel from the screen state.
 */
#include "recorder/sound_source.h"

#include <cmath>
#include <numbers>

#include "recorder/key_table.h"

namespace recorder {
namespace {

// 0: uint32 1; 4: uint32 length; 8: uint32 stamp of the first sample; 12: 0.
std::vector<std::uint8_t> EncodeAudioHeader(std::uint32_t stampMs, std::uint32_t length) {
    // Little-endian words 1, length and stamp; bytes 12 .. 15 stay zero.
    std::vector<std::uint8_t> h(16, 0);
    const std::uint32_t words[3] = {1, length, stampMs};
    for (int w = 0; w < 3; ++w) {
        for (int b = 0; b < 4; ++b) {
            h[static_cast<std::size_t>(w * 4 + b)] = static_cast<std::uint8_t>(words[w] >> (8 * b));
        }
    }
    return h;
}

}  // namespace

int ChannelToneHz(int channel) {
    // Example: channel 0 is 250 Hz, channel 3 is 550 Hz.
    return 250 + 100 * channel;
}

int SoundChannel(const ScreenState& screen, int chosen) {
    if (screen.layout == 1 || screen.screenMode == kModePip) {
        return screen.layoutParam;
    }
    return chosen;
}

void ComposeSound(int channel, std::uint32_t startMs, std::int64_t clockMsAtZero, std::uint8_t* out,
                  std::size_t count) {
    const double step = 2.0 * std::numbers::pi * ChannelToneHz(channel) / kSoundSamplesPerSecond;
    // The phase comes from the absolute sample index, so the tone runs on without a jump from one
    // chunk to the next.
    const std::int64_t first = std::int64_t{startMs} * kSoundSamplesPerSecond / 1000;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t sample = first + static_cast<std::int64_t>(i);
        const std::int64_t clockMs = clockMsAtZero + sample * 1000 / kSoundSamplesPerSecond;
        // The double modulo keeps a negative clock within 0 .. 999: -300 gives 700.
        const bool click = ((clockMs % 1000) + 1000) % 1000 < kSoundClickMs;
        if (click) {
            out[i] = (sample & 1) != 0 ? 250 : 6;  // a sharp full-scale buzz
        } else {
            // Amplitude 60 about 128 keeps the tone within 68 .. 188.
            out[i] = static_cast<std::uint8_t>(
                128 + std::lround(60.0 * std::sin(step * static_cast<double>(sample))));
        }
    }
}

void SoundTrack::Reset(const SoundTrackSettings& settings, std::int64_t clockMsAtZero) {
    m_settings = settings;
    m_clockMsAtZero = clockMsAtZero;
    m_nextMs = 0;
    m_count = 0;
    m_left = 0;
}

std::vector<SoundChunk> SoundTrack::Due(std::uint32_t nowMs, const ScreenState& screen,
                                        int chosen) {
    std::vector<SoundChunk> chunks;
    const int channel = SoundChannel(screen, chosen);
    // After a long pause m_nextMs jumps to one chunk before the last chunk boundary at or below
    // nowMs, so the loop then sends exactly one chunk.
    if (nowMs >= m_nextMs + kSoundGapMs) {
        // A gap nobody watched is not made up.
        m_nextMs = nowMs - nowMs % kSoundChunkMs - kSoundChunkMs;
    }
    // A chunk is sent once its last sample is past, as a recorder that
    // captures it first can.
    for (; m_nextMs + kSoundChunkMs <= nowMs; m_nextMs += kSoundChunkMs) {
        ++m_count;
        // The skew moves only the header stamp; the samples are made from the unskewed start.
        const std::int64_t stamp = std::int64_t{m_nextMs} + m_settings.skewMs;
        // Every dropEvery-th chunk (the count includes dropped ones) and any chunk with a negative
        // stamp are skipped and counted in m_left.
        if ((m_settings.dropEvery > 0 &&
             m_count % static_cast<std::uint64_t>(m_settings.dropEvery) == 0) ||
            stamp < 0) {
            ++m_left;
            continue;
        }
        SoundChunk c;
        c.header = EncodeAudioHeader(static_cast<std::uint32_t>(stamp), kSoundChunkBytes);
        c.data.resize(kSoundChunkBytes);
        ComposeSound(channel, m_nextMs, m_clockMsAtZero, c.data.data(), c.data.size());
        chunks.push_back(std::move(c));
    }
    return chunks;
}

}  // namespace recorder
