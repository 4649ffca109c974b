// What the display decides from one picture's status header: a table of
// pictures in order, each row with the state it starts from and what must
// follow.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "media/display_rules.h"
#include "protocol/client_messages.h"

namespace {

// Fills only the header bytes the display rules read: the mode in byte 8, bytes 9 to 11 as given,
// the key lock in byte 12, and channel3Status as the fourth 4-byte word from offset 20, which is
// bytes 32 to 35.
FrameStatusHeader Status(ScreenMode mode, std::uint8_t b9 = 16, std::uint8_t b10 = 0,
                         std::uint8_t b11 = 0, std::uint8_t keyLock = 0,
                         std::uint32_t channel3Status = 0) {
    FrameStatusHeader h;
    h.bytes[8] = static_cast<std::uint8_t>(mode);
    h.bytes[9] = b9;
    h.bytes[10] = b10;
    h.bytes[11] = b11;
    h.bytes[12] = keyLock;
    for (int i = 0; i < 4; ++i) {
        // The word is stored low byte first, so 0x100 gives bytes 32..35 = 00 01 00 00, and 0x300
        // puts 0x03 in byte 33.
        h.bytes[20 + 4 * 3 + i] = static_cast<std::uint8_t>(channel3Status >> (8 * i));
    }
    return h;
}

// This is the expected decision for one row. search and ptz stay std::nullopt unless a row sets
// them, which means the decision must leave those controls untouched. An empty {} therefore
// expects no change, no refresh, no denial and KeyLockChange::None.
struct Want {
    bool modeChanged = false;
    bool refresh = false;
    bool deny = false;
    std::optional<bool> search;
    std::optional<bool> ptz;
    KeyLockChange keyLock = KeyLockChange::None;
};

// Each row is one picture in a sequence: its header, the rights bitmask and channel count passed
// in with it, and what DecideDisplay must answer. The name labels any failed expectation.
struct Row {
    const char* name;
    FrameStatusHeader status;
    std::uint32_t rights;
    int channels;
    Want want;
};

void Check(const std::vector<Row>& rows) {
    // One DisplayMemory serves the whole table, so each row is judged against the rows before it,
    // and reordering rows changes what they must expect.
    DisplayMemory memory;
    for (const Row& r : rows) {
        DisplayInput in;
        in.rights = r.rights;
        in.channelCount = r.channels;
        const DisplayDecision d = DecideDisplay(r.status, in, &memory);
        EXPECT_EQ(d.modeChanged, r.want.modeChanged) << r.name;
        EXPECT_EQ(d.refreshKeyPanel, r.want.refresh) << r.name;
        EXPECT_EQ(d.denyAccess, r.want.deny) << r.name;
        EXPECT_EQ(d.searchButton, r.want.search) << r.name;
        EXPECT_EQ(d.ptzMode, r.want.ptz) << r.name;
        EXPECT_EQ(d.keyLock, r.want.keyLock) << r.name;
    }
}

// These rights carry both the search and the remote bit. Rows that drop one of them test the
// branch that right guards.
constexpr std::uint32_t kBoth = kRightSearch | kRightRemote;

}  // namespace

// With both rights, Play and Search clear the search button and Ptz turns ptz on. With only the
// remote right, Menu and Did deny access while Live leaves search untouched. With only the search
// right, Ptz leaves ptz untouched. Every row except the second has a different mode from the row
// before it, so each of those reports a change.
TEST(DisplayRules, ModeChangesAccessSearchAndPtz) {
    Check({
        // The first picture always counts as a change.
        {"first live", Status(ScreenMode::Live), kBoth, 16, {true, true, false, true, false}},
        {"live again", Status(ScreenMode::Live), kBoth, 16, {}},
        {"play with search right",
         Status(ScreenMode::Play),
         kBoth,
         16,
         {true, true, false, false, false}},
        {"menu without search right",
         Status(ScreenMode::Menu),
         kRightRemote,
         16,
         {true, true, true, false, false}},
        {"live without search right leaves search alone",
         Status(ScreenMode::Live),
         kRightRemote,
         16,
         {true, true, false, std::nullopt, false}},
        {"ptz with remote right",
         Status(ScreenMode::Ptz),
         kBoth,
         16,
         {true, true, false, true, true}},
        {"did without search right",
         Status(ScreenMode::Did),
         kRightRemote,
         16,
         {true, true, true, false, false}},
        {"ptz without remote right",
         Status(ScreenMode::Ptz),
         kRightSearch,
         16,
         {true, true, false, true, std::nullopt}},
        {"search mode",
         Status(ScreenMode::Search),
         kRightSearch,
         16,
         {true, true, false, false, false}},
        {"unknown mode 12 counts as a change",
         Status(static_cast<ScreenMode>(12)),
         kBoth,
         16,
         {true, true, false, true, false}},
    });
}

