// The setup sheet's decisions: presets, frame-rate lists, the records the
// pages write, and which buttons a recorder gets.

#include <gtest/gtest.h>

#include "protocol/packets.h"
#include "setup/setup_rules.h"

using namespace setup_rules;

namespace {

// Keeps only the first p.length bytes, so the expected payloads are compared with what was encoded
// and not with the rest of the array.
std::vector<std::uint8_t> Payload(const packets::Packet& p) {
    return {p.bytes.begin(), p.bytes.begin() + p.length};
}

// Expands 32-bit words into bytes, lowest byte first, as the encoders are expected to write them:
// Words({14, 1}) gives 0E 00 00 00 01 00 00 00.
std::vector<std::uint8_t> Words(std::initializer_list<std::uint32_t> words) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t w : words) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    }
    return out;
}

// Only the quality, the frame-rate index and the preset are set; the other fields keep their
// defaults.
packets::StreamSettings Reply(int quality, int frameRate, int preset) {
    packets::StreamSettings s;
    s.quality = quality;
    s.frameRate = frameRate;
    s.preset = preset;
    return s;
}

// ApplyStreamReply returns the reply's preset as the mode when it names one. Only preset 0, the
// custom mode, copies the reply's values into the table: Reply(2, 4, 0) turns entry 0 into {2, 14,
// 4, 1}, with the quality first and the frame-rate index third.
TEST(SetupRules, StreamRepliesSetTheModeAndOnlyACustomisedOneTheValues) {
    struct Case {
        const char* name;
        packets::StreamSettings reply;
        std::optional<int> mode;
        StreamPageView view;       // after the reply
        StreamPreset customEntry;  // entry 0 after the reply
    } cases[] = {
        {"256K", Reply(3, 4, 2), 2, {kRadio256K, 0, 1, false}, kInitialPresets[0]},
        {"512K", Reply(1, 1, 3), 3, {kRadio512K, 0, 3, false}, kInitialPresets[0]},
        {"128K", Reply(0, 0, 1), 1, {kRadio128K, 0, 0, false}, kInitialPresets[0]},
        {"customised FINE at index 4",
         Reply(2, 4, 0),
         0,
         {kRadioCustom, 2, 4, true},
         {2, 14, 4, 1}},
        {"unknown mode changes nothing", Reply(3, 3, 7), std::nullopt, {}, kInitialPresets[0]},
        {"negative mode changes nothing", Reply(3, 3, -1), std::nullopt, {}, kInitialPresets[0]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh copy, so custom values written by one case cannot show up in the
        // next.
        PresetTable table = kInitialPresets;
        const auto mode = ApplyStreamReply(table, c.reply);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(table[0], c.customEntry);
        if (mode) {
            EXPECT_EQ(StreamView(table, *mode), c.view);
        }
        // Whatever the reply, the entries of the fixed modes never change.
        for (int m = 1; m < kModeCount; ++m)
            EXPECT_EQ(table[m], kInitialPresets[m]);
    }
}

// In each row the first and third words equal the quality and frame-rate index passed in, and the
// sixth is the mode number: 3 for 512K, 1 for 128K, 0 for custom.
TEST(SetupRules, WriteRecordTakesTheListsAndTheModesPresetValues) {
    struct Case {
        const char* name;
        int mode, quality, rate;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"512K", kMode512K, 0, 3, Words({0, 14, 3, 1, 0, 3, 0, 0})},
        {"128K", kMode128K, 0, 0, Words({0, 14, 0, 0, 0, 1, 0, 0})},
        {"customised SUPER FINE, 15", kModeCustom, 3, 3, Words({3, 14, 3, 1, 0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = StreamWriteRecord(kInitialPresets, c.mode, c.quality, c.rate);
        EXPECT_EQ(Payload(packets::EncodeStreamSettingsSet(record)), c.bytes);
    }
}

// Under system 0, index 3 gives 15, which matches the 'customised SUPER FINE, 15' write case that
// passes rate 3.
TEST(SetupRules, FrameRatesByVideoSystem) {
    EXPECT_EQ(FrameRates(0), (std::array<int, 5>{3, 5, 10, 15, 30}));
    EXPECT_EQ(FrameRates(kVideoSystemPal), (std::array<int, 5>{3, 5, 8, 12, 25}));
}

TEST(SetupRules, RadioButtonsAndModes) {
    for (int mode = 0; mode < kModeCount; ++mode) {
        EXPECT_EQ(ModeOfRadio(RadioOfMode(mode)), mode);
    }
    EXPECT_EQ(RadioOfMode(kModeCustom), 268);
    EXPECT_EQ(RadioOfMode(kMode128K), 265);
    EXPECT_EQ(ModeOfRadio(216), std::nullopt);
}

// Only kind 2 differs: its read button closes and is labelled EXIT, and its write button is
// labelled SAVE.
TEST(SetupRules, ButtonsByRecorder) {
    struct Case {
        int kind;
        bool closes;
        std::u16string_view read, write;
    } kinds[] = {{0, false, u"READ", u"WRITE"},
                 {1, false, u"READ", u"WRITE"},
                 {2, true, u"EXIT", u"SAVE"},
                 {3, false, u"READ", u"WRITE"}};
    for (const Case& c : kinds) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(ReadButtonCloses(c.kind), c.closes);
        EXPECT_EQ(ReadButtonKey(c.kind), c.read);
        EXPECT_EQ(WriteButtonKey(c.kind), c.write);
    }
    // Only 4, 8 and 16 channels give choices, one per four channels; any other count, including 1
    // and 9, gives none.
    const std::pair<int, int> channels[] = {{4, 1}, {8, 2}, {16, 4}, {1, 0}, {9, 0}, {0, 0}};
    for (auto [count, choices] : channels) {
        EXPECT_EQ(SoundChannelChoices(count), choices) << count << " channels";
    }
    // 0x01 and 0xFF have the lowest bit set and show the microphone; 0xFE has it clear and does
    // not.
    EXPECT_TRUE(MicShown(0x01));
    EXPECT_TRUE(MicShown(0xFF));
    EXPECT_FALSE(MicShown(0xFE));
}

// The fifth word is the channel, and -1 (no channel checked) is written as 0. The third and fourth
// words follow the two flags, and turning sound off still keeps the channel. The read record is a
// 1 followed by zeros.
TEST(SetupRules, AudioRecords) {
    struct Case {
        const char* name;
        packets::AudioSettings record;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"mic, sound, CH3", AudioWriteRecord(true, true, 2), Words({1, 1, 1, 1, 2, 0, 0, 0})},
        {"sound off keeps its channel", AudioWriteRecord(false, false, 1),
         Words({1, 1, 0, 0, 1, 0, 0, 0})},
        {"no channel checked", AudioWriteRecord(true, true, -1), Words({1, 1, 1, 1, 0, 0, 0, 0})},
        {"read", AudioReadRecord(), Words({1, 0, 0, 0, 0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Payload(packets::EncodeAudioSettings(c.record)), c.bytes);
    }
}

}  // namespace
