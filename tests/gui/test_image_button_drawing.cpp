// ImageButton and ButtonChain: the picture each state shows, drawing, and the
// release of the pictures.

#include <gtest/gtest.h>

#include <QPainter>
#include <array>
#include <map>

#include "protocol/client_messages.h"
#include "tests/gui/image_button_fixture.h"

using namespace image_button_test;

namespace {

// --- drawing ------------------------------------------------------------------------

struct LookCase {
    // One drawing case: hasDisabled says whether MakeButton supplies a disabled picture, and an
    // invalid expected colour means Draw must return false, leave the buffer untouched and post
    // nothing.
    const char* name;
    Toggle toggle;
    bool checked;
    std::uint32_t state;
    bool hasDisabled;
    QColor expected;  // invalid: nothing painted
};

TEST_F(ButtonTest, DrawChoosesThePicture) {
    // Rules traced: state 3 without a disabled picture falls back to the normal one; an unknown
    // state such as 7 draws nothing; a checked toggle with checked pictures looks pressed except
    // while pressed, when it looks normal; a bare checked toggle draws nothing; a checked plain
    // button ignores checked.
    const LookCase cases[] = {
        {"normal", kPlain, false, 0, true, kNormal},
        {"hover", kPlain, false, 1, true, kHover},
        {"pressed", kPlain, false, 2, true, kPressed},
        {"disabled", kPlain, false, 3, true, kDisabled},
        {"disabled without disabled picture", kPlain, false, 3, false, kNormal},
        {"unknown state", kPlain, false, 7, true, QColor()},
        {"unchecked toggle", kToggleWithPictures, false, 0, true, kNormal},
        {"checked toggle looks pressed", kToggleWithPictures, true, 0, true, kPressed},
        {"checked toggle hover looks pressed", kToggleWithPictures, true, 1, true, kPressed},
        {"checked toggle being pressed looks normal", kToggleWithPictures, true, 2, true, kNormal},
        {"checked toggle disabled looks pressed", kToggleWithPictures, true, 3, true, kPressed},
        {"checked toggle without checked pictures", kToggleBare, true, 0, true, QColor()},
        {"checked plain button uses normal set", kPlain, true, 1, true, kHover},
    };
    for (const LookCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the buffer each case keeps paint from an earlier button from passing for this
        // one.
        m_buffer.fill(kBackground);
        ImageButton* b =
            MakeButton(kId + 4 * static_cast<UINT>(m_chain->Count()), kRect, true, c.hasDisabled);
        if (c.toggle != kPlain) {
            b->MakeToggle(c.toggle == kToggleWithPictures);
        }
        b->checked = c.checked ? 1 : 0;
        b->state = c.state;
        const QImage before = m_buffer.copy();
        QPainter p(&m_buffer);
        const bool painted = b->Draw(&p);
        // The painter is ended before pixels are read so all its drawing has reached the buffer.
        p.end();
        const auto posted = m_owner.Take();
        if (c.expected.isValid()) {
            EXPECT_TRUE(painted);
            EXPECT_EQ(ColourAt(kInside), c.expected);
            // A successful draw posts exactly one UM_REPAINT_RECT, carrying the button id.
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_EQ(posted[0].msg, UM_REPAINT_RECT);
            EXPECT_EQ(posted[0].wParam, b->id);
        } else {
            EXPECT_FALSE(painted);
            EXPECT_EQ(m_buffer, before);
            EXPECT_TRUE(posted.empty());
        }
    }
}

TEST_F(ButtonTest, DrawWithoutSurfacePaintsAndPostsNothing) {
    ImageButton* b = MakeButton();
    EXPECT_FALSE(b->Draw(nullptr));
    // Without a painter nothing is drawn, so the press posts only DOWN and no repaint, yet the
    // state still becomes pressed.
    EXPECT_TRUE(b->OnPress(nullptr, kInside));  // the state still changes
    EXPECT_EQ(b->state, ImageButton::kStatePressed);
    const auto posted = m_owner.Take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].msg, UM_BUTTON_DOWN);
}