// The first Live row absorbs the initial change, so later rows isolate channel and key-lock
// changes. A change in the channel events seen asks for a key-panel refresh. A different nonzero
// key-lock byte reports On again, the same byte reports nothing, and zero reports Off.
TEST(DisplayRules, ChannelEventsAndKeyLockReportChangesOnly) {
    Check({
        {"first", Status(ScreenMode::Live), kBoth, 16, {true, true, false, true, false}},
        {"motion on channel 4",
         Status(ScreenMode::Live, 16, 0, 0, 0, 0x100),
         kBoth,
         16,
         {false, true, false, std::nullopt, std::nullopt}},
        {"still on", Status(ScreenMode::Live, 16, 0, 0, 0, 0x200), kBoth, 16, {}},
        {"an event beyond the channel count is not seen",
         Status(ScreenMode::Live, 16, 0, 0, 0, 0x300),
         kBoth,
         3,
         {false, true, false, std::nullopt, std::nullopt}},
        {"other bits are no event", Status(ScreenMode::Live, 16, 0, 0, 0, 0x400), kBoth, 16, {}},
        {"key lock on",
         Status(ScreenMode::Live, 16, 0, 0, 1),
         kBoth,
         16,
         {false, false, false, std::nullopt, std::nullopt, KeyLockChange::On}},
        {"key lock still on, another value",
         Status(ScreenMode::Live, 16, 0, 0, 2),
         kBoth,
         16,
         {false, false, false, std::nullopt, std::nullopt, KeyLockChange::On}},
        {"key lock same", Status(ScreenMode::Live, 16, 0, 0, 2), kBoth, 16, {}},
        {"key lock off",
         Status(ScreenMode::Live),
         kBoth,
         16,
         {false, false, false, std::nullopt, std::nullopt, KeyLockChange::Off}},
    });
}

// In Pip mode the layout comes from bytes 10 and 11 (2 and 5). In Live it comes from bytes 9 and
// 10 (9 and 2). A default DisplayInput is enough because only layout fields are checked.
TEST(DisplayRules, LayoutCallFollowsTheMode) {
    DisplayMemory memory;
    const DisplayDecision pip = DecideDisplay(Status(ScreenMode::Pip, 9, 2, 5), {}, &memory);
    EXPECT_TRUE(pip.pip);
    EXPECT_EQ(pip.layoutFirst, 2u);
    EXPECT_EQ(pip.layoutSecond, 5u);
    const DisplayDecision split = DecideDisplay(Status(ScreenMode::Live, 9, 2, 5), {}, &memory);
    EXPECT_FALSE(split.pip);
    EXPECT_EQ(split.layoutFirst, 9u);
    EXPECT_EQ(split.layoutSecond, 2u);
}

// Byte 11 carries the play state. 0x05 moves an Armed panel to Shown with kPlayPanelPlaying, while
// 0x15 leaves it Armed. Only a Shown panel is hidden on Live, and a Hidden panel stays hidden even
// while playing. showSpeed follows the Play mode alone.
TEST(DisplayRules, PlaybackPanelFollowsTheRecorder) {
    struct Case {
        const char* name;
        ScreenMode mode;
        std::uint8_t playState;
        PlayPanelState before;
        PlayPanelState after;
        std::optional<std::uint32_t> message;
        bool speed;
    };
    const Case cases[] = {
        {"armed, recorder plays", ScreenMode::Play, 0x05, PlayPanelState::Armed,
         PlayPanelState::Shown, kPlayPanelPlaying, true},
        {"armed, recorder paused", ScreenMode::Play, 0x15, PlayPanelState::Armed,
         PlayPanelState::Armed, std::nullopt, true},
        {"shown, still playing", ScreenMode::Play, 0x05, PlayPanelState::Shown,
         PlayPanelState::Shown, std::nullopt, true},
        {"shown, back to live", ScreenMode::Live, 0, PlayPanelState::Shown, PlayPanelState::Hidden,
         kPlayPanelHide, false},
        {"armed, still live", ScreenMode::Live, 0, PlayPanelState::Armed, PlayPanelState::Armed,
         std::nullopt, false},
        {"hidden, recorder plays", ScreenMode::Play, 0x05, PlayPanelState::Hidden,
         PlayPanelState::Hidden, std::nullopt, true},
    };
    for (const Case& c : cases) {
        // Memory is fresh per case, so every case is the first picture seen and only in.playPanel
        // carries state in.
        DisplayMemory memory;
        DisplayInput in;
        in.playPanel = c.before;
        const DisplayDecision d = DecideDisplay(Status(c.mode, 16, 0, c.playState), in, &memory);
        EXPECT_EQ(d.playPanel, c.after) << c.name;
        EXPECT_EQ(d.playPanelMessage, c.message) << c.name;
        EXPECT_EQ(d.showSpeed, c.speed) << c.name;
    }
}

TEST(DisplayRules, MarginsBySystemAndSize) {
    struct Case {
        bool ntsc;
        std::uint32_t w, h;
        DisplayMargins m;
    };
    const Case cases[] = {
        {true, 640, 480, {14, 2, 10, 14}}, {true, 704, 480, {6, 2, 6, 4}},
        {false, 640, 480, {15, 1, 10, 2}}, {false, 720, 576, {7, 1, 6, 1}},
        {true, 640, 240, {6, 2, 6, 4}},
    };
    for (const Case& c : cases) {
        const DisplayMargins m = MarginsFor(c.ntsc, c.w, c.h);
        // Comparing whole vectors makes a mismatch print all four margins of the case at once.
        EXPECT_EQ((std::vector<std::uint32_t>{m.left, m.top, m.right, m.bottom}),
                  (std::vector<std::uint32_t>{c.m.left, c.m.top, c.m.right, c.m.bottom}))
            << c.ntsc << " " << c.w << "x" << c.h;
    }
}
