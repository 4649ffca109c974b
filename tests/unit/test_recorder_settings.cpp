// The simulated recorder's settings: the records of packets 86, 87 and 138,
// what the encoder runs at, and the options that set them at start.

#include <gtest/gtest.h>

#include "recorder/recorder_options.h"
#include "recorder/settings.h"

using namespace recorder;

namespace {

// Packs each 32-bit word as four bytes, low byte first, so Words({14}) is 0E 00 00 00; the records
// below are runs of such words.
std::vector<std::uint8_t> Words(std::initializer_list<std::uint32_t> words) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t w : words) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    }
    return out;
}

// FrameRateOf takes a rate index and a video system, 0 picking the first table and 1 the second;
// the quantiser must fall strictly at each step up in quality index.
TEST(RecorderSettings, RatesAndQuantisers) {
    const int ntsc[] = {3, 5, 10, 15, 30};
    const int pal[] = {3, 5, 8, 12, 25};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(FrameRateOf(i, 0), ntsc[i]);
        EXPECT_EQ(FrameRateOf(i, 1), pal[i]);
    }
    // Indices outside 0 to 4 are expected to clamp to the table ends: 9 gives the last rate of
    // system 0, and -1 the first of system 1.
    EXPECT_EQ(FrameRateOf(9, 0), 30);
    EXPECT_EQ(FrameRateOf(-1, 1), 3);
    // Finer quality, lower quantiser; FINE is the encoder's usual 23.
    for (int q = 1; q < kQualityCount; ++q)
        EXPECT_LT(QuantiserOf(q), QuantiserOf(q - 1));
    EXPECT_EQ(QuantiserOf(2), 23);
}

TEST(RecorderSettings, StreamRecords) {
    // Five fields become eight words: the first four fill words 0 to 3, word 4 is zero, the fifth
    // lands in word 5, and words 6 and 7 are zero, 32 bytes in all.
    const StreamSettingsRecord s{0, 14, 3, 1, 3};
    const auto bytes = EncodeStreamSettings(s);
    EXPECT_EQ(bytes, Words({0, 14, 3, 1, 0, 3, 0, 0}));
    EXPECT_EQ(DecodeStreamSettings(bytes.data(), bytes.size()), s);
    // Each refused input differs from a valid one in a single way: fewer than eight words, quality
    // 4 in word 0, rate index 5 in word 2, or mode 4 in word 5.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } refused[] = {
        {"short", Words({0, 14, 3, 1, 0})},
        {"quality 4", Words({4, 14, 3, 1, 0, 0, 0, 0})},
        {"rate index 5", Words({0, 14, 5, 1, 0, 0, 0, 0})},
        {"mode 4", Words({0, 14, 3, 1, 0, 4, 0, 0})},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(DecodeStreamSettings(r.bytes.data(), r.bytes.size()), std::nullopt) << r.name;
    }
}

TEST(RecorderSettings, AudioRequestsAndAnswers) {
    // Requests share the eight-word layout: word 0 must be 1, word 1 is the write flag, words 2
    // and 3 are the two flags, and word 4 is the channel.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::optional<AudioSettingsRequest> request;
    } cases[] = {
        {"read", Words({1, 0, 0, 0, 0, 0, 0, 0}), AudioSettingsRequest{false, {false, false, 0}}},
        {"write", Words({1, 1, 1, 0, 3, 0, 0, 0}), AudioSettingsRequest{true, {true, false, 3}}},
        {"first word not 1", Words({0, 1, 1, 1, 1, 0, 0, 0}), std::nullopt},
        {"write to channel 4", Words({1, 1, 1, 1, 4, 0, 0, 0}), std::nullopt},
        {"short", Words({1, 1, 1, 1}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = DecodeAudioSettingsRequest(c.bytes.data(), c.bytes.size());
        // A failure here ends the test, so an empty optional is never dereferenced below.
        ASSERT_EQ(r.has_value(), c.request.has_value());
        if (r) {
            EXPECT_EQ(r->write, c.request->write);
            EXPECT_EQ(r->settings, c.request->settings);
        }
    }
    // Answers use the same layout with the second argument in word 1: {false, true, 1} with true
    // gives 1, 1, 0, 1, 1.
    EXPECT_EQ(EncodeAudioSettings({true, true, 2}, false), Words({1, 0, 1, 1, 2, 0, 0, 0}));
    EXPECT_EQ(EncodeAudioSettings({false, true, 1}, true), Words({1, 1, 0, 1, 1, 0, 0, 0}));
}

TEST(RecorderSettings, StartOptions) {
    RecorderConfig config;
    std::string message;
    ASSERT_EQ(ParseRecorderOptions({"--stream-settings", "3:1:0", "--video-system", "pal",
                                    "--audio-settings=1:0:2", "--settings-answer", "2.5"},
                                   &config, &message),
              OptionsResult::kRun)
        << message;
    // The three numbers fill the first, third and fifth fields, and the others stay 14 and 1; rate
    // index 1 under pal gives fps 5.
    EXPECT_EQ(config.settings.stream, (StreamSettingsRecord{3, 14, 1, 1, 0}));
    EXPECT_EQ(config.fps, 5);
    EXPECT_EQ(config.settings.audio, (AudioSettingsRecord{true, false, 2}));
    EXPECT_EQ(config.settingsAnswerDelaySeconds, 2.5);
    EXPECT_FALSE(config.settingsNeverAnswer);

    // The config that now holds fps 5 is parsed again, and fps is back to 30, so the earlier
    // stream rate does not carry over.
    ASSERT_EQ(ParseRecorderOptions({"--settings-answer", "never"}, &config, &message),
              OptionsResult::kRun);
    EXPECT_TRUE(config.settingsNeverAnswer);
    EXPECT_EQ(config.fps, 30) << "no --stream-settings: the rate of --fps";

    // These are refused: 4 as the first field, 5 as the second, 4 as the third, only two fields,
    // and non-numbers.
    for (const char* bad : {"4:0:0", "0:5:0", "0:0:4", "1:2", "a:b:c"}) {
        EXPECT_EQ(ParseRecorderOptions({"--stream-settings", bad}, &config, &message),
                  OptionsResult::kError)
            << bad;
    }
    EXPECT_EQ(ParseRecorderOptions({"--audio-settings", "1:1:4"}, &config, &message),
              OptionsResult::kError);
    EXPECT_EQ(ParseRecorderOptions({"--settings-answer", "soon"}, &config, &message),
              OptionsResult::kError);
}

}  // namespace