TEST_F(ButtonTest, DrawCopiesOpaqueAndOnlyTheRectangle) {
    // A half-transparent picture larger than the rectangle.
    QImage* normal = m_skin.Make(QColor(255, 0, 0, 128), 100, 100);
    m_skin.SetButton(kId, kRect, {normal, nullptr, nullptr, nullptr});
    ImageButton* b = m_chain->Create(kId);
    QPainter p(&m_buffer);
    ASSERT_TRUE(b->Draw(&p));
    p.end();
    // Copied, not blended over the white background.
    EXPECT_EQ(m_buffer.pixel(kInside), normal->pixel(0, 0));
    EXPECT_EQ(m_buffer.pixel(kRect.right - 1, kRect.bottom - 1), normal->pixel(0, 0));
    // The three probes just past the right and bottom edges and above-left show only the rect is
    // written.
    EXPECT_EQ(ColourAt(QPoint(kRect.right, kRect.top)), kBackground);
    EXPECT_EQ(ColourAt(QPoint(kRect.left, kRect.bottom)), kBackground);
    EXPECT_EQ(ColourAt(QPoint(kRect.left - 1, kRect.top - 1)), kBackground);
}

TEST_F(ButtonTest, NoPressedPictureKeepsThePreviousPictureWhilePressed) {
    ImageButton* b = MakeButton(kId, kRect, /*pressed=*/false);
    QPainter p(&m_buffer);
    // Moving in first paints the hover picture, which must survive the press.
    ASSERT_TRUE(b->OnMove(&p, false, kInside));  // hover drawn
    // Drops the hover repaint so the next check sees only what the press posts.
    m_owner.Take();
    EXPECT_TRUE(b->OnPress(&p, kInside));
    p.end();
    EXPECT_EQ(b->state, ImageButton::kStatePressed);
    // With no pressed picture the press draws nothing, so the buffer keeps hover and no repaint is
    // posted.
    EXPECT_EQ(ColourAt(kInside), kHover);
    const auto posted = m_owner.Take();
    ASSERT_EQ(posted.size(), 1u);  // the press, and no repaint
    EXPECT_EQ(posted[0].msg, UM_BUTTON_DOWN);
}

TEST_F(ButtonTest, CheckedToggleWithoutCheckedPicturesIsNotRepainted) {
    ImageButton* b = MakeButton();
    b->MakeToggle(false);
    QPainter p(&m_buffer);
    // Hover then press paint the pressed picture, the picture the buffer holds when the click
    // checks the toggle.
    b->OnMove(&p, false, kInside);
    b->OnPress(&p, kInside);
    ASSERT_EQ(ColourAt(kInside), kPressed);
    m_owner.Take();
    const QImage before = m_buffer.copy();

    // The click checks it; then it is hovered, left, redrawn on request: the
    // back buffer keeps the picture it had when it became checked.
    EXPECT_TRUE(b->OnRelease(&p, kInside));
    EXPECT_EQ(b->checked, 1);
    b->OnMove(&p, false, kOutside);
    b->SetChecked(true);
    // A checked toggle without checked pictures has nothing to draw, so Draw returns false and the
    // buffer keeps the pressed picture through hover, leave and redraw.
    EXPECT_FALSE(b->Draw(&p));
    p.end();
    EXPECT_EQ(m_buffer, before);
    for (const Posted& m : m_owner.Take()) {
        EXPECT_NE(m.msg, UM_REPAINT_RECT);
    }
}

