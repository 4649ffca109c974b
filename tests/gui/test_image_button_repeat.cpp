// ImageButton and ButtonChain: auto-repeat on the owner's timer.

#include <gtest/gtest.h>

#include <QPainter>
#include <vector>

#include "protocol/client_messages.h"
#include "tests/gui/image_button_fixture.h"
#include "tests/test_support.h"

using namespace image_button_test;
using testing_support::PumpFor;
using testing_support::PumpUntil;

namespace {

// --- auto-repeat -------------------------------------------------------------------------

TEST_F(ButtonTest, HeldRepeatButtonWithIntervalZeroClicksEveryTenMs) {
    // SetAutoRepeat(0) leaves an interval of 10 ms rather than zero, as the check below shows, so
    // a held button still ticks on a finite timer.
    ImageButton* b = MakeButton();
    b->SetAutoRepeat(0);
    QPainter p(&m_buffer);
    ASSERT_TRUE(b->OnPress(&p, kInside));
    EXPECT_EQ(b->repeatInterval, 10u);
    EXPECT_EQ(ImageButton::CurrentRepeatingButton(), b);
    // The log is emptied right after the press, so that the count taken below is made only of
    // ticks from the 200 ms pump.
    m_owner.Take();

    PumpFor(200);
    const int clicks = m_owner.Count(UM_BUTTON_CLICK);
    // At 10 ms, 200 ms would give about 20 ticks; the range of 5 to 30 allows for a slow or busy
    // event loop without letting a stopped or runaway timer pass.
    EXPECT_GE(clicks, 5);
    EXPECT_LE(clicks, 30);
    for (const Posted& m : m_owner.log) {
        if (m.msg == UM_BUTTON_CLICK) {
            // Each tick reports the button's id in wParam, and 0 in lParam for a button that is
            // not a toggle.
            EXPECT_EQ(m.wParam, kId);
            EXPECT_EQ(m.lParam, 0);
        }
    }

    // A release anywhere ends it: no click on release, none afterwards.
    ASSERT_TRUE(b->OnRelease(&p, kOutside));
    EXPECT_EQ(ImageButton::CurrentRepeatingButton(), nullptr);
    m_owner.Take();
    // At the 10 ms interval a timer still running would post about six clicks in these 60 ms, so a
    // count of zero shows that it was stopped.
    PumpFor(60);
    EXPECT_EQ(m_owner.Count(UM_BUTTON_CLICK), 0);
}

TEST_F(ButtonTest, ARepeatButtonDisabledWhileHeldStopsRepeating) {
    // A key lock while a PTZ button is held must not leave it sending.
    ImageButton* b = MakeButton();
    b->SetAutoRepeat(0);
    QPainter p(&m_buffer);
    ASSERT_TRUE(b->OnPress(&p, kInside));
    PumpFor(40);
    // The button is disabled with no release at all, so ending the repeat here can only come from
    // SetEnabled.
    b->SetEnabled(false);
    // These 20 ms let ticks already queued before the disable arrive, so the Take below clears
    // them and the 60 ms that follow count only new ticks.
    PumpFor(20);
    m_owner.Take();
    PumpFor(60);
    EXPECT_EQ(m_owner.Count(UM_BUTTON_CLICK), 0);
    EXPECT_EQ(ImageButton::CurrentRepeatingButton(), nullptr);
}

TEST_F(ButtonTest, PressShorterThanOnePeriodGivesNoClick) {
    ImageButton* b = MakeButton();
    // With a 100 ms period and a release straight after the press, the first tick is never due.
    b->SetAutoRepeat(100);
    QPainter p(&m_buffer);
    b->OnPress(&p, kInside);
    b->OnRelease(&p, kInside);
    // The painter is ended before pumping, so nothing still paints into m_buffer while the event
    // loop runs.
    p.end();
    PumpFor(150);
    std::vector<UINT> msgs;
    for (const Posted& m : m_owner.Take()) {
        // Repaint requests depend on drawing, not on the repeat, so they are filtered out and only
        // the button messages are compared.
        if (m.msg != UM_REPAINT_RECT) {
            msgs.push_back(m.msg);
        }
    }
    // Even with no tick, ending a repeat posts UM_BUTTON_REPEAT before UM_BUTTON_UP, and no
    // UM_BUTTON_CLICK comes at all.
    EXPECT_EQ(msgs, (std::vector<UINT>{UM_BUTTON_DOWN, UM_BUTTON_REPEAT, UM_BUTTON_UP}));
}

TEST_F(ButtonTest, LeavingAHeldRepeatButtonEndsTheRepeat) {
    ImageButton* b = MakeButton();
    b->SetAutoRepeat(10);
    QPainter p(&m_buffer);
    b->OnPress(&p, kInside);
    // Waiting for a first click, for up to 2000 ms, proves the repeat is really running before the
    // pointer leaves.
    ASSERT_TRUE(PumpUntil([&] { return m_owner.Count(UM_BUTTON_CLICK) > 0; }, 2000));
    m_owner.Take();
    // A move with the button held (true) to a point outside the button must end the repeat by
    // itself, with no release.
    EXPECT_TRUE(b->OnMove(&p, true, kOutside));
    EXPECT_EQ(ImageButton::CurrentRepeatingButton(), nullptr);
    std::vector<UINT> msgs;
    for (const Posted& m : m_owner.Take()) {
        if (m.msg != UM_REPAINT_RECT) {
            msgs.push_back(m.msg);
        }
    }
    // Ticks already queued may come first; the end is REPEAT then UP.
    while (!msgs.empty() && msgs.front() == UM_BUTTON_CLICK) {
        msgs.erase(msgs.begin());
    }
    EXPECT_EQ(msgs, (std::vector<UINT>{UM_BUTTON_REPEAT, UM_BUTTON_UP}));
    PumpFor(60);
    EXPECT_EQ(m_owner.Count(UM_BUTTON_CLICK), 0);
}

TEST_F(ButtonTest, ReleaseAllStopsTheRepeatEvenOverAnotherButton) {
    // The two buttons are 10 px apart, so (5, 5) hits only the first and (25, 5) only the second.
    ImageButton* held = MakeButton(20000, {0, 0, 10, 10});
    MakeButton(20004, {20, 0, 30, 10});
    held->SetAutoRepeat(10);
    QPainter p(&m_buffer);
    m_chain->PressAll(&p, QPoint(5, 5));
    ASSERT_TRUE(PumpUntil([&] { return m_owner.Count(UM_BUTTON_CLICK) > 0; }, 2000));
    // The release lands on the other button, yet ReleaseAll must still stop the one that is
    // repeating.
    m_chain->ReleaseAll(&p, QPoint(25, 5));
    EXPECT_EQ(ImageButton::CurrentRepeatingButton(), nullptr);
    m_owner.Take();
    PumpFor(60);
    EXPECT_EQ(m_owner.Count(UM_BUTTON_CLICK), 0);
}

TEST_F(ButtonTest, RepeatTickOfAToggleCarriesItsCheckedState) {
    ImageButton* b = MakeButton();
    b->MakeToggle(false);
    b->SetAutoRepeat(10);
    // Setting checked by hand makes every tick report the checked state, kToggleChecked, in
    // lParam.
    b->checked = 1;
    QPainter p(&m_buffer);
    b->OnPress(&p, kInside);
    ASSERT_TRUE(PumpUntil([&] { return m_owner.Count(UM_BUTTON_CLICK) > 0; }, 2000));
    for (const Posted& m : m_owner.log) {
        if (m.msg == UM_BUTTON_CLICK) {
            EXPECT_EQ(m.lParam, kToggleChecked);
        }
    }
    // The release ends the repeat, so it does not outlive the test.
    b->OnRelease(&p, kInside);
}

TEST_F(ButtonTest, StaleTimerTickStopsItsTimer) {
    // A tick with no repeating button stops that timer of the owner.
    ImageButton* b = MakeButton();
    // A timer with the button's id is started on the owner with no press, so when it fires no
    // button is repeating.
    m_owner.SetTimer(b->id, 10);
    ASSERT_EQ(ImageButton::CurrentRepeatingButton(), nullptr);
    PumpFor(50);
    // KillTimer returning false shows that the first tick already stopped this timer.
    EXPECT_FALSE(m_owner.KillTimer(b->id));  // already gone
    EXPECT_EQ(m_owner.Count(UM_BUTTON_CLICK), 0);
}

TEST_F(ButtonTest, DestroyingTheRepeatingButtonStopsItsTimer) {
    ImageButton* b = MakeButton();
    b->SetAutoRepeat(10);
    QPainter p(&m_buffer);
    b->OnPress(&p, kInside);
    p.end();
    // The chain, and with it the button, is destroyed while the button is still repeating.
    m_chain.reset();
    // The owner's pointer to the chain is cleared, so later timer ticks do not reach the destroyed
    // chain.
    m_owner.chain = nullptr;
    EXPECT_EQ(ImageButton::CurrentRepeatingButton(), nullptr);
    // The timer is gone already: destroying the button stopped it.
    EXPECT_FALSE(m_owner.KillTimer(kId));
    m_owner.Take();
    PumpFor(40);
    EXPECT_EQ(m_owner.Count(UM_BUTTON_CLICK), 0);
}

}  // namespace
