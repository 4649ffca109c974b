/*
 * Holds the link watchdog and the reconnect policy as plain functions. Each works only on its
 * input and a ReconnectState the caller owns. WatchLink compares the time since the phase's
 * reference stamp with that phase's limit. Decide resets, arms or advances the state and works out
 * the next pause. A steady clock and a text helper that fills in a number complete the set.
 */
#include "session/link_recovery.h"

#include <algorithm>
#include <chrono>

namespace recovery {

namespace {

class Steady : public Clock {
public:
    std::uint64_t NowMs() const override {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    }
};

}  // namespace

bool Past(std::uint64_t now, std::uint64_t since, std::uint64_t limit) {
    // The subtraction runs only when now > since, so the unsigned difference cannot wrap. With a
    // limit of 20000 and since at 1000, a now of 21001 is past but 21000 is not.
    return now > since && now - since > limit;
}

const Clock& SteadyClock() {
    static const Steady clock;
    return clock;
}

// Closed never times out. LoggingIn is measured from the connect and LoggedIn from the last
// packet.
LinkVerdict WatchLink(const LinkWatchInput& in) {
    switch (in.phase) {
        case LinkPhase::Closed:
            break;
        case LinkPhase::LoggingIn:
            if (Past(in.nowMs, in.connectedAtMs, kLoginLimitMs)) {
                return LinkVerdict::LoginTimedOut;
            }
            break;
        case LinkPhase::LoggedIn:
            if (Past(in.nowMs, in.lastPacketMs, kSilenceLimitMs)) {
                return LinkVerdict::Silent;
            }
            break;
    }
    return LinkVerdict::Alive;
}

// LoggedIn resets and arms the state, while a refusal or the user's stop resets it unarmed.
// Silence and a login time-out arm the state and use one Restart per episode; a second one in the
// same episode falls through to a paced Retry. A lost or failed connection is retried only when
// the state is armed.
ReconnectStep Decide(ReconnectState* state, LinkEvent event, double jitter01) {
    ReconnectStep step;
    switch (event) {
        case LinkEvent::LoggedIn:
            *state = ReconnectState{};
            state->armed = true;
            return step;
        case LinkEvent::LoginRefused:
        case LinkEvent::UserStop:
            *state = ReconnectState{};
            return step;
        case LinkEvent::Silence:
        case LinkEvent::LoginTimedOut:
            state->armed = true;
            if (!state->restarted) {
                state->restarted = true;
                step.action = ReconnectAction::Restart;
                step.pauseMs = kRestartPauseMs;
                return step;
            }
            break;
        case LinkEvent::ConnectionLost:
        case LinkEvent::ConnectFailed:
            if (!state->armed) {
                return step;
            }
            break;
    }
    // Retries 0 give a base of 1000 and retries 3 give 8000; retries 5 and above give min(30000,
    // 32000) = 30000. With retries 2 and jitter 0.5, the pause is 4000 × 0.9 = 3600 ms and the
    // attempt is 3.
    const unsigned shift = std::min(state->retries, 5u);  // 1 << 5 s is past the cap
    const unsigned base = std::min(kLongestRetryMs, kFirstRetryMs << shift);
    const double j = std::clamp(jitter01, 0.0, 1.0);
    step.action = ReconnectAction::Retry;
    step.pauseMs = static_cast<unsigned>(base * (kJitterLow + (1.0 - kJitterLow) * j));
    state->retries += 1;
    step.attempt = state->retries;
    return step;
}

std::u16string WithNumber(std::u16string_view pattern, long long n) {
    std::u16string out(pattern);
    // Only the first "%d" is replaced. A pattern without one comes back unchanged, and a negative
    // n keeps its '-'.
    const std::size_t at = out.find(u"%d");
    if (at == std::u16string::npos) {
        return out;
    }
    const std::string digits = std::to_string(n);
    // std::to_string gives only ASCII characters, so widening each one to char16_t is exact.
    out.replace(at, 2, std::u16string(digits.begin(), digits.end()));
    return out;
}

}  // namespace recovery