TEST_F(ButtonTest, DrawAllDrawsVisibleButtonsOnly) {
    ImageButton* a = MakeButton(20000, {0, 0, 10, 10});
    ImageButton* b = MakeButton(20004, {20, 0, 30, 10});
    // Visibility is cleared directly, so no draw request is queued for b.
    b->visible = 0;
    QPainter p(&m_buffer);
    // DrawAll returns true if at least one button drew and posts a repaint for each drawn button,
    // here only a.
    EXPECT_TRUE(m_chain->DrawAll(&p));
    p.end();
    EXPECT_EQ(ColourAt(QPoint(5, 5)), kNormal);
    EXPECT_EQ(ColourAt(QPoint(25, 5)), kBackground);
    const auto posted = m_owner.Take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].wParam, a->id);
    a->visible = 0;
    QPainter q(&m_buffer);
    // With every button hidden nothing is drawn and DrawAll returns false.
    EXPECT_FALSE(m_chain->DrawAll(&q));
}

TEST_F(ButtonTest, ChainOperationsReportWhetherAnyButtonChanged) {
    MakeButton(20000, {0, 0, 10, 10});
    MakeButton(20004, {20, 0, 30, 10});
    QPainter p(&m_buffer);
    // A press on the background matches no button, so nothing changes.
    EXPECT_FALSE(m_chain->PressAll(&p, QPoint(100, 100)));  // the background
    EXPECT_TRUE(m_chain->MoveAll(&p, false, QPoint(25, 5)));
    // A second move inside the same button keeps it in hover, so no change is reported.
    EXPECT_FALSE(m_chain->MoveAll(&p, false, QPoint(26, 5)));
    EXPECT_TRUE(m_chain->PressAll(&p, QPoint(25, 5)));
    EXPECT_EQ(m_chain->Find(20004)->state, ImageButton::kStatePressed);
    EXPECT_EQ(m_chain->Find(20000)->state, ImageButton::kStateNormal);
    EXPECT_TRUE(m_chain->ReleaseAll(&p, QPoint(25, 5)));
    // After the click the button is in hover, and a release on a hovered button changes nothing,
    // so this returns false and adds no second click.
    EXPECT_FALSE(m_chain->ReleaseAll(&p, QPoint(25, 5)));
    p.end();
    int clicks = 0;
    for (const Posted& m : m_owner.Take()) {
        if (m.msg == UM_BUTTON_CLICK) {
            ++clicks;
            EXPECT_EQ(m.wParam, 20004u);
        }
    }
    // Only the pressed button 20004 clicks, and it clicks exactly once.
    EXPECT_EQ(clicks, 1);
}

// --- pictures ------------------------------------------------------------------------------

TEST_F(ButtonTest, EachDistinctPictureIsReleasedOnce) {
    QImage* a = m_skin.Make(kNormal);
    QImage* b = m_skin.Make(kPressed);
    QImage* c = m_skin.Make(kHover);
    QImage* d = m_skin.Make(kDisabled);
    struct Case {
        const char* name;
        std::array<QImage*, 4> looks;
        Toggle toggle;
    };
    // Covers shared pictures (a twice), missing ones (null), checked pictures taken from the
    // normal set, and a button with no pictures at all.
    const Case cases[] = {
        {"four distinct", {a, c, b, d}, kPlain},
        {"shared and missing", {a, a, b, nullptr}, kPlain},
        {"checked set reuses normal set", {a, c, b, d}, kToggleWithPictures},
        {"none", {nullptr, nullptr, nullptr, nullptr}, kToggleWithPictures},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The release record is cleared so each case counts only its own chain's releases.
        m_skin.released.clear();
        {
            ButtonChain chain(m_owner, &m_skin);
            m_skin.SetButton(static_cast<int>(kId), kRect, k.looks);
            ImageButton* button = chain.Create(kId);
            if (k.toggle != kPlain) {
                button->MakeToggle(k.toggle == kToggleWithPictures);
            }
            // Nothing is released while the chain lives; pictures go only when the chain is
            // destroyed at the end of this scope.
            EXPECT_TRUE(m_skin.released.empty());
        }
        std::map<HBITMAP, int> expected;
        // Each distinct non-null picture must be released once: in "shared and missing", a appears
        // twice yet counts 1, and null is skipped.
        for (QImage* h : k.looks) {
            if (h != nullptr) {
                expected[h] = 1;
            }
        }
        EXPECT_EQ(m_skin.released, expected);
    }
}

}  // namespace
