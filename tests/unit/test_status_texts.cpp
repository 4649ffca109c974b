// Mode names, playback speed lines, statistics and the version text.

#include <gtest/gtest.h>

#include "client/status_texts.h"
#include "session/session_texts.h"

using namespace status_texts;
using namespace session_texts;

namespace {
// Word lookup handed to SpeedLine and WindowTitle that returns each word as given, so the expected
// texts show the built-in words unchanged.
std::u16string Identity(std::u16string_view w) {
    return std::u16string(w);
}
}  // namespace

TEST(StatusTexts, ModeNames) {
    // Codes 0 to 10 and 15 have names of their own. Codes 11, 12 and 16, a negative code and 255
    // all give NONE MODE, which tests both sides of 15 and both ends of the range.
    const std::pair<int, std::u16string_view> cases[] = {
        {0, u"LIVE MODE"},   {1, u"PLAY MODE"},   {2, u"MENU MODE"},   {3, u"SEQUENCE MODE"},
        {4, u"PIP MODE"},    {5, u"ZOOM MODE"},   {6, u"FREEZE MODE"}, {7, u"SEARCH MODE"},
        {8, u"PTZ MODE"},    {9, u"RECORD MODE"}, {10, u"LOGIN MODE"}, {11, u"NONE MODE"},
        {12, u"NONE MODE"},  {15, u"DID MODE"},   {16, u"NONE MODE"},  {-1, u"NONE MODE"},
        {255, u"NONE MODE"},
    };
    for (const auto& [code, name] : cases) {
        EXPECT_EQ(ModeName(code), name) << code;
    }
}

TEST(StatusTexts, SpeedLinesForEveryIndex) {
    // Indices 0 to 4 run from SLOW 5 down to SLOW 1, 5 is NORMAL, and 6 to 10 run from FAST 1 up
    // to FAST 5. Indices 11 to 15 give the invalid line, spelled as SpeedLine returns it.
    const std::u16string expected[16] = {
        u"FORWARD PLAY : SLOW 5",        u"FORWARD PLAY : SLOW 4",
        u"FORWARD PLAY : SLOW 3",        u"FORWARD PLAY : SLOW 2",
        u"FORWARD PLAY : SLOW 1",        u"FORWARD PLAY : NORMAL",
        u"FORWARD PLAY : FAST 1",        u"FORWARD PLAY : FAST 2",
        u"FORWARD PLAY : FAST 3",        u"FORWARD PLAY : FAST 4",
        u"FORWARD PLAY : FAST 5",        u"FORWARD PLAY : INVAILD Speed",
        u"FORWARD PLAY : INVAILD Speed", u"FORWARD PLAY : INVAILD Speed",
        u"FORWARD PLAY : INVAILD Speed", u"FORWARD PLAY : INVAILD Speed",
    };
    for (std::uint8_t i = 0; i < 16; ++i) {
        // 0xFF differs from every index 0 to 15, so each call must build a line and then store its
        // index in last.
        std::uint8_t last = 0xFF;
        auto line = SpeedLine(i, &last, Identity);
        ASSERT_TRUE(line.has_value()) << int(i);
        EXPECT_EQ(*line, expected[i]) << int(i);
        EXPECT_EQ(last, i);
    }
}

TEST(StatusTexts, SpeedLineSequences) {
    struct Step {
        std::uint8_t byte;
        std::optional<std::u16string> line;
    };
    // The cases show the byte layout: bit 5 chooses BACKWARD, bit 4 means PAUSE, and the low
    // nibble is the speed index. A byte equal to the stored last byte, ignoring bit 6, gives
    // nullopt, so 0x45 after 0x05 repeats and gives no line.
    const std::vector<std::vector<Step>> sequences = {
        // bit 6 is not part of the speed
        {{0x05, u"FORWARD PLAY : NORMAL"}, {0x45, std::nullopt}},
        {{0x25, u"BACKWARD PLAY : NORMAL"}},
        {{0x10, u"PAUSE"}, {0x30, u"PAUSE"}, {0x30, std::nullopt}},
        {{0x0B, u"FORWARD PLAY : INVAILD Speed"}},
        // the start value 0 matches a first byte of 0
        {{0x00, std::nullopt}, {0x27, u"BACKWARD PLAY : FAST 2"}, {0x07, u"FORWARD PLAY : FAST 2"}},
    };
    for (const auto& seq : sequences) {
        // last carries from step to step within one sequence, so each expectation depends on the
        // byte before it.
        std::uint8_t last = 0;
        for (const Step& s : seq) {
            EXPECT_EQ(SpeedLine(s.byte, &last, Identity), s.line) << int(s.byte);
        }
    }
}

