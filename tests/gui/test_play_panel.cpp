// The playback panel against a fake owner: the playback mapping per recorder
// kind, the keys it sends, and the kind-4 row layout.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "panels/setup_play.h"
#include "protocol/client_messages.h"
#include "tests/gui/key_panel_fixture.h"

using namespace key_panel_test;

namespace {

// --- Playback panel -------------------------------------------------------

TEST(PlayKeyPairTest, MappingPerRecorderKind) {
    // Each key id carries two expected pairs, one for kinds 1 and 5 and one for every other kind.
    // Only 20404, 20432 and 20436 differ between the columns: for kinds 1 and 5 they rotate to 9,
    // 10 and 7, where the other kinds get 7, 9 and 10.
    struct Case {
        UINT id;
        Pair normal;
        Pair swapped;  // kinds 1 and 5
    };
    const Case cases[] = {
        {20400, {2, 3}, {2, 3}},  {20404, {2, 7}, {2, 9}},   {20408, {2, 5}, {2, 5}},
        {20412, {2, 8}, {2, 8}},  {20416, {2, 4}, {2, 4}},   {20420, {2, 6}, {2, 6}},
        {20424, {2, 2}, {2, 2}},  {20428, {1, 18}, {1, 18}}, {20432, {2, 9}, {2, 10}},
        {20436, {2, 10}, {2, 7}},
    };
    // Kind 255 and kinds 0, 2, 3, 4 and 6 all expect the normal column, so only 1 and 5 may pick
    // the swapped one.
    for (int kind : {0, 1, 2, 3, 4, 5, 6, 255}) {
        const bool swapped = kind == 1 || kind == 5;
        for (const Case& c : cases) {
            // The ten ids run from 20400 to 20436 in steps of 4, and each of them must yield a
            // pair for every kind checked.
            const auto pair = PlayKeyPair(c.id, kind);
            ASSERT_TRUE(pair.has_value()) << c.id;
            EXPECT_EQ(Pair(pair->first, pair->second), swapped ? c.swapped : c.normal)
                << "kind " << kind << " key " << c.id;
        }
    }
    // These ids are one below the first key (20399), off the step of 4 (20401, 20402), one step
    // past the last key (20440) or in another range (20200). None of them may map to a pair.
    for (UINT id : {20399u, 20401u, 20402u, 20440u, 20200u}) {
        EXPECT_FALSE(PlayKeyPair(id, 2).has_value()) << id;
    }
}

// The panel reads m_owner.kind on demand and appends each pair it sends to m_owner.keys, so a test
// can change the kind between clicks and inspect what was sent.
class PlayPanelTest : public SkinTest {
protected:
    FakeOwner m_owner;
};

TEST_F(PlayPanelTest, ClicksSendThePairOfTheCurrentKind) {
    SetupPlay panel(m_owner);
    // One button for each of the ten ids checked below.
    ASSERT_EQ(panel.Buttons().Count(), 10);
    for (int kind : {1, 2, 5, 0}) {
        m_owner.kind = kind;
        for (UINT id = 20400; id <= 20436; id += 4) {
            // The list is cleared before each click so that exactly one pair is expected per
            // click.
            m_owner.keys.clear();
            ClickAt(panel, Centre(panel.Key(id)));
            const auto want = PlayKeyPair(id, kind);
            ASSERT_TRUE(want.has_value());
            EXPECT_EQ(m_owner.keys, (std::vector<Pair>{{want->first, want->second}}))
                << "kind " << kind << " key " << id;
        }
    }
    // The edge named for kind 5 and kind 2, spelled out.
    m_owner.kind = 5;
    // With kind 5, 20404 sends {2,9} and 20436 sends {2,7}. After switching to kind 2, the same
    // keys send {2,7} and {2,10}. Both panels and clicks are unchanged, so the pair depends only
    // on the kind at click time.
    m_owner.keys.clear();
    ClickAt(panel, Centre(panel.Key(20404)));
    ClickAt(panel, Centre(panel.Key(20436)));
    m_owner.kind = 2;
    ClickAt(panel, Centre(panel.Key(20404)));
    ClickAt(panel, Centre(panel.Key(20436)));
    EXPECT_EQ(m_owner.keys, (std::vector<Pair>{{2, 9}, {2, 7}, {2, 7}, {2, 10}}));
}

// 20428 maps to {1,18} for every kind. It is the only key whose click also hides the panel, and
// ShowPanel can show it again afterwards.
TEST_F(PlayPanelTest, StopKeySendsAndHides) {
    SetupPlay panel(m_owner);
    panel.ShowPanel();
    ASSERT_TRUE(panel.isVisible());
    ClickAt(panel, Centre(panel.Key(20428)));
    EXPECT_EQ(m_owner.keys, (std::vector<Pair>{{1, 18}}));
    EXPECT_FALSE(panel.isVisible());
    panel.ShowPanel();
    EXPECT_TRUE(panel.isVisible());
    panel.HidePanel();
    EXPECT_FALSE(panel.isVisible());
    // Other keys leave it shown.
    panel.ShowPanel();
    ClickAt(panel, Centre(panel.Key(20400)));
    EXPECT_TRUE(panel.isVisible());
}

// Raw UM_BUTTON_CLICK messages go straight to the panel's window, skipping hit-testing. 20430 lies
// between two keys and 20312 is in another range. None of the ids sends a pair or hides the panel.
TEST_F(PlayPanelTest, IdsBetweenTheKeysDoNothing) {
    SetupPlay panel(m_owner);
    panel.ShowPanel();
    for (WPARAM id : {20399u, 20401u, 20430u, 20437u, 20440u, 20312u}) {
        SendMessage(panel.hwnd(), UM_BUTTON_CLICK, id, 0);
    }
    EXPECT_TRUE(m_owner.keys.empty());
    EXPECT_TRUE(panel.isVisible());
}

// A skin whose first playback key sits where the kind-4 layout expects it, or not.
class PlaySkin : public SkinSource {
public:
    // Background 10003 is 400x150. Keys 20404 to 20436 sit in one row at y 100..125, each 25 px
    // wide and 30 px apart. For example, 20404 (i = 1) covers 40..65 and 20436 (i = 9) covers
    // 280..305. Only 20400 takes the rect the test passes in.
    explicit PlaySkin(SkinRect first) {
        m_rects[10003] = SkinRect{0, 0, 400, 150};
        m_rects[20400] = first;
        for (UINT id = 20404; id <= 20436; id += 4) {
            const int i = static_cast<int>(id - 20400) / 4;
            m_rects[id] = SkinRect{10 + 30 * i, 100, 35 + 30 * i, 125};
        }
        m_background.fill(Qt::black);
    }
    ~PlaySkin() override = default;
    // Ids with no entry report an empty SkinRect.
    void GetResourceRect(int id, SkinRect* rect) override {
        auto it = m_rects.find(id);
        *rect = it != m_rects.end() ? it->second : SkinRect{};
    }
    // Each call allocates four new 38x38 images returned as HBITMAP, which is why ReleaseBitmap
    // deletes the pointer it is given.
    void GetButtonBitmaps(int, HBITMAP* n, HBITMAP* h, HBITMAP* p, HBITMAP* d) override {
        *n = Make(Qt::red);
        *h = Make(Qt::green);
        *p = Make(Qt::blue);
        *d = Make(Qt::gray);
    }
    HBITMAP GetBackgroundBitmap(int id) override { return id == 10003 ? &m_background : nullptr; }
    void ReleaseBitmap(HBITMAP bitmap) override { delete bitmap; }
    std::map<int, SkinRect> m_rects;

private:
    static HBITMAP Make(Qt::GlobalColor c) {
        auto* image = new QImage(38, 38, QImage::Format_RGB32);
        image->fill(c);
        return image;
    }
    QImage m_background{400, 150, QImage::Format_RGB32};
};

bool SameRect(const SkinRect& a, const SkinRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// With kind 4 and the first key at exactly {26,56,64,94}, keys 20400 to 20424 move to a fixed row
// 38 px wide at left 22 + 52*i; the seventh key (i = 6) covers 334..372. 20428 keeps its skin
// rect, while 20432 and 20436 get empty rects.
TEST(PlayPanelLayoutTest, KindFourOnItsSkinTakesTheFixedRow) {
    PlaySkin skin(SkinRect{26, 56, 64, 94});
    FakeOwner owner;
    owner.kind = 4;
    SetupPlay panel(owner, nullptr, &skin);
    for (int i = 0; i < 7; ++i) {
        const UINT id = 20400 + 4 * static_cast<UINT>(i);
        const int left = 22 + 52 * i;
        EXPECT_TRUE(SameRect(panel.Key(id)->rect, SkinRect{left, 56, left + 38, 94})) << id;
    }
    EXPECT_TRUE(SameRect(panel.Key(20428)->rect, skin.m_rects[20428]));
    EXPECT_TRUE(SameRect(panel.Key(20432)->rect, SkinRect{}));
    EXPECT_TRUE(SameRect(panel.Key(20436)->rect, SkinRect{}));

    // The first key answers at its new place; the emptied ones never do.
    ClickAt(panel, QPoint(41, 75));
    // (41, 75) is the centre of 20400's new rect (22+19, 56+19), and 334+19 is the centre of
    // 20424's, which sends {2,2}.
    ClickAt(panel, QPoint(334 + 19, 75));
    EXPECT_EQ(owner.keys, (std::vector<Pair>{{2, 3}, {2, 2}}));
    owner.keys.clear();
    // The old places of the emptied keys and the corner (0,0), where an empty rect sits, all hit
    // nothing.
    ClickAt(panel, Centre(skin.m_rects[20432]));
    ClickAt(panel, Centre(skin.m_rects[20436]));
    ClickAt(panel, QPoint(0, 0));
    EXPECT_TRUE(owner.keys.empty());
}

// A one-pixel change in top or right, or any kind other than 4, keeps every key at its skin rect.
TEST(PlayPanelLayoutTest, OtherSkinsOrKindsKeepTheSkinLayout) {
    struct Case {
        int kind;
        SkinRect first;
    };
    const Case cases[] = {
        {4, SkinRect{26, 57, 64, 94}},  // top differs
        {4, SkinRect{26, 56, 65, 94}},  // right differs
        {2, SkinRect{26, 56, 64, 94}},  // the skin fits, the kind does not
        {5, SkinRect{26, 56, 64, 94}},
    };
    for (const Case& c : cases) {
        PlaySkin skin(c.first);
        FakeOwner owner;
        owner.kind = c.kind;
        SetupPlay panel(owner, nullptr, &skin);
        for (UINT id = 20400; id <= 20436; id += 4) {
            EXPECT_TRUE(SameRect(panel.Key(id)->rect, skin.m_rects[static_cast<int>(id)]))
                << "kind " << c.kind << " key " << id;
        }
    }
}

// The layout is chosen from the kind at construction (BuildKind stays 2), so switching to kind 4
// later does not move 20436. The click mapping still reads the current kind: with kind 1, 20436
// sends the swapped {2,7}.
TEST(PlayPanelLayoutTest, LayoutIsFixedAtCreationWhileTheMappingFollowsTheKind) {
    PlaySkin skin(SkinRect{26, 56, 64, 94});
    FakeOwner owner;
    owner.kind = 2;
    SetupPlay panel(owner, nullptr, &skin);
    owner.kind = 4;
    EXPECT_TRUE(SameRect(panel.Key(20436)->rect, skin.m_rects[20436]));
    owner.kind = 1;
    ClickAt(panel, Centre(panel.Key(20436)));
    EXPECT_EQ(owner.keys, (std::vector<Pair>{{2, 7}}));
    EXPECT_EQ(panel.BuildKind(), 2);
}

}  // namespace
