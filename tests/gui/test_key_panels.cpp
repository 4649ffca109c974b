// The main key panel against a fake owner: the pair of every key clicked
// through the panel's mouse messages, the order of the UM_PLAY_PANEL posts
// against the keys, and the look of the keys after a refresh by channel count
// and screen mode. The playback panel is in test_play_panel.cpp, placement
// and docking in test_panel_docking.cpp.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "panels/main_key_panel.h"
#include "protocol/client_messages.h"
#include "tests/gui/key_panel_fixture.h"
#include "tests/test_support.h"

using namespace key_panel_test;
using testing_support::PumpFor;
using testing_support::PumpUntil;

namespace {

// Key ids step by 4 from 20200, so channel 1 is 20200 and channel 16 is 20260. The three division
// keys follow at 20264, 20268 and 20272.
UINT ChannelKey(int n) {
    return 20200 + 4 * static_cast<UINT>(n - 1);
}

// Each test gets a new panel built on its own fake owner, so key states, checks and logs never
// carry over from one test to the next.
class KeyPanelTest : public SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        m_panel = std::make_unique<MainKeyPanel>(m_owner);
    }
    void TearDown() override { m_panel.reset(); }

    // The click goes to the centre of the key through the panel's mouse handling, not through a
    // direct call on the button. The ASSERT returns only from this helper, so the test goes on
    // after an unknown id.
    void Click(UINT id) {
        ImageButton* b = m_panel->Key(id);
        ASSERT_NE(b, nullptr) << id;
        ClickAt(*m_panel, Centre(b));
    }
    // Both helpers read the button fields directly and do not guard against a null key, so they
    // may only be called with ids of keys that exist.
    bool Enabled(UINT id) { return m_panel->Key(id)->enabled != 0; }
    bool Checked(UINT id) { return m_panel->Key(id)->checked != 0; }

    FakeOwner m_owner;
    std::unique_ptr<MainKeyPanel> m_panel;
};

TEST_F(KeyPanelTest, BuildsTheThirtyOneKeysFromTheSkin) {
    // 31 keys cover 20200 to 20320 in steps of 4: (20320 − 20200) / 4 + 1 = 31.
    ASSERT_EQ(m_panel->Buttons().Count(), 31);
    EXPECT_EQ(m_panel->Buttons().First()->id, 20200u);
    UINT expected = 20200;
    for (ImageButton* b = m_panel->Buttons().First(); b != nullptr; b = b->next, expected += 4) {
        EXPECT_EQ(b->id, expected);
        EXPECT_GT(b->rect.right, b->rect.left) << b->id;
        // Only these five ids are toggles, and only 20300 starts out disabled. No key starts out
        // checked.
        const bool toggle =
            b->id == 20276 || b->id == 20292 || b->id == 20296 || b->id == 20304 || b->id == 20308;
        EXPECT_EQ(b->isToggle != 0, toggle) << b->id;
        EXPECT_EQ(b->enabled != 0, b->id != 20300) << b->id;
        EXPECT_EQ(b->checked, 0) << b->id;
    }
    EXPECT_EQ(m_panel->size(), QSize(504, 145));
}

struct KeyCase {
    UINT id;
    std::vector<Pair> pairs;  // what one click sends (none, one)
};

TEST_F(KeyPanelTest, EachPlainKeySendsItsPair) {
    // The division keys send {9, 2..4}, the channel keys {3, n}, and the rest a fixed pair each.
    std::vector<KeyCase> cases = {
        {20264, {{9, 2}}}, {20268, {{9, 3}}},  {20272, {{9, 4}}},
        {20288, {{1, 6}}}, {20316, {{1, 19}}}, {20320, {{1, 20}}},
    };
    for (int n = 1; n <= 16; ++n) {
        cases.push_back({ChannelKey(n), {{3, n}}});
    }
    for (const KeyCase& c : cases) {
        m_owner.keys.clear();
        Click(c.id);
        EXPECT_EQ(m_owner.keys, c.pairs) << c.id;
    }
    // log is never cleared in this loop, so one entry per click shows that each plain key logs
    // only its key and posts nothing to the view.
    EXPECT_TRUE(m_owner.log.size() == cases.size());  // no UM_PLAY_PANEL among them
}

