/*
 * Maps settings indexes to frame rates and encoder quantisers, and converts the stream and audio
 * records to and from their 32-byte payloads. Every integer on the wire is 32-bit little-endian.
 * FrameRateOf and QuantiserOf clamp out-of-range indexes, while the decoders refuse them.
 */
#include "recorder/settings.h"

#include <algorithm>
#include <array>

namespace recorder {

namespace {

constexpr std::array<int, kFrameRateCount> kNtscRates = {3, 5, 10, 15, 30};
constexpr std::array<int, kFrameRateCount> kPalRates = {3, 5, 8, 12, 25};
// Wide apart, so that each step of quality is plain in the bytes per second.
constexpr std::array<int, kQualityCount> kQuantisers = {38, 31, 23, 16};

std::uint32_t Read32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

void Write32(std::uint8_t* p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(u >> (8 * i));
    }
}

// Keeps v within 0 .. count - 1; the decoders compare a value with its clamp to spot out-of-range
// input.
std::int32_t Clamp(std::int32_t v, int count) {
    return std::clamp(v, 0, count - 1);
}

}  // namespace

int FrameRateOf(std::int32_t frameRateIndex, std::uint8_t videoSystem) {
    // Video system 1 is PAL, any other value NTSC. Example: FrameRateOf(7, 1) clamps to index 4,
    // which is 25.
    const auto& rates = videoSystem == 1 ? kPalRates : kNtscRates;
    return rates[static_cast<std::size_t>(Clamp(frameRateIndex, kFrameRateCount))];
}

int QuantiserOf(std::int32_t qualityIndex) {
    return kQuantisers[static_cast<std::size_t>(Clamp(qualityIndex, kQualityCount))];
}

std::vector<std::uint8_t> EncodeStreamSettings(const StreamSettingsRecord& s) {
    // Bytes 16 .. 19 and 24 .. 31 stay zero.
    std::vector<std::uint8_t> out(kSettingsRecordSize, 0);
    Write32(out.data() + 0, s.quality);
    Write32(out.data() + 4, s.a);
    Write32(out.data() + 8, s.frameRate);
    Write32(out.data() + 12, s.b);
    Write32(out.data() + 20, s.mode);
    return out;
}

std::optional<StreamSettingsRecord> DecodeStreamSettings(const std::uint8_t* p, std::size_t n) {
    // At least 24 bytes, since mode takes bytes 20 .. 23.
    if (p == nullptr || n < 24) {
        return std::nullopt;
    }
    StreamSettingsRecord s;
    s.quality = static_cast<std::int32_t>(Read32(p + 0));
    s.a = static_cast<std::int32_t>(Read32(p + 4));
    s.frameRate = static_cast<std::int32_t>(Read32(p + 8));
    s.b = static_cast<std::int32_t>(Read32(p + 12));
    s.mode = static_cast<std::int32_t>(Read32(p + 20));
    // Example: quality 4 clamps to 3, differs, and the record is refused; a and b are taken as
    // they come.
    if (s.quality != Clamp(s.quality, kQualityCount) ||
        s.frameRate != Clamp(s.frameRate, kFrameRateCount) || s.mode != Clamp(s.mode, 4)) {
        return std::nullopt;
    }
    return s;
}

std::optional<AudioSettingsRequest> DecodeAudioSettingsRequest(const std::uint8_t* p,
                                                               std::size_t n) {
    if (p == nullptr || n < 20 || Read32(p) != 1) {
        return std::nullopt;
    }
    AudioSettingsRequest r;
    // Only the low 16 bits of the direction word count.
    r.write = (Read32(p + 4) & 0xFFFF) != 0;
    r.settings.mic = Read32(p + 8) != 0;
    r.settings.sound = Read32(p + 12) != 0;
    r.settings.channel = static_cast<std::int32_t>(Read32(p + 16));
    // The channel is checked only on a write; a read keeps whatever value it carried.
    if (r.write && r.settings.channel != Clamp(r.settings.channel, 4)) {
        return std::nullopt;
    }
    return r;
}

std::vector<std::uint8_t> EncodeAudioSettings(const AudioSettingsRecord& s, bool writeReply) {
    // Bytes 20 .. 31 stay zero.
    std::vector<std::uint8_t> out(kSettingsRecordSize, 0);
    Write32(out.data() + 0, 1);
    Write32(out.data() + 4, writeReply ? 1 : 0);
    Write32(out.data() + 8, s.mic ? 1 : 0);
    Write32(out.data() + 12, s.sound ? 1 : 0);
    Write32(out.data() + 16, s.channel);
    return out;
}

}  // namespace recorder
