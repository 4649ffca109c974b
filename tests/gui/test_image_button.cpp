// ImageButton and ButtonChain: creation, the setters and the state machine
// with the messages it posts. Drawing and the release of the pictures are in
// test_image_button_drawing.cpp, auto-repeat in test_image_button_repeat.cpp.

#include <gtest/gtest.h>

#include <QPainter>
#include <vector>

#include "protocol/client_messages.h"
#include "tests/gui/image_button_fixture.h"

using namespace image_button_test;

namespace {

// --- creation and setters --------------------------------------------------------

TEST_F(ButtonTest, CreateTakesRectAndPicturesAndPostsNothing) {
    // With no arguments MakeButton yields id kId over kRect, so the checks below pin the defaults
    // a fresh button gets: enabled, visible, normal state, no auto-repeat, not a toggle,
    // unchecked, owned by the test window.
    ImageButton* b = MakeButton();
    EXPECT_EQ(b->id, kId);
    EXPECT_EQ(b->enabled, 1);
    EXPECT_EQ(b->visible, 1);
    EXPECT_EQ(b->state, ImageButton::kStateNormal);
    EXPECT_EQ(b->autoRepeat, 0);
    EXPECT_EQ(b->isToggle, 0);
    EXPECT_EQ(b->checked, 0);
    EXPECT_EQ(b->rect.left, kRect.left);
    EXPECT_EQ(b->rect.bottom, kRect.bottom);
    EXPECT_EQ(b->owner, m_owner.hwnd());
    // Each of the four looks has a normal picture from the skin, while every checked picture stays
    // null until MakeToggle is asked for them; creation itself posts nothing to the owner.
    for (int look = 0; look < 4; ++look) {
        EXPECT_NE(b->pictures[look], nullptr);
        EXPECT_EQ(b->checkedPictures[look], nullptr);
    }
    EXPECT_TRUE(m_owner.Take().empty());
}

TEST_F(ButtonTest, ChainKeepsCreationOrderAndFindsById) {
    // Ids step by 4 (20000, 20004, 20008), so 20012 belongs to no button and both Find and OnTimer
    // must come back empty-handed for it.
    ImageButton* a = MakeButton(20000, {0, 0, 10, 10});
    ImageButton* b = MakeButton(20004, {10, 0, 20, 10});
    ImageButton* c = MakeButton(20008, {20, 0, 30, 10});
    // The chain links buttons in creation order through next, and the last link is null, which
    // gives Count() 3.
    EXPECT_EQ(m_chain->First(), a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->next, nullptr);
    EXPECT_EQ(m_chain->Count(), 3);
    EXPECT_EQ(m_chain->Find(20004), b);
    EXPECT_EQ(m_chain->Find(20012), nullptr);
    EXPECT_FALSE(m_chain->OnTimer(20012));  // not a button's timer: left alone
}

// Each of the five setter calls below posts one UM_DRAW_BUTTON, even SetVisible(false) and
// SetChecked(true) made while the button is disabled, so posting does not depend on enabled or
// visible state.
TEST_F(ButtonTest, SettersPostDrawRequestWithButtonAndRect) {
    ImageButton* b = MakeButton();
    b->SetEnabled(false);
    EXPECT_EQ(b->enabled, 0);
    // Disabling also forces the state to disabled, and enabling again puts it back to normal
    // rather than to whatever it was before.
    EXPECT_EQ(b->state, ImageButton::kStateDisabled);
    b->SetVisible(false);
    b->SetChecked(true);
    b->SetVisible(true);
    b->SetEnabled(true);
    EXPECT_EQ(b->state, ImageButton::kStateNormal);
    const auto posted = m_owner.Take();
    ASSERT_EQ(posted.size(), 5u);
    for (const Posted& p : posted) {
        EXPECT_EQ(p.msg, UM_DRAW_BUTTON);
        // Setters carry the button pointer itself in wParam and the address of its rect in lParam,
        // unlike the mouse handlers, which post the id.
        EXPECT_EQ(p.wParam, reinterpret_cast<WPARAM>(b));
        EXPECT_EQ(p.lParam, reinterpret_cast<LPARAM>(&b->rect));
    }
    // MakeToggle and SetAutoRepeat only set flags.
    b->MakeToggle(true);
    b->SetAutoRepeat(500);
    EXPECT_EQ(b->isToggle, 1);
    EXPECT_EQ(b->autoRepeat, 1);
    // The interval passed to SetAutoRepeat is stored as given in repeatInterval.
    EXPECT_EQ(b->repeatInterval, 500u);
    EXPECT_TRUE(m_owner.Take().empty());
}

TEST_F(ButtonTest, ButtonWithoutOwnerPostsNothing) {
    ImageButton* b = MakeButton();
    // With owner set to kNoWindow the handlers still report a change (both return true), but no
    // message reaches the test window's queue.
    b->owner = kNoWindow;
    b->SetEnabled(true);
    QPainter p(&m_buffer);
    EXPECT_TRUE(b->OnPress(&p, kInside));
    EXPECT_TRUE(b->OnRelease(&p, kInside));
    EXPECT_TRUE(m_owner.Take().empty());
}

// --- the state machine -------------------------------------------------------------

enum class Event { Press, Release, Move };

// One expected message; lParam defaults to 0, which is what a plain button's UM_BUTTON_CLICK
// carries, while a toggle's click carries kToggleChecked or kToggleUnchecked.
struct Expect {
    UINT msg;
    LPARAM lParam = 0;  // not compared for UM_REPAINT_RECT (the rect's address)
};

// One row of the table: initial and final are states as the case names use them (0 normal, 1
// hover, 2 pressed), leftHeld matters only for Move, changed is the handler's return value, and
// posted is the exact ordered list of messages.
struct StateCase {
    const char* name;
    std::uint32_t initial;
    bool autoRepeat;
    Toggle toggle;
    bool checked;
    Event event;
    bool inside;
    bool leftHeld;
    bool changed;
    std::uint32_t final;
    bool checkedAfter;
    std::vector<Expect> posted;
};

// Patterns to keep: a press inside turns normal or hover into pressed with DOWN then repaint; a
// press or release outside drops a lit button to normal with one repaint; a release inside a
// pressed button posts CLICK (REPEAT for repeat buttons), then UP and repaint, except that a bare
// toggle becoming checked gets no repaint; a drag out of pressed posts UP.
const StateCase kStateCases[] = {
    // Press.
    {"press normal inside",
     0,
     false,
     kPlain,
     false,
     Event::Press,
     true,
     false,
     true,
     2,
     false,
     {{UM_BUTTON_DOWN}, {UM_REPAINT_RECT}}},
    {"press hover inside",
     1,
     false,
     kPlain,
     false,
     Event::Press,
     true,
     false,
     true,
     2,
     false,
     {{UM_BUTTON_DOWN}, {UM_REPAINT_RECT}}},
    {"press pressed inside",
     2,
     false,
     kPlain,
     false,
     Event::Press,
     true,
     false,
     false,
     2,
     false,
     {}},
    {"press normal outside",
     0,
     false,
     kPlain,
     false,
     Event::Press,
     false,
     false,
     false,
     0,
     false,
     {}},
    {"press hover outside",
     1,
     false,
     kPlain,
     false,
     Event::Press,
     false,
     false,
     true,
     0,
     false,
     {{UM_REPAINT_RECT}}},
    {"press pressed outside",
     2,
     false,
     kPlain,
     false,
     Event::Press,
     false,
     false,
     true,
     0,
     false,
     {{UM_REPAINT_RECT}}},
    {"press repeat inside",
     0,
     true,
     kPlain,
     false,
     Event::Press,
     true,
     false,
     true,
     2,
     false,
     {{UM_BUTTON_DOWN}, {UM_REPAINT_RECT}}},
    // Release.
    {"release pressed plain inside",
     2,
     false,
     kPlain,
     false,
     Event::Release,
     true,
     false,
     true,
     1,
     false,
     {{UM_BUTTON_CLICK, 0}, {UM_BUTTON_UP}, {UM_REPAINT_RECT}}},
    {"release pressed toggle becomes checked, no checked pictures",
     2,
     false,
     kToggleBare,
     false,
     Event::Release,
     true,
     false,
     true,
     1,
     true,
     {{UM_BUTTON_CLICK, kToggleChecked}, {UM_BUTTON_UP}}},
    {"release pressed toggle becomes checked, checked pictures",
     2,
     false,
     kToggleWithPictures,
     false,
     Event::Release,
     true,
     false,
     true,
     1,
     true,
     {{UM_BUTTON_CLICK, kToggleChecked}, {UM_BUTTON_UP}, {UM_REPAINT_RECT}}},
    {"release pressed toggle becomes unchecked",
     2,
     false,
     kToggleBare,
     true,
     Event::Release,
     true,
     false,
     true,
     1,
     false,
     {{UM_BUTTON_CLICK, kToggleUnchecked}, {UM_BUTTON_UP}, {UM_REPAINT_RECT}}},
    {"release pressed repeat inside",
     2,
     true,
     kPlain,
     false,
     Event::Release,
     true,
     false,
     true,
     1,
     false,
     {{UM_BUTTON_REPEAT}, {UM_BUTTON_UP}, {UM_REPAINT_RECT}}},
    {"release hover inside",
     1,
     false,
     kPlain,
     false,
     Event::Release,
     true,
     false,
     false,
     1,
     false,
     {}},
    {"release normal inside",
     0,
     false,
     kPlain,
     false,
     Event::Release,
     true,
     false,
     true,
     1,
     false,
     {{UM_REPAINT_RECT}}},
    {"release pressed outside",
     2,
     false,
     kToggleBare,
     false,
     Event::Release,
     false,
     false,
     true,
     0,
     false,
     {{UM_REPAINT_RECT}}},
    {"release hover outside",
     1,
     false,
     kPlain,
     false,
     Event::Release,
     false,
     false,
     true,
     0,
     false,
     {{UM_REPAINT_RECT}}},
    {"release normal outside",
     0,
     false,
     kPlain,
     false,
     Event::Release,
     false,
     false,
     false,
     0,
     false,
     {}},
    // Move, left button up.
    {"move normal inside",
     0,
     false,
     kPlain,
     false,
     Event::Move,
     true,
     false,
     true,
     1,
     false,
     {{UM_REPAINT_RECT}}},
    {"move hover inside", 1, false, kPlain, false, Event::Move, true, false, false, 1, false, {}},
    {"move pressed inside",
     2,
     false,
     kPlain,
     false,
     Event::Move,
     true,
     false,
     true,
     1,
     false,
     {{UM_REPAINT_RECT}}},
    {"move hover outside",
     1,
     false,
     kPlain,
     false,
     Event::Move,
     false,
     false,
     true,
     0,
     false,
     {{UM_REPAINT_RECT}}},
    {"move normal outside",
     0,
     false,
     kPlain,
     false,
     Event::Move,
     false,
     false,
     false,
     0,
     false,
     {}},
    {"move pressed outside",
     2,
     false,
     kPlain,
     false,
     Event::Move,
     false,
     false,
     true,
     0,
     false,
     {{UM_REPAINT_RECT}}},
    {"move pressed repeat outside",
     2,
     true,
     kPlain,
     false,
     Event::Move,
     false,
     false,
     true,
     0,
     false,
     {{UM_BUTTON_REPEAT}, {UM_REPAINT_RECT}}},
    // Move, left button held.
    {"drag normal inside",
     0,
     false,
     kPlain,
     false,
     Event::Move,
     true,
     true,
     true,
     1,
     false,
     {{UM_REPAINT_RECT}}},
    {"drag hover inside", 1, false, kPlain, false, Event::Move, true, true, false, 1, false, {}},
    {"drag pressed inside", 2, false, kPlain, false, Event::Move, true, true, false, 2, false, {}},
    {"drag pressed outside",
     2,
     false,
     kPlain,
     false,
     Event::Move,
     false,
     true,
     true,
     0,
     false,
     {{UM_BUTTON_UP}, {UM_REPAINT_RECT}}},
    {"drag hover outside",
     1,
     false,
     kPlain,
     false,
     Event::Move,
     false,
     true,
     true,
     0,
     false,
     {{UM_REPAINT_RECT}}},
    {"drag normal outside", 0, false, kPlain, false, Event::Move, false, true, false, 0, false, {}},
    {"drag pressed repeat outside",
     2,
     true,
     kPlain,
     false,
     Event::Move,
     false,
     true,
     true,
     0,
     false,
     {{UM_BUTTON_REPEAT}, {UM_BUTTON_UP}, {UM_REPAINT_RECT}}},
};

// Each case builds its own chain in an inner scope, so its button and any repeat it started are
// gone before the next case runs.
TEST_F(ButtonTest, StateMachineTable) {
    for (const StateCase& c : kStateCases) {
        SCOPED_TRACE(c.name);
        {
            ButtonChain chain(m_owner, &m_skin);
            m_owner.chain = &chain;
            // The skin must know kId's pictures and rect before Create reads them.
            m_skin.SetButtonColours(static_cast<int>(kId), kRect);
            ImageButton* b = chain.Create(kId);
            if (c.toggle != kPlain) {
                b->MakeToggle(c.toggle == kToggleWithPictures);
            }
            if (c.autoRepeat) {
                b->SetAutoRepeat(1000);
            }
            // State and checked are written directly, bypassing the setters, so no UM_DRAW_BUTTON
            // is queued and the queue holds only what the event posts.
            b->state = c.initial;
            b->checked = c.checked ? 1 : 0;

            const QPoint at = c.inside ? kInside : kOutside;
            QPainter p(&m_buffer);
            bool changed = false;
            switch (c.event) {
                case Event::Press:
                    changed = b->OnPress(&p, at);
                    break;
                case Event::Release:
                    changed = b->OnRelease(&p, at);
                    break;
                case Event::Move:
                    changed = b->OnMove(&p, c.leftHeld, at);
                    break;
            }
            EXPECT_EQ(changed, c.changed);
            EXPECT_EQ(b->state, c.final);
            EXPECT_EQ(b->checked != 0, c.checkedAfter);

            const auto posted = m_owner.Take();
            ASSERT_EQ(posted.size(), c.posted.size());
            for (std::size_t i = 0; i < posted.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(posted[i].msg, c.posted[i].msg);
                // Every message from the mouse handlers carries the button id as wParam.
                EXPECT_EQ(posted[i].wParam, kId);
                // A repaint's lParam is the address of this button's rect, which no table row can
                // know ahead, so it is checked against &b->rect instead.
                if (posted[i].msg == UM_REPAINT_RECT) {
                    EXPECT_EQ(posted[i].lParam, reinterpret_cast<LPARAM>(&b->rect));
                } else {
                    EXPECT_EQ(posted[i].lParam, c.posted[i].lParam);
                }
            }
            // A press of a repeat button starts the repeat; nothing else does.
            const bool repeating = c.autoRepeat && c.event == Event::Press && c.changed && c.inside;
            EXPECT_EQ(ImageButton::CurrentRepeatingButton() == b, repeating);
        }
        m_owner.chain = nullptr;
        // With the chain destroyed, the current repeating button must be null again, so a button's
        // destruction clears the repeat it owns.
        EXPECT_EQ(ImageButton::CurrentRepeatingButton(), nullptr);  // gone with its button
    }
}

TEST_F(ButtonTest, DisabledOrHiddenButtonIgnoresTheMouse) {
    struct Case {
        const char* name;
        bool enabled;
        bool visible;
    } cases[] = {{"disabled", false, true}, {"hidden", true, false}, {"both", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case adds another button to m_chain, so the id steps by 4 with the count (kId,
        // kId+4, kId+8) and never repeats one that already exists.
        ImageButton* b = MakeButton(kId + 4 * static_cast<UINT>(m_chain->Count()));
        // Auto-repeat is switched on here so that the final check shows an ignored press starts no
        // repeat either.
        b->SetAutoRepeat(0);
        b->SetEnabled(c.enabled);
        b->SetVisible(c.visible);
        // Drops the draw requests the setters just posted, so the final emptiness check sees only
        // what the mouse handlers post.
        m_owner.Take();
        const std::uint32_t before = b->state;
        const QPoint in(kRect.left + 1, kRect.top + 1);
        QPainter p(&m_buffer);
        // Both plain moves and drags are tried, and every handler must return false with state,
        // queue and repeat untouched.
        for (bool held : {false, true}) {
            EXPECT_FALSE(b->OnPress(&p, in));
            EXPECT_FALSE(b->OnMove(&p, held, in));
            EXPECT_FALSE(b->OnMove(&p, held, kOutside));
            EXPECT_FALSE(b->OnRelease(&p, in));
        }
        EXPECT_EQ(b->state, before);
        EXPECT_TRUE(m_owner.Take().empty());
        EXPECT_EQ(ImageButton::CurrentRepeatingButton(), nullptr);
    }
}

TEST_F(ButtonTest, DisabledStaysDisabledUntilEnabledAgain) {
    ImageButton* b = MakeButton();
    b->SetEnabled(false);
    QPainter p(&m_buffer);
    // A move onto a disabled button changes nothing; once SetEnabled(true) has reset it to normal,
    // the same move lights it to hover.
    EXPECT_FALSE(b->OnMove(&p, false, kInside));
    EXPECT_EQ(b->state, ImageButton::kStateDisabled);
    b->SetEnabled(true);
    EXPECT_EQ(b->state, ImageButton::kStateNormal);
    EXPECT_TRUE(b->OnMove(&p, false, kInside));
    EXPECT_EQ(b->state, ImageButton::kStateHover);
}

TEST_F(ButtonTest, PressLeaveComeBackReleaseGivesNoClick) {
    ImageButton* b = MakeButton();
    QPainter p(&m_buffer);
    b->OnPress(&p, kInside);
    // Dragging out posts UP and drops the button to normal; dragging back in only brings it to
    // hover, not pressed, so the release that follows returns false and posts no click.
    b->OnMove(&p, true, kOutside);
    b->OnMove(&p, true, kInside);
    EXPECT_EQ(b->state, ImageButton::kStateHover);
    EXPECT_FALSE(b->OnRelease(&p, kInside));
    std::vector<UINT> msgs;
    // Repaints are filtered out, so only the press and its cancellation are left: DOWN then UP.
    for (const Posted& m : m_owner.Take()) {
        if (m.msg != UM_REPAINT_RECT) {
            msgs.push_back(m.msg);
        }
    }
    EXPECT_EQ(msgs, (std::vector<UINT>{UM_BUTTON_DOWN, UM_BUTTON_UP}));
}

TEST_F(ButtonTest, RectangleIncludesLeftTopExcludesRightBottom) {
    ImageButton* b = MakeButton();
    // Contains is half-open: left and top edges are inside, right and bottom are not, so right-1
    // and bottom-1 is the last pixel inside.
    EXPECT_TRUE(b->Contains(QPoint(kRect.left, kRect.top)));
    EXPECT_TRUE(b->Contains(QPoint(kRect.right - 1, kRect.bottom - 1)));
    EXPECT_FALSE(b->Contains(QPoint(kRect.right, kRect.top)));
    EXPECT_FALSE(b->Contains(QPoint(kRect.left, kRect.bottom)));
    EXPECT_FALSE(b->Contains(QPoint(kRect.left - 1, kRect.top)));
}

}  // namespace