TEST(StatusTexts, SpeedWordsAreLookedUp) {
    std::uint8_t last = 0;
    auto german = [](std::u16string_view w) -> std::u16string {
        if (w == u"FAST")
            return u"SCHNELL";
        if (w == u"BACKWARD PLAY")
            return u"RUECKWAERTS";
        return std::u16string(w);
    };
    // 0x28 has bit 5 set, which means backward, and a low nibble of 8, which is FAST 3. Only the
    // words go through the lookup; the " : " and the number stay as they are.
    EXPECT_EQ(SpeedLine(0x28, &last, german), std::u16string(u"RUECKWAERTS : SCHNELL 3"));
}

TEST(StatusTexts, StatisticsStartThenCountPerSecond) {
    FrameStats s;
    // The first frame only starts the count.
    EXPECT_FALSE(CountFrame(&s, 1500).has_value());
    // Stamps are in milliseconds: 1500 falls in second 1.
    EXPECT_EQ(s.statSecond, 1u);
    s.bytesReceived = 4000;
    EXPECT_FALSE(CountFrame(&s, 1600).has_value());
    EXPECT_FALSE(CountFrame(&s, 1999).has_value());
    auto line = CountFrame(&s, 2000);
    ASSERT_TRUE(line.has_value());
    // The frames at 1500, 1600 and 1999 make 3. The frame at 2000 opens second 2, reports the
    // finished second's frames and bytes, and leaves both counters at zero.
    EXPECT_EQ(*line, "<<< recv cnt, size : 3, 4000 \r\n");
    EXPECT_EQ(s.statFrames, 0u);
    EXPECT_EQ(s.bytesReceived, 0u);
    EXPECT_EQ(s.statSecond, 2u);
}

TEST(StatusTexts, VersionText) {
    using V = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    // Each 32-bit word splits into two 16-bit parts, high part first: 0x00010000 gives "1. 0" and
    // 0x00000001 gives "0. 1".
    EXPECT_EQ(VersionText(V{{0x00010000, 0x00000001}}, 25), u"Ver 1. 0. 0. 1");
    EXPECT_EQ(VersionText(std::nullopt, 25), u"Ver Unknown ");
    // Five-digit parts would need 28 units: the text is cut to fit 24 + NUL.
    const std::u16string longest = VersionText(V{{0xFFFFFFFF, 0xFFFFFFFF}}, 25);
    EXPECT_EQ(longest.size(), 24u);
    // The cut falls just after the third part's dot, dropping " 65535".
    EXPECT_EQ(longest, u"Ver 65535. 65535. 65535.");
}

TEST(StatusTexts, EachTroubleHasItsOwnPlainLine) {
    EXPECT_EQ(TroubleText(LinkTrouble::HostNotFound), u"HOST NOT FOUND");
    EXPECT_EQ(TroubleText(LinkTrouble::Refused), u"CONNECTION REFUSED");
    EXPECT_EQ(TroubleText(LinkTrouble::NoAnswer), u"NO ANSWER FROM THE RECORDER");
    // An unknown trouble has no line at all, so callers get empty text.
    EXPECT_TRUE(TroubleText(LinkTrouble::Unknown).empty());
}

TEST(StatusTexts, WindowTitleNamesTheRecorderAndTheState) {
    struct Case {
        std::u16string_view address, port;
        TitleState state;
        std::u16string_view title;
    };
    // An empty port drops the colon. An empty address gives the bare program name, whatever the
    // port and state.
    const Case cases[] = {
        {u"10.0.0.5", u"8000", TitleState::Connected, u"10.0.0.5:8000 (connected) - QVelnor"},
        {u"dvr.local", u"80", TitleState::Connecting, u"dvr.local:80 (connecting) - QVelnor"},
        {u"10.0.0.5", u"", TitleState::NotConnected, u"10.0.0.5 (not connected) - QVelnor"},
        {u"", u"8000", TitleState::Connected, u"QVelnor"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowTitle(c.address, c.port, c.state, Identity), c.title);
    }
    // The state's word is the language file's.
    const auto german = [](std::u16string_view w) {
        return w == u"connected" ? std::u16string(u"verbunden") : std::u16string(w);
    };
    // Only the state word goes through the lookup; the address, port and program name do not.
    EXPECT_EQ(WindowTitle(u"h", u"1", TitleState::Connected, german), u"h:1 (verbunden) - QVelnor");
}

TEST(StatusTexts, TheDisplayTurnedOffIsTheNoticeBeforeAFrozenPicture) {
    // Display off wins whether or not there is video; with neither, there is no notice.
    EXPECT_EQ(PictureNotice(true, true), u"DISPLAY OFF");
    EXPECT_EQ(PictureNotice(true, false), u"DISPLAY OFF");
    EXPECT_EQ(PictureNotice(false, true), u"NO VIDEO");
    EXPECT_TRUE(PictureNotice(false, false).empty());
}
