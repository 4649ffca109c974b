/*
 * Watches a link's timers and decides how to reconnect. WatchLink turns the phase and the last
 * login, packet and picture times into a verdict and a frozen flag. Decide turns each link event
 * into a restart, a jittered retry or nothing, and keeps its count in ReconnectState. Every
 * comparison goes through Past, which treats a stamp newer than now as no elapsed time.
 */
#include "client/recovery.h"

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

// More than `limit` ms from `since` to `now`; a `since` after `now` (another
// thread's fresher stamp) is no time at all.
bool Past(std::uint64_t now, std::uint64_t since, std::uint64_t limit) {
    // Example: now 5000, since 2500, limit 2000 gives 2500 > 2000, so true. A since of 6000 gives
    // false, and the unsigned subtraction never wraps.
    return now > since && now - since > limit;
}

}  // namespace

const Clock& SteadyClock() {
    static const Steady clock;
    return clock;
}

LinkWatch WatchLink(const LinkWatchInput& in) {
    LinkWatch out;
    switch (in.phase) {
        case LinkPhase::Closed:
            break;
        case LinkPhase::LoggingIn:
            if (Past(in.nowMs, in.connectedAtMs, kLoginLimitMs)) {
                out.verdict = LinkVerdict::LoginTimedOut;
            }
            break;
        case LinkPhase::LoggedIn:
            if (Past(in.nowMs, in.lastPacketMs, kSilenceLimitMs)) {
                out.verdict = LinkVerdict::Silent;
            }
            out.frozen = Past(in.nowMs, in.lastPictureMs, kFrozenAfterMs);
            break;
    }
    return out;
}

ReconnectStep Decide(ReconnectState* state, LinkEvent event, double jitter01) {
    ReconnectStep step;
    switch (event) {
        // A successful login clears the retry count and the restart flag and arms the state, so a
        // later lost connection is retried.
        case LinkEvent::LoggedIn:
            *state = ReconnectState{};
            state->armed = true;
            return step;
        // A refused login or the user's stop resets the state and leaves it disarmed, so a
        // following ConnectionLost or ConnectFailed does nothing.
        case LinkEvent::LoginRefused:
        case LinkEvent::UserStop:
            *state = ReconnectState{};
            return step;
        case LinkEvent::Silence:
        case LinkEvent::LoginTimedOut:
            state->armed = true;
            // The first silence or login timeout since the last reset restarts once after
            // kRestartPauseMs. Later ones fall through to the backoff retry.
            if (!state->restarted) {
                state->restarted = true;
                step.action = ReconnectAction::Restart;
                step.pauseMs = kRestartPauseMs;
                return step;
            }
            break;
        case LinkEvent::ConnectionLost:
        case LinkEvent::ConnectFailed:
            // A lost or failed connection gets no retry until a login, silence or timeout has
            // armed the state.
            if (!state->armed) {
                return step;
            }
            break;
    }
    // Example: retries 2 gives kFirstRetryMs times 4 as the base, and kLongestRetryMs caps it.
    const unsigned shift = std::min(state->retries, 5u);  // 1 << 5 s is past the cap
    const unsigned base = std::min(kLongestRetryMs, kFirstRetryMs << shift);
    const double j = std::clamp(jitter01, 0.0, 1.0);
    step.action = ReconnectAction::Retry;
    // The pause runs from kJitterLow times base (jitter 0) to the whole base (jitter 1). The
    // attempt number counts from 1.
    step.pauseMs = static_cast<unsigned>(base * (kJitterLow + (1.0 - kJitterLow) * j));
    state->retries += 1;
    step.attempt = state->retries;
    return step;
}

LiveLagStep MeasureLiveLag(LiveLagState* state, std::uint32_t nowMs, std::uint32_t stampMs,
                           bool live) {
    LiveLagStep step;
    if (!live) {
        step.backToLive = state->behind;
        step.markChanged = state->markSeconds != 0;
        *state = LiveLagState{};
        return step;
    }
    // Differences of wrapping counters: exact while the two clocks stay
    // within 24 days of each other.
    const auto offset = static_cast<std::int32_t>(nowMs - stampMs);
    if (!state->measuring || offset < state->bestOffsetMs) {
        state->measuring = true;
        state->bestOffsetMs = offset;
    }
    const std::int64_t lag = std::int64_t{offset} - state->bestOffsetMs;
    if (!state->behind && lag > kBehindLiveMs) {
        state->behind = true;
        step.becameBehind = true;
    } else if (state->behind && lag < kBackToLiveMs) {
        state->behind = false;
        step.backToLive = true;
    }
    const std::uint32_t mark =
        state->behind ? static_cast<std::uint32_t>(std::max<std::int64_t>(1, lag / 1000)) : 0;
    step.markChanged = mark != state->markSeconds;
    state->markSeconds = mark;
    step.markSeconds = mark;
    return step;
}

std::u16string WithNumber(std::u16string_view pattern, long long n) {
    std::u16string out(pattern);
    // Only the first %d is replaced; a pattern without one comes back unchanged.
    const std::size_t at = out.find(u"%d");
    if (at == std::u16string::npos) {
        return out;
    }
    const std::string digits = std::to_string(n);
    // The digits from to_string are ASCII, so each char widens to the same UTF-16 unit; a negative
    // n keeps its minus sign.
    out.replace(at, 2, std::u16string(digits.begin(), digits.end()));
    return out;
}

}  // namespace recovery
