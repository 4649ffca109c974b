#pragma once
// The simulated recorder's live sound, sent as the real recorder sends it: a
// PT_AUDIO command header (offset 8: the time stamp of the first sample) and
// then a stream block of type PT_AUDIO, unsigned 8-bit mono PCM at 4 kHz,
// 200 bytes (50 ms) at a time, stamped on the clock of the video frames.
//
// What it sounds like: each channel hums its own tone (ChannelToneHz); the
// channel heard is the one shown full screen, or in a split the one chosen in
// the audio settings (packet 138; channel 1 unless changed). Every
// whole second of the clock burnt into the picture starts with a 10 ms click,
// so that picture and sound can be lined up by eye and ear, and by a test.
//
// Owned by the stream source's thread; no locking of its own.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "recorder/recorder_packets.h"

namespace recorder {

constexpr std::uint32_t kSoundSamplesPerSecond = 4000;
// The smallest chunk a recorder sends: a chunk goes out only once its last
// sample is past, so its first sample is at least this old on arrival.
constexpr std::uint32_t kSoundChunkMs = 50;
constexpr std::uint32_t kSoundChunkBytes = kSoundChunkMs * kSoundSamplesPerSecond / 1000;
constexpr std::uint32_t kSoundClickMs = 10;
// A pause in the video clock at least this long (nobody watched) is not made up.
constexpr std::uint32_t kSoundGapMs = 600;

// 0-based channel: 250 Hz for the first, 100 Hz more for each next one.
int ChannelToneHz(int channel);
// The channel the recorder's sound comes from on this screen (0-based):
// the one shown full screen (or as PIP's main picture), else `chosen`, the
// audio settings' channel.
int SoundChannel(const ScreenState& screen, int chosen);
// The samples of `channel` from stream time startMs on; clockMsAtZero is the
// burnt-in clock, in ms, at stream time 0 (where its seconds fall).
void ComposeSound(int channel, std::uint32_t startMs, std::int64_t clockMsAtZero, std::uint8_t* out,
                  std::size_t count);

struct SoundChunk {
    std::vector<std::uint8_t> header;  // PT_AUDIO command payload, 16 bytes
    std::vector<std::uint8_t> data;    // kSoundChunkBytes of PCM
};

struct SoundTrackSettings {
    // Added to every chunk's stamp: positive claims the sound belongs to later
    // pictures, negative to earlier ones. A chunk whose stamp would fall
    // before 0 is not sent.
    std::int32_t skewMs = 0;
    // Every n-th chunk is left out (0: none).
    int dropEvery = 0;
};

// Cuts the sound into chunks as the video clock passes them.
class SoundTrack {
public:
    void Reset(const SoundTrackSettings& settings, std::int64_t clockMsAtZero);
    // The chunks that end at or before stream time nowMs and were not made
    // yet, in order; `chosen` as for SoundChannel.
    std::vector<SoundChunk> Due(std::uint32_t nowMs, const ScreenState& screen, int chosen);
    std::uint64_t Left() const { return m_left; }  // chunks dropped or skewed away

private:
    SoundTrackSettings m_settings;
    std::int64_t m_clockMsAtZero = 0;
    std::uint32_t m_nextMs = 0;
    std::uint64_t m_count = 0;
    std::uint64_t m_left = 0;
};

}  // namespace recorder
