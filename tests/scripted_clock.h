#pragma once
// A clock for the view that stands still until the test moves it, so that
// timing decisions (pacing, the watchdog, the frozen mark) follow the test's
// script and not how fast the build runs.

#include <atomic>
#include <cstdint>

#include "session/link_recovery.h"

class ScriptedClock : public recovery::Clock {
public:
    std::uint64_t NowMs() const override { return m_ms.load(); }
    void Advance(std::uint64_t ms) { m_ms += ms; }

private:
    std::atomic<std::uint64_t> m_ms{1000000};
};
