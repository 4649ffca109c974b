#pragma once
// The settings a simulated recorder keeps and lets a client read and write:
// the network stream (quality and frame rate, packets 86 and 87) and two-way
// audio (packet 138). Pure functions, no sockets: the server applies them, the
// stream source encodes by them, and the tests check them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace recorder {

// The stream settings record as packets 86 and 87 carry it: quality index at
// 0, the preset's values a and b at 4 and 12, frame-rate index at 8, mode at
// 20. The defaults are FINE at the fastest rate, customised.
struct StreamSettingsRecord {
    std::int32_t quality = 2;  // 0 NORMAL .. 3 SUPER FINE
    std::int32_t a = 14;
    std::int32_t frameRate = 4;  // index into the video system's five rates
    std::int32_t b = 1;
    std::int32_t mode = 0;  // 0 customised, 1 .. 3 the presets
    bool operator==(const StreamSettingsRecord&) const = default;
};

// The audio settings of packet 138.
struct AudioSettingsRecord {
    bool mic = false;
    bool sound = true;
    std::int32_t channel = 0;  // 0 .. 3: the camera whose sound is sent
    bool operator==(const AudioSettingsRecord&) const = default;
};

struct RecorderSettings {
    StreamSettingsRecord stream;
    AudioSettingsRecord audio;
};

constexpr std::size_t kSettingsRecordSize = 32;
constexpr int kQualityCount = 4;
constexpr int kFrameRateCount = 5;

// The frames per second of a frame-rate index: 3, 5, 10, 15, 30 for NTSC
// (video system 0), 3, 5, 8, 12, 25 for PAL (1). Indexes out of range clamp.
int FrameRateOf(std::int32_t frameRateIndex, std::uint8_t videoSystem);
// The encoder's constant-quality quantiser (x264 crf) of a quality index:
// the finer the quality, the lower the quantiser and the more bytes a picture
// takes. Indexes out of range clamp.
int QuantiserOf(std::int32_t qualityIndex);

std::vector<std::uint8_t> EncodeStreamSettings(const StreamSettingsRecord& s);
// A packet 87 payload; none when it is short or its indexes or mode are out of
// range (the recorder then keeps its settings).
std::optional<StreamSettingsRecord> DecodeStreamSettings(const std::uint8_t* p, std::size_t n);

// A packet 138 from a client: a read (offset 4 is 0) or a write (1) of the
// settings at 8, 12 and 16. None when it is short, offset 0 is not 1, or a
// write's channel is out of range.
struct AudioSettingsRequest {
    bool write = false;
    AudioSettingsRecord settings;
};
std::optional<AudioSettingsRequest> DecodeAudioSettingsRequest(const std::uint8_t* p,
                                                               std::size_t n);
// The answer: {1, direction, mic, sound, channel}; a write is answered with
// direction 1, which clients ignore.
std::vector<std::uint8_t> EncodeAudioSettings(const AudioSettingsRecord& s, bool writeReply);

}  // namespace recorder
