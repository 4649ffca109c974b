#pragma once
// The setup sheet's decisions, without Qt: the stream presets, the frame-rate
// lists, the records a page writes, and which buttons a recorder gets.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "protocol/packets.h"

namespace setup_rules {

// Stream page modes: 0 customised, 1 .. 3 the bandwidth presets.
enum StreamMode : int {
    kModeCustom = 0,
    kMode128K = 1,
    kMode256K = 2,
    kMode512K = 3,
};
constexpr int kModeCount = 4;

// One preset: the quality and frame-rate indexes it selects, and the two
// values written beside them.
struct StreamPreset {
    std::int32_t quality = 0;
    std::int32_t a = 0;
    std::int32_t frameRate = 0;
    std::int32_t b = 0;
    bool operator==(const StreamPreset&) const = default;
};
using PresetTable = std::array<StreamPreset, kModeCount>;

// The table as the module starts with it; entry 0 is the customised one.
constexpr PresetTable kInitialPresets = {{
    {0, 14, 0, 1},
    {0, 14, 0, 0},
    {0, 14, 1, 1},
    {0, 14, 3, 1},
}};

// The one table of the module: entry 0 keeps the last customised values a
// recorder reported, also across sheets. Window thread only.
PresetTable& StreamPresets();

// Radio button ids of the stream page, by mode.
constexpr int kRadio128K = 265;
constexpr int kRadio256K = 266;
constexpr int kRadio512K = 267;
constexpr int kRadioCustom = 268;
int RadioOfMode(int mode);
// The mode of a radio button id; none for other ids.
std::optional<int> ModeOfRadio(int id);

// A received stream record: its mode, or none when the mode is not one of
// ours (the page then stays as it is). A customised reply stores its quality
// and frame-rate indexes into entry 0 of `table`.
std::optional<int> ApplyStreamReply(PresetTable& table, const packets::StreamSettings& reply);

// What the stream page shows for a mode.
struct StreamPageView {
    int radio = kRadioCustom;
    int quality = 0;    // selection of the quality list
    int frameRate = 0;  // selection of the frame-rate list
    bool listsEnabled = true;
    bool operator==(const StreamPageView&) const = default;
};
StreamPageView StreamView(const PresetTable& table, int mode);

// WRITE on the stream page: the lists' selections with the mode's preset values.
packets::StreamSettings StreamWriteRecord(const PresetTable& table, int mode, int qualitySel,
                                          int frameRateSel);

// The frame rates of the five list entries, by the login reply's video system.
constexpr std::uint8_t kVideoSystemPal = 1;
std::array<int, 5> FrameRates(std::uint8_t videoSystem);

// Language keys of the quality list, index 0 .. 3.
constexpr std::array<std::u16string_view, 4> kQualityKeys = {u"NORMAL", u"ENHANCED", u"FINE",
                                                             u"SUPER FINE"};

// A recorder of kind 2 keeps its settings itself: its pages offer EXIT and
// SAVE instead of READ and WRITE, and EXIT closes the sheet.
bool ReadButtonCloses(int recorderKind);
std::u16string_view ReadButtonKey(int recorderKind);
std::u16string_view WriteButtonKey(int recorderKind);

// How many of the four channel buttons (CH1 ..) a recorder with this many
// channels offers; counts other than 4, 8 and 16 offer none.
int SoundChannelChoices(int channelCount);
// The MIC box is shown when bit 0 of the login reply's feature byte is set.
bool MicShown(std::uint8_t features);

// WRITE on the audio page. checkedChannel is the checked channel button
// (0 .. 3), or -1 when none is, which writes channel 0.
packets::AudioSettings AudioWriteRecord(bool mic, bool sound, int checkedChannel);
// The read request of the audio page.
packets::AudioSettings AudioReadRecord();

}  // namespace setup_rules
