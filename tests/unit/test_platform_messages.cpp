// The message layer: posting, sending, dropping, timers and the translation of
// Qt input into standard messages.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/window.h"
#include "tests/test_support.h"

using testing_support::PumpUntil;

namespace {

// One recorded call of WindowProc, with its three arguments kept exactly as they arrived.
struct Msg {
    UINT msg;
    WPARAM w;
    LPARAM l;
};

// Appends every message that reaches WindowProc to received, in arrival order. The tests read
// received only on the window's own thread, after pumping.
class RecordingWindow : public Window {
public:
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        received.push_back({msg, w, l});
        // WM_USER + 7 answers with twice its wParam, so a send's return value shows that the
        // handler really ran: 21 comes back as 42 and 5 as 10. Every other message answers 0.
        return msg == WM_USER + 7 ? static_cast<LRESULT>(w * 2) : 0;
    }
    // Scans linearly and is true if any recorded message has this code, whatever its parameters.
    bool Got(UINT msg) const {
        for (const auto& m : received) {
            if (m.msg == msg)
                return true;
        }
        return false;
    }
    std::vector<Msg> received;
};

// A ticket whose Deliverable answer is fixed at construction. Its Finished calls are counted in an
// atomic so that a test can poll the count.
class CountingTicket : public MessageTicket {
public:
    explicit CountingTicket(bool deliverable = true) : m_deliverable(deliverable) {}
    bool Deliverable() const override { return m_deliverable; }
    void Finished() override { finished++; }
    std::atomic<int> finished{0};

private:
    bool m_deliverable;
};

}  // namespace

// t1 is still unfinished right after posting, so Finished runs when the message is dispatched, not
// when it is posted. Both tickets end at exactly 1.
TEST(Messages, PostedMessagesArriveInOrderAndFinishTheirTickets) {
    RecordingWindow w;
    CountingTicket t1, t2;
    ASSERT_TRUE(PostMessage(w.hwnd(), WM_USER + 1, 10, 20, &t1));
    ASSERT_TRUE(PostMessage(w.hwnd(), WM_USER + 2, 11, 21, &t2));
    EXPECT_EQ(t1.finished, 0);
    // The indexing below needs two entries, so a failed pump stops the test here.
    ASSERT_TRUE(PumpUntil([&] { return w.received.size() >= 2; }));
    EXPECT_EQ(w.received[0].msg, WM_USER + 1u);
    EXPECT_EQ(w.received[0].w, 10u);
    EXPECT_EQ(w.received[0].l, 20);
    EXPECT_EQ(w.received[1].msg, WM_USER + 2u);
    EXPECT_EQ(t1.finished, 1);
    EXPECT_EQ(t2.finished, 1);
}

// A ticket that answers false makes the dispatcher skip WindowProc and still call Finished once.
// That is why the pump waits on the ticket rather than on received.
TEST(Messages, UndeliverableTicketDropsTheMessage) {
    RecordingWindow w;
    CountingTicket stale(false);
    ASSERT_TRUE(PostMessage(w.hwnd(), WM_USER + 3, 0, 0, &stale));
    ASSERT_TRUE(PumpUntil([&] { return stale.finished == 1; }));
    EXPECT_FALSE(w.Got(WM_USER + 3));
}

// Allocated on the heap because, as the call below notes, the deletion happens later from the
// event loop.
TEST(Messages, MessagesToADestroyedWindowAreDroppedAndTicketsFinished) {
    auto* w = new RecordingWindow;
    const HWND h = w->hwnd();
    CountingTicket queued;
    ASSERT_TRUE(PostMessage(h, WM_USER + 4, 0, 0, &queued));
    w->DestroyWindow();  // WM_DESTROY now, deletion from the event loop
    // The handle dies at once. A new post fails and finishes its ticket before returning, a send
    // returns 0, and the message queued earlier is dropped by the pump while its ticket still
    // finishes.
    EXPECT_FALSE(IsWindow(h));
    CountingTicket late;
    EXPECT_FALSE(PostMessage(h, WM_USER + 5, 0, 0, &late));
    EXPECT_EQ(late.finished, 1);
    EXPECT_EQ(SendMessage(h, WM_USER + 7, 3, 0), 0);
    ASSERT_TRUE(PumpUntil([&] { return queued.finished == 1; }));
}

// The sending thread blocks until this thread, by pumping, runs WindowProc. The doubling rule
// turns 21 into 42.
TEST(Messages, SendFromAnotherThreadIsARoundTrip) {
    RecordingWindow w;
    const HWND h = w.hwnd();
    std::atomic<LRESULT> result{-1};
    std::thread t([&] { result = SendMessage(h, WM_USER + 7, 21, 0); });
    // -1 is never an answer to this message, so the pump stops exactly when the sender has its
    // result.
    ASSERT_TRUE(PumpUntil([&] { return result != -1; }));
    t.join();
    EXPECT_EQ(result, 42);
    // On the window's own thread the call is direct.
    EXPECT_EQ(SendMessage(h, WM_USER + 7, 5, 0), 10);
}

