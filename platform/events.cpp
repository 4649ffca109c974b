#include "platform/events.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

struct EventWaiter {
    std::condition_variable cv;  // waited on with the events' lock
};

namespace {

// One lock for every event. Sets happen a few hundred times a second at most,
// so sharing it costs nothing measurable and makes WaitAny simple and exact.
std::mutex& EventsMutex() {
    static std::mutex m;
    return m;
}

// Made once per thread, on its first wait.
const std::shared_ptr<EventWaiter>& ThisThreadsWaiter() {
    thread_local const std::shared_ptr<EventWaiter> waiter = std::make_shared<EventWaiter>();
    return waiter;
}

}  // namespace

AutoResetEvent::AutoResetEvent(bool initiallySet) : m_signalled(initiallySet) {}

AutoResetEvent::~AutoResetEvent() = default;

void AutoResetEvent::Set() {
    // Grows to the most waiters one event has had, then allocates no more.
    thread_local std::vector<std::shared_ptr<EventWaiter>> woken;
    {
        std::lock_guard<std::mutex> lock(EventsMutex());
        m_signalled = true;
        // Every waiter on this event is woken: one of them may meanwhile be
        // taking another event, and must not swallow this wake-up.
        woken.assign(m_waiters.begin(), m_waiters.end());
    }
    // A waiter checks the flag under the lock before it sleeps, so a wake
    // given after the lock is not lost; one that comes late is only a
    // spurious wake-up, after which the waiter looks again.
    for (const std::shared_ptr<EventWaiter>& w : woken) {
        w->cv.notify_one();
    }
    woken.clear();
}

void AutoResetEvent::Reset() {
    std::lock_guard<std::mutex> lock(EventsMutex());
    m_signalled = false;
}

bool AutoResetEvent::Wait(int timeoutMs) {
    AutoResetEvent* self = this;
    return WaitAny(&self, 1, timeoutMs) == 0;
}

int WaitAny(AutoResetEvent* const* events, int count, int timeoutMs) {
    if (events == nullptr || count < 1 ||
        std::any_of(events, events + count, [](auto* e) { return !e; })) {
        return kWaitFailed;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    const std::shared_ptr<EventWaiter>& waiter = ThisThreadsWaiter();
    bool registered = false;
    std::unique_lock<std::mutex> lock(EventsMutex());
    const auto unregister = [&] {
        if (!registered) {
            return;
        }
        for (int i = 0; i < count; ++i) {
            auto& w = events[i]->m_waiters;
            w.erase(std::remove(w.begin(), w.end(), waiter), w.end());
        }
    };
    for (;;) {
        for (int i = 0; i < count; ++i) {
            if (events[i]->m_signalled) {
                events[i]->m_signalled = false;
                unregister();
                return i;
            }
        }
        if (timeoutMs == 0 || (timeoutMs > 0 && std::chrono::steady_clock::now() >= deadline)) {
            unregister();
            return kWaitTimeout;
        }
        if (!registered) {
            for (int i = 0; i < count; ++i) {
                events[i]->m_waiters.push_back(waiter);
            }
            registered = true;
        }
        if (timeoutMs < 0) {
            waiter->cv.wait(lock);
        } else {
            waiter->cv.wait_until(lock, deadline);
        }
    }
}