struct ToggleCase {
    UINT id;
    Pair checkedPair;
    Pair uncheckedPair;
};

TEST_F(KeyPanelTest, TogglesSendByTheirStateAfterTheClick) {
    // The first click checks the toggle and sends checkedPair. The second unchecks it and sends
    // uncheckedPair. Three toggles share {0, 51} as their unchecked pair.
    const ToggleCase cases[] = {
        {20276, {1, 10}, {1, 18}},
        {20292, {1, 1}, {0, 51}},
        {20296, {1, 5}, {0, 51}},
        {20304, {1, 3}, {0, 51}},
    };
    for (const ToggleCase& c : cases) {
        m_owner.keys.clear();
        Click(c.id);
        EXPECT_TRUE(Checked(c.id)) << c.id;
        Click(c.id);
        EXPECT_FALSE(Checked(c.id)) << c.id;
        EXPECT_EQ(m_owner.keys, (std::vector<Pair>{c.checkedPair, c.uncheckedPair})) << c.id;
    }
}

struct PostCase {
    UINT id;
    std::vector<std::string> log;
};

TEST_F(KeyPanelTest, PlaybackKeysPostToTheViewBeforeTheKey) {
    const PostCase cases[] = {
        {20280, {"panel 1", "key 1,9"}},
        {20284, {"panel 0", "key 1,18"}},
    };
    for (const PostCase& c : cases) {
        m_owner.log.clear();
        Click(c.id);
        // The posted messages for the view are delivered first, so that the panel post is in the
        // log when it is compared.
        QCoreApplication::sendPostedEvents(&m_owner.view);
        EXPECT_EQ(m_owner.log, c.log) << c.id;
    }
}

TEST_F(KeyPanelTest, FreezeReleaseSendsOnlyInFreeze) {
    struct Case {
        int mode;
        std::vector<Pair> pairs;
    };
    // Only mode 6 sends the release pair. Every other mode here sends nothing, even with the key
    // enabled.
    const Case cases[] = {{6, {{0, 51}}}, {0, {}}, {1, {}}, {5, {}}, {9, {}}, {15, {}}};
    for (const Case& c : cases) {
        m_owner.SetMode(c.mode);
        m_owner.keys.clear();
        // Enabled by hand, so that only the mode test stands between the click and the key.
        m_panel->Key(20300)->SetEnabled(true);
        Click(20300);
        EXPECT_EQ(m_owner.keys, c.pairs) << "mode " << c.mode;
    }
    // Disabled from the start, it takes no click at all.
    MainKeyPanel fresh(m_owner);
    m_owner.SetMode(6);
    m_owner.keys.clear();
    ClickAt(fresh, Centre(fresh.Key(20300)));
    EXPECT_TRUE(m_owner.keys.empty());
    // The refresh in FREEZE enables it.
    fresh.RefreshKeys();
    ClickAt(fresh, Centre(fresh.Key(20300)));
    EXPECT_EQ(m_owner.keys, (std::vector<Pair>{{0, 51}}));
}

TEST_F(KeyPanelTest, DisplayToggleInvertsTheDisplayAndSendsNothing) {
    // The display toggle only flips the owner's display flag. It is checked while the display is
    // off.
    Click(20308);
    EXPECT_FALSE(m_owner.displayEnabled);
    EXPECT_TRUE(Checked(20308));
    Click(20308);
    EXPECT_TRUE(m_owner.displayEnabled);
    EXPECT_TRUE(m_owner.keys.empty());
}

TEST_F(KeyPanelTest, CloseKeyReleasesTheViewToggleAndHides) {
    m_panel->show();
    ASSERT_TRUE(m_panel->isVisible());
    // The close key calls back into the owner once, hides the panel and sends no key.
    Click(20312);
    EXPECT_EQ(m_owner.closed, 1);
    EXPECT_FALSE(m_panel->isVisible());
    EXPECT_TRUE(m_owner.keys.empty());
}

