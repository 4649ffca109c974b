// The media workers' start, stop and wake-up rules.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "media/worker_thread.h"

using namespace std::chrono_literals;

// The label text is the worker's name followed by " Close Event" or " Work Event", so renaming the
// worker changes both labels.
TEST(WorkerThread, LabelsFollowTheName) {
    WorkerThread w("Decompress", [] {});
    EXPECT_EQ(w.CloseLabel(), "Decompress Close Event");
    EXPECT_EQ(w.WorkLabel(), "Decompress Work Event");
}

TEST(WorkerThread, StartStopAndRestart) {
    std::atomic<int> steps{0};
    WorkerThread w("Display", [&] { steps++; });
    w.Stop();  // stopped: nothing happens
    EXPECT_FALSE(w.Running());
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(w.Start());  // restarts
    EXPECT_TRUE(w.Running());
    w.SignalWork();
    // Polls for up to 500 ms so a slow machine has time without the test hanging; one signal must
    // give exactly one step.
    for (int i = 0; i < 500 && steps == 0; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(steps, 1);
    w.Stop();
    EXPECT_FALSE(w.Running());
    w.SignalWork();  // ignored while stopped
    // The 5 ms pause gives a wrongly accepted signal time to run a step before the count is
    // checked.
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(steps, 1);
}

// Signals that arrive while a step runs are merged: 50 signals during the first step lead to
// exactly one more step, 2 in all.
TEST(WorkerThread, ManySignalsDuringAStepCauseOneMoreStep) {
    std::atomic<int> steps{0};
    std::atomic<bool> release{false};
    std::atomic<bool> inStep{false};
    WorkerThread w("AudioIn", [&] {
        inStep = true;
        while (!release)
            std::this_thread::sleep_for(1ms);
        steps++;
        inStep = false;
    });
    ASSERT_TRUE(w.Start());
    w.SignalWork();
    // Waiting for inStep makes sure all 50 signals land while the first step is blocked, not
    // before it starts.
    while (!inStep)
        std::this_thread::sleep_for(1ms);
    for (int i = 0; i < 50; ++i)
        w.SignalWork();
    release = true;
    for (int i = 0; i < 1000 && steps < 2; ++i)
        std::this_thread::sleep_for(1ms);
    // The extra 20 ms lets any third step show up before the count is checked.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(steps, 2);
    w.Stop();
}

TEST(WorkerThread, AStepCanAskToRunAgainLater) {
    using Clock = std::chrono::steady_clock;
    std::atomic<int> steps{0};
    Clock::time_point times[3];
    // Set only after construction because the step needs the worker's own address; no step runs
    // before Start, and by then self is filled in.
    WorkerThread* self = nullptr;
    WorkerThread w("Display", [&] {
        const int n = steps.load();
        if (n < 3) {
            times[n] = Clock::now();
        }
        // Step 0 re-arms itself for 150 ms later with no signal, and step 1 sets a 60 s delay, so
        // step 2 within the 5 s poll proves SignalWork overrides a pending delay.
        if (n == 0) {
            self->SignalWorkIn(150);  // unsignalled, it runs once more, not before
        } else if (n == 1) {
            self->SignalWorkIn(60000);  // replaced by the signal below
        }
        steps++;
    });
    self = &w;
    ASSERT_TRUE(w.Start());
    w.SignalWork();
    for (int i = 0; i < 5000 && steps < 2; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(steps, 2);
    EXPECT_GE(times[1] - times[0], 150ms);
    w.SignalWork();
    for (int i = 0; i < 5000 && steps < 3; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(steps, 3);
    w.Stop();
}

TEST(WorkerThread, StopWaitsForARunningStepToEnd) {
    std::atomic<bool> inStep{false};
    std::atomic<bool> finished{false};
    // Stop must join the step rather than abandon it, so finished is already true when Stop
    // returns.
    WorkerThread w("AudioOut", [&] {
        inStep = true;
        std::this_thread::sleep_for(350ms);  // longer than the old forced-stop limit
        finished = true;
    });
    ASSERT_TRUE(w.Start());
    w.SignalWork();
    while (!inStep)
        std::this_thread::sleep_for(1ms);
    w.Stop();
    EXPECT_TRUE(finished);  // joined, never cut off
}
