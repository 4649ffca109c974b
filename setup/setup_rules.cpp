/*
 * Holds the setup sheet's decisions as free functions over one preset table. Replies update the
 * table, and the table with a mode gives both what the stream page shows and what WRITE sends. The
 * recorder's kind, channel count, feature byte and video system pick the button texts, the channel
 * choices, the MIC box and the frame rates. The only state is the function-local table that
 * StreamPresets hands out, so its entry 0 outlives any one sheet.
 */
#include "setup/setup_rules.h"

namespace setup_rules {

namespace {
// Indexed by mode, so mode 0 (customised) maps to kRadioCustom; ModeOfRadio scans the same array
// to go from a radio id back to its mode.
constexpr int kRadioByMode[kModeCount] = {kRadioCustom, kRadio128K, kRadio256K, kRadio512K};
constexpr int kKindKeepsSettings = 2;
}  // namespace

PresetTable& StreamPresets() {
    // Copied from kInitialPresets on the first call and changed afterwards only through the
    // returned reference, as ApplyStreamReply does.
    static PresetTable table = kInitialPresets;
    return table;
}

int RadioOfMode(int mode) {
    // The mode indexes the array directly, so it must lie in 0 .. kModeCount-1.
    return kRadioByMode[mode];
}

std::optional<int> ModeOfRadio(int id) {
    for (int mode = 0; mode < kModeCount; ++mode) {
        if (kRadioByMode[mode] == id) {
            return mode;
        }
    }
    return std::nullopt;
}

// Only a customised reply changes the table, so presets 1 .. 3 keep their built-in values. For
// example, preset 2 returns 2 with the table untouched, and preset 7 returns none.
std::optional<int> ApplyStreamReply(PresetTable& table, const packets::StreamSettings& reply) {
    if (reply.preset < 0 || reply.preset >= kModeCount) {
        return std::nullopt;
    }
    if (reply.preset == kModeCustom) {
        table[kModeCustom].quality = reply.quality;
        table[kModeCustom].frameRate = reply.frameRate;
    }
    return reply.preset;
}

StreamPageView StreamView(const PresetTable& table, int mode) {
    const StreamPreset& p = table[mode];
    // The lists are enabled only for the customised mode; a bandwidth preset shows its fixed
    // indexes greyed out.
    return {RadioOfMode(mode), p.quality, p.frameRate, mode == kModeCustom};
}

packets::StreamSettings StreamWriteRecord(const PresetTable& table, int mode, int qualitySel,
                                          int frameRateSel) {
    packets::StreamSettings s;
    // The lists' selections are written even for a preset mode; only a and b come from the table.
    s.quality = qualitySel;
    s.presetSecond = table[mode].a;
    s.frameRate = frameRateSel;
    s.presetFourth = table[mode].b;
    s.preset = mode;
    return s;
}

std::array<int, 5> FrameRates(std::uint8_t videoSystem) {
    // For example, list index 3 means 12 fps on a PAL recorder and 15 fps on any other video
    // system.
    if (videoSystem == kVideoSystemPal) {
        return {3, 5, 8, 12, 25};
    }
    return {3, 5, 10, 15, 30};
}

bool ReadButtonCloses(int recorderKind) {
    return recorderKind == kKindKeepsSettings;
}

std::u16string_view ReadButtonKey(int recorderKind) {
    return recorderKind == kKindKeepsSettings ? u"EXIT" : u"READ";
}

std::u16string_view WriteButtonKey(int recorderKind) {
    return recorderKind == kKindKeepsSettings ? u"SAVE" : u"WRITE";
}

// For example, an 8-channel recorder offers CH1 and CH2.
int SoundChannelChoices(int channelCount) {
    switch (channelCount) {
        case 4:
            return 1;
        case 8:
            return 2;
        case 16:
            return 4;
        default:
            return 0;
    }
}

bool MicShown(std::uint8_t features) {
    return (features & 1u) != 0;
}

packets::AudioSettings AudioWriteRecord(bool mic, bool sound, int checkedChannel) {
    packets::AudioSettings s;
    s.direction = 1;
    s.micEnabled = mic ? 1 : 0;
    s.soundEnabled = sound ? 1 : 0;
    s.talkChannel = checkedChannel < 0 ? 0 : checkedChannel;
    return s;
}

packets::AudioSettings AudioReadRecord() {
    return {};
}

}  // namespace setup_rules