TEST_F(KeyPanelTest, ClickReportsOutsideTheKeysAreIgnored) {
    // 20199 is below the first key, 20201 and 20318 fall between the steps of 4, 20324 and 20400
    // lie past the last key, and 0 is no key at all. None of them may send, close or touch the
    // display.
    for (WPARAM id : {20199u, 20201u, 20318u, 20324u, 20400u, 0u}) {
        SendMessage(m_panel->hwnd(), UM_BUTTON_CLICK, id, 0);
    }
    EXPECT_TRUE(m_owner.keys.empty());
    EXPECT_EQ(m_owner.closed, 0);
    EXPECT_TRUE(m_owner.displayEnabled);
}

// One row of the mode step, as the recorder's modes drive it: '+' on, '-' off,
// '.' unchanged, 'c' unchanged and checked.
struct ModeCase {
    // Each column is applied by RefreshKeys for that mode. A '.' or 'c' means the mode step leaves
    // the key's enabled state to the channel-count step, or to its start value.
    int mode;
    char channels;
    char divisions;
    char status;   // 20276
    char play;     // 20280
    char stop;     // 20284
    char freeze;   // 20288
    char seq;      // 20292
    char pip;      // 20296
    char release;  // 20300
    char zoom;     // 20304
    char display;  // 20308
    char fn;       // 20316, 20320
};

