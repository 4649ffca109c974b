// The playback panel's keys against the one table of what they mean
// (protocol/playback_keys.h): the simulator answers each pair as the table
// says, so the client shows the table's status line, and the skin draws each
// key with the picture of its pair's meaning.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "client/status_texts.h"
#include "panels/setup_play.h"
#include "protocol/playback_keys.h"
#include "recorder/key_table.h"
#include "skins/client_skin.h"

namespace {

using playback_keys::Meaning;
using skinart::Icon;

std::u16string Wide(const char* text) {
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

// The pair playback key `id` sends to a recorder of kind 0, and its row.
const playback_keys::Row* RowOfKey(UINT id) {
    const auto pair = PlayKeyPair(id, 0);
    return pair ? playback_keys::Find(pair->first, pair->second) : nullptr;
}

// Every pair any recorder kind gets from the panel is in the table, and every
// row of the table is on a key.
TEST(PlaybackKeys, TableHoldsExactlyThePanelsPairs) {
    std::set<std::pair<int, int>> sent;
    for (int kind = 0; kind <= 5; ++kind) {
        for (UINT id = SetupPlay::kFirstKey; id <= SetupPlay::kLastKey; id += 4) {
            const auto pair = PlayKeyPair(id, kind);
            ASSERT_TRUE(pair.has_value()) << id;
            EXPECT_NE(playback_keys::Find(pair->first, pair->second), nullptr)
                << "kind " << kind << " key " << id;
            sent.insert({pair->first, pair->second});
        }
    }
    std::set<Meaning> meanings;
    for (const auto& row : playback_keys::Table()) {
        EXPECT_TRUE(sent.count({row.group, row.code})) << int(row.group) << "," << int(row.code);
        EXPECT_TRUE(meanings.insert(row.meaning).second) << "a meaning twice";
    }
    EXPECT_EQ(sent.size(), playback_keys::Table().size());
}

// Each key pressed in normal forward play, through the simulator's key table:
// the state byte is the table's, and the client's status line for it is the
// one the table names. Step keys move the played time by their seconds.
TEST(PlaybackKeys, SimulatorAnswersAsTheTableSays) {
    const auto lookup = [](std::u16string_view word) { return std::u16string(word); };
    for (UINT id = SetupPlay::kFirstKey; id <= SetupPlay::kLastKey; id += 4) {
        SCOPED_TRACE(testing::Message() << "key " << id);
        const auto pair = PlayKeyPair(id, 0);
        const playback_keys::Row* row = RowOfKey(id);
        ASSERT_NE(row, nullptr);

        recorder::ScreenState screen;
        recorder::PlaybackClock clock;
        recorder::KeyContext ctx;
        ctx.recorderNow = 100'000;
        ctx.steadyNow = 10;
        recorder::ApplyKey(*recorder::FindKey(1, 9), 9, ctx, &screen, &clock);  // playback
        ASSERT_EQ(screen.layoutExtra, playback_keys::kNormalPlay);
        ctx.steadyNow = 20;  // ten seconds played at normal speed
        const recorder::KeyRow* key = recorder::FindKey(pair->first, pair->second);
        ASSERT_NE(key, nullptr);
        recorder::ApplyKey(*key, pair->second, ctx, &screen, &clock);

        EXPECT_EQ(screen.layoutExtra, playback_keys::NextState(*row, playback_keys::kNormalPlay));
        if (row->endsPlayback) {
            EXPECT_EQ(screen.screenMode, recorder::kModeLive);
            EXPECT_EQ(status_texts::ModeName(screen.screenMode), Wide(row->shownAfterNormalPlay));
        } else {
            EXPECT_EQ(screen.screenMode, recorder::kModePlay);
            std::uint8_t last = 0;
            EXPECT_EQ(status_texts::SpeedLine(screen.layoutExtra, &last, lookup),
                      Wide(row->shownAfterNormalPlay));
            EXPECT_EQ(recorder::PlaybackPosition(clock, 0x10, 20),
                      100'000 - recorder::kPlaybackLagSeconds + 10 + row->stepSeconds);
        }
    }
}

// What a user expects to see on a key that does this.
const std::map<Meaning, Icon> kPictureOf = {
    {Meaning::PauseToggle, Icon::Pause},       {Meaning::Backward, Icon::PlayBackward},
    {Meaning::Slower, Icon::Slower},           {Meaning::Faster, Icon::Faster},
    {Meaning::StepBack, Icon::StepBack},       {Meaning::StepForward, Icon::StepForward},
    {Meaning::NormalPlay, Icon::Play},         {Meaning::FastBackward, Icon::Rewind},
    {Meaning::FastForward, Icon::FastForward}, {Meaning::Stop, Icon::Stop},
};

TEST(PlaybackKeys, SkinDrawsEachKeyWithThePictureOfItsMeaning) {
    for (UINT id = SetupPlay::kFirstKey; id <= SetupPlay::kLastKey; id += 4) {
        const playback_keys::Row* row = RowOfKey(id);
        ASSERT_NE(row, nullptr) << id;
        EXPECT_EQ(clientskin::PlayKeyIcon(static_cast<int>(id)), kPictureOf.at(row->meaning))
            << "key " << id;
    }
    EXPECT_EQ(clientskin::PlayKeyIcon(20402), Icon::None);
}

}  // namespace