// Either answer is accepted: 0 if the queued send was dropped, 42 if it was served before
// deletion. The join itself shows the sender was not left blocked.
TEST(Messages, SenderIsReleasedWhenTheWindowDiesFirst) {
    auto* w = new RecordingWindow;
    const HWND h = w->hwnd();
    std::atomic<LRESULT> result{-1};
    std::atomic<bool> started{false};
    std::thread t([&] {
        started = true;
        result = SendMessage(h, WM_USER + 7, 21, 0);
    });
    while (!started)
        std::this_thread::yield();
    // started only shows that the thread began. The sleep makes it likely that the send is already
    // waiting when the window dies, which is the case under test.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    delete w;  // queued sends are dropped, the sender gets 0
    t.join();
    EXPECT_TRUE(result == 0 || result == 42);
}

// Four threads each post 500 messages, with wParam as the sender index and lParam as a sequence
// number, so 2000 arrive in all.
TEST(Messages, PostingFromManyThreadsLosesNothing) {
    RecordingWindow w;
    const HWND h = w.hwnd();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([h, t] {
            for (int i = 0; i < 500; ++i)
                PostMessage(h, WM_USER + 10, t, i);
        });
    }
    for (auto& t : threads)
        t.join();
    ASSERT_TRUE(PumpUntil([&] { return w.received.size() >= 2000; }));
    std::vector<int> next(4, 0);
    for (const auto& m : w.received) {
        // next[m.w] holds the number expected next from that sender. Any loss, duplicate or
        // reordering within one sender fails here, while interleaving between senders is allowed.
        ASSERT_EQ(m.l, next[m.w]++);  // per-sender order is kept
    }
}

// The timer id comes back as the WM_TIMER wParam. KillTimer succeeds once, then fails for an id
// that is no longer set.
TEST(Messages, TimersDeliverTheirIdsUntilKilled) {
    RecordingWindow w;
    w.SetTimer(77, 1);
    ASSERT_TRUE(PumpUntil([&] { return w.Got(WM_TIMER); }));
    EXPECT_EQ(w.received.back().w, 77u);
    EXPECT_TRUE(w.KillTimer(77));
    EXPECT_FALSE(w.KillTimer(77));
}

// sendEvent delivers each Qt event synchronously. The right press at x = 300 lies outside the
// 100x100 window, yet it still gets its coordinates unchanged.
TEST(Messages, MouseAndKeysBecomeStandardMessages) {
    RecordingWindow w;
    w.resize(100, 100);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(9, 7), QPointF(9, 7), Qt::LeftButton,
                      Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(&w, &press);
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(300, 2), QPointF(300, 2), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &right);
    QKeyEvent digit(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, "1");
    QCoreApplication::sendEvent(&w, &digit);
    QKeyEvent pad(QEvent::KeyPress, Qt::Key_1, Qt::KeypadModifier, "1");
    QCoreApplication::sendEvent(&w, &pad);

    // received may hold other messages, such as ones caused by the resize, so only the three kinds
    // checked are kept.
    std::vector<Msg> got;
    for (const auto& m : w.received) {
        if (m.msg == WM_LBUTTONDOWN || m.msg == WM_RBUTTONDOWN || m.msg == WM_KEYDOWN) {
            got.push_back(m);
        }
    }
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].msg, static_cast<UINT>(WM_LBUTTONDOWN));
    // wParam combines the pressed button and the Shift modifier as MK_ flags.
    EXPECT_EQ(got[0].w, MK_LBUTTON | MK_SHIFT);
    EXPECT_EQ(XFromLParam(got[0].l), 9);
    EXPECT_EQ(YFromLParam(got[0].l), 7);
    EXPECT_EQ(got[1].msg, static_cast<UINT>(WM_RBUTTONDOWN));
    EXPECT_EQ(XFromLParam(got[1].l), 300);
    // The same Qt key gives two different key codes, depending on whether KeypadModifier is set.
    EXPECT_EQ(got[2].w, 0x31u);
    EXPECT_EQ(got[3].w, 0x61u);
}

// Qt parenting makes w own child. GetDlgItem finds a child by the id set on it and gives nullptr
// for an id that no child holds.
TEST(Messages, ControlIdsFindChildren) {
    Window w;
    auto* child = new QWidget(&w);
    Window::SetControlId(child, 205);
    EXPECT_EQ(w.GetDlgItem(205), child);
    EXPECT_EQ(w.GetDlgItem(206), nullptr);
}

// DispatchSentMessages serves queued cross-thread sends on the calling thread without running the
// event loop. 4 comes back doubled as 8.
TEST(Messages, AWaitingThreadCanServeSendsWithoutItsEventLoop) {
    RecordingWindow w;
    const HWND h = w.hwnd();
    std::atomic<LRESULT> result{-1};
    std::thread t([&] { result = SendMessage(h, WM_USER + 7, 4, 0); });
    // The window thread is busy waiting for the sender (as when it stops a
    // worker that is writing a status line); it serves the send in between.
    while (result == -1) {
        DispatchSentMessages();
        std::this_thread::yield();
    }
    t.join();
    EXPECT_EQ(result, 8);
}