// Modes 9, 11 and 200 are '.' in every column, so a refresh in them changes nothing but what the
// channel count changes.
const ModeCase kModes[] = {
    {0, '.', '.', '+', '+', '+', '+', '+', '+', '-', '+', '+', '+'},
    {1, '.', '.', '-', '-', '.', '-', '-', '-', '-', '-', '+', '.'},
    {2, '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '+', '-'},
    {3, '-', '-', '-', '-', '-', '-', 'c', '-', '-', '-', '+', '-'},
    {4, '-', '-', '-', '-', '-', '-', '-', 'c', '-', '-', '+', '-'},
    {5, '.', '-', '-', '-', '-', '-', '-', '-', '-', 'c', '+', '.'},
    {6, '.', '-', '-', '-', '-', '-', '-', '-', '+', '-', '-', '.'},
    {7, '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '+', '-'},
    {8, '.', '-', '-', '-', '-', '-', '-', '-', '-', '-', '+', '.'},
    {9, '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.'},
    {10, '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '+', '-'},
    {11, '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.'},
    {15, '+', '+', '-', '-', '-', '+', '-', '-', '-', '-', '+', '-'},
    {200, '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.'},
};

// Maps every one of the 31 keys to its look in mode m. The close key 20312 is always '.', and the
// 16 channel keys share one look, as do the three division keys and the two fn keys.
std::map<UINT, char> LooksOf(const ModeCase& m) {
    std::map<UINT, char> looks;
    for (int n = 1; n <= 16; ++n) {
        looks[ChannelKey(n)] = m.channels;
    }
    looks[20264] = looks[20268] = looks[20272] = m.divisions;
    looks[20276] = m.status;
    looks[20280] = m.play;
    looks[20284] = m.stop;
    looks[20288] = m.freeze;
    looks[20292] = m.seq;
    looks[20296] = m.pip;
    looks[20300] = m.release;
    looks[20304] = m.zoom;
    looks[20308] = m.display;
    looks[20312] = '.';
    looks[20316] = looks[20320] = m.fn;
    return looks;
}

// Whether the channel-count step leaves the key enabled, disabled, or alone.
char CountLook(UINT id, int channels) {
    // Only 4, 8 or 16 channels drive the keys. Any other count, such as the 6 tested below, leaves
    // them as they were.
    if (channels != 4 && channels != 8 && channels != 16) {
        return '.';
    }
    if (id < 20264) {
        // Example: id 20216 gives n = 16 / 4 + 1 = 5, so with 4 channels it is '-', and with 8 or
        // 16 it is '+'.
        const int n = static_cast<int>(id - 20200) / 4 + 1;
        return n <= channels ? '+' : '-';
    }
    if (id == 20264)
        return '+';
    if (id == 20268)
        return channels >= 8 ? '+' : '-';
    if (id == 20272)
        return channels >= 16 ? '+' : '-';
    return '.';
}

TEST_F(KeyPanelTest, RefreshByChannelCountAndMode) {
    // The loop covers every count with every mode. With 6 channels only the mode step acts.
    for (int channels : {4, 8, 16, 6}) {
        for (const ModeCase& m : kModes) {
            // From all enabled and from all disabled, so that "unchanged" shows.
            for (bool start : {true, false}) {
                MainKeyPanel panel(m_owner);
                for (ImageButton* b = panel.Buttons().First(); b != nullptr; b = b->next) {
                    // SetEnabled is called on every key, 20300 included, so the start state is
                    // uniform.
                    b->SetEnabled(start);
                }
                m_owner.channels = channels;
                m_owner.SetMode(m.mode);
                panel.RefreshKeys();
                const std::map<UINT, char> looks = LooksOf(m);
                for (ImageButton* b = panel.Buttons().First(); b != nullptr; b = b->next) {
                    char look = looks.at(b->id);
                    if (look == '.' || look == 'c') {
                        // The mode look wins when it is '+' or '-'. Otherwise the count look
                        // decides. Example: 4 channels in mode 0 give ChannelKey(5) '.' from the
                        // mode and '-' from the count, so it ends disabled. In mode 15 the mode's
                        // '+' enables it.
                        look = CountLook(b->id, channels);
                    }
                    // Where both steps leave the key alone, the expected state is the one it
                    // started with.
                    const bool want = look == '+' ? true : look == '-' ? false : start;
                    EXPECT_EQ(b->enabled != 0, want)
                        << "channels " << channels << " mode " << m.mode << " key " << b->id
                        << " start " << start;
                    // The drawn state must match the enabled flag: kStateNormal when enabled,
                    // kStateDisabled when not.
                    EXPECT_EQ(b->state.load(),
                              want ? ImageButton::kStateNormal : ImageButton::kStateDisabled)
                        << b->id;
                    // A new panel starts with nothing checked, so only the 'c' entries of the mode
                    // may come out checked.
                    const bool checkedByMode = looks.at(b->id) == 'c';
                    EXPECT_EQ(b->checked != 0, checkedByMode)
                        << "channels " << channels << " mode " << m.mode << " key " << b->id;
                }
            }
        }
    }
}

TEST_F(KeyPanelTest, FourChannelLiveRefusesTheUpperKeysAndDidTakesThem) {
    m_owner.channels = 4;
    m_owner.SetMode(0);
    m_panel->RefreshKeys();
    // With 4 channels in mode 0, channels 5 to 16 and the 8- and 16-way division keys are
    // disabled, so their clicks send nothing.
    for (UINT id : {ChannelKey(5), ChannelKey(16), 20268u, 20272u}) {
        m_owner.keys.clear();
        Click(id);
        EXPECT_TRUE(m_owner.keys.empty()) << id;
    }
    // Mode 15 has '+' for channels and divisions, so it enables them regardless of the 4-channel
    // count.
    m_owner.SetMode(15);
    m_panel->RefreshKeys();
    m_owner.keys.clear();
    Click(ChannelKey(16));
    Click(20272);
    EXPECT_EQ(m_owner.keys, (std::vector<Pair>{{3, 16}, {9, 4}}));
}

TEST_F(KeyPanelTest, TogglesCheckedByTheRefreshStayChecked) {
    // Modes 3, 4 and 5 check seq, pip and zoom in turn. Each refresh adds a check and clears none
    // of the earlier ones.
    for (int mode : {3, 4, 5}) {
        m_owner.SetMode(mode);
        m_panel->RefreshKeys();
    }
    m_owner.SetMode(0);
    // Mode 0 enables the three toggles but leaves them checked.
    m_panel->RefreshKeys();
    for (UINT id : {20292u, 20296u, 20304u}) {
        EXPECT_TRUE(Checked(id)) << id;
        EXPECT_TRUE(Enabled(id)) << id;
    }
    // The user's click unchecks and sends the release.
    Click(20292);
    EXPECT_FALSE(Checked(20292));
    EXPECT_EQ(m_owner.keys, (std::vector<Pair>{{0, 51}}));
}

TEST_F(KeyPanelTest, DisplayToggleIsCheckedWhileTheDisplayIsOff) {
    m_owner.displayEnabled = true;
    m_panel->RefreshKeys();
    EXPECT_FALSE(Checked(20308));
    m_owner.displayEnabled = false;
    m_panel->RefreshKeys();
    EXPECT_TRUE(Checked(20308));
    // Turning the display back on and refreshing leaves the toggle checked: only a click clears
    // it.
    m_owner.displayEnabled = true;  // never cleared by the refresh
    m_panel->RefreshKeys();
    EXPECT_TRUE(Checked(20308));
}

TEST_F(KeyPanelTest, ChannelStatusToggleFollowsTheEventBitsOfTheChannelsInUse) {
    struct Case {
        int channels;
        int channel;  // 0-based
        std::uint32_t word;
        bool checked;
    };
    // In the table, words 0x100 or 0x200 on a channel in use check the toggle, while 0x0ff and
    // 0x400 do not. Channel 4 with 4 channels, and any channel with 0 channels, is out of use and
    // leaves it unchecked.
    const Case cases[] = {
        {16, 0, 0x100, true}, {16, 15, 0x200, true}, {16, 3, 0x0ff, false}, {16, 3, 0x400, false},
        {4, 3, 0x100, true},  {4, 4, 0x100, false},  {8, 7, 0x300, true},   {0, 0, 0x100, false},
    };
    for (const Case& c : cases) {
        m_owner.status = FrameStatusHeader{};
        m_owner.channels = c.channels;
        m_owner.SetChannelStatus(c.channel, c.word);
        // The key is first set to the opposite of the expected result, so the refresh must
        // actively check or clear it.
        m_panel->Key(20276)->SetChecked(!c.checked);
        m_panel->RefreshKeys();
        EXPECT_EQ(Checked(20276), c.checked)
            << c.channels << " channels, channel " << c.channel << " word " << c.word;
    }
}

TEST_F(KeyPanelTest, ShowingRefreshes) {
    m_owner.channels = 4;
    m_owner.SetMode(0);
    // Showing the panel refreshes the keys without a call to RefreshKeys. The second show, with 16
    // channels, refreshes again.
    m_panel->show();
    EXPECT_FALSE(Enabled(ChannelKey(5)));
    m_panel->hide();
    m_owner.channels = 16;
    m_panel->show();
    EXPECT_TRUE(Enabled(ChannelKey(5)));
}

TEST_F(KeyPanelTest, RefreshAskedFromAnotherThreadRunsOnTheWindowThread) {
    m_owner.channels = 4;
    m_owner.SetMode(0);
    // The worker only asks for the refresh. The keys are changed later, on the thread that pumps
    // the window's events.
    std::thread worker([&] { m_panel->RequestRefresh(); });
    worker.join();
    // Nothing has been touched by the worker itself.
    EXPECT_TRUE(Enabled(ChannelKey(5)));
    // With 4 channels in mode 0, the queued refresh disables channel 5 and leaves channel 4
    // enabled.
    ASSERT_TRUE(PumpUntil([&] { return !Enabled(ChannelKey(5)); }));
    EXPECT_TRUE(Enabled(ChannelKey(4)));
}

TEST_F(KeyPanelTest, DestroyingTellsTheOwner) {
    // The panel is made with new and not deleted here. DestroyWindow must report to the owner at
    // once.
    MainKeyPanel* panel = new MainKeyPanel(m_owner);
    panel->DestroyWindow();
    EXPECT_EQ(m_owner.destroyed, 1);
    // Any deferred deletions still queued are run before the fixture tears down its owner.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
