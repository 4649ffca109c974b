#include "client/live_marks.h"

#include <gtest/gtest.h>

#include <vector>

using namespace recovery;

TEST(RecoveryTest, WatchLinkJudgesSilenceLoginTimeOutAndFrozenPictures) {
    constexpr std::uint64_t t0 = 1000000;
    struct Case {
        LinkPhase phase;
        std::uint64_t now, connectedAt, lastPacket, lastPicture;
        LinkVerdict verdict;
        bool frozen;
    };
    const Case cases[] = {
        // Nothing is judged without a connection, however old the stamps.
        {LinkPhase::Closed, t0 + 99000, t0, t0, t0, LinkVerdict::Alive, false},
        // Logging in: 20 s from the connection, packets or not.
        {LinkPhase::LoggingIn, t0 + 20000, t0, t0 + 19000, t0, LinkVerdict::Alive, false},
        {LinkPhase::LoggingIn, t0 + 20001, t0, t0 + 20000, t0, LinkVerdict::LoginTimedOut, false},
        // Logged in: more than 20 s since the last packet.
        {LinkPhase::LoggedIn, t0 + 20000, t0, t0, t0 + 20000, LinkVerdict::Alive, false},
        {LinkPhase::LoggedIn, t0 + 20001, t0, t0, t0 + 20000, LinkVerdict::Silent, false},
        // Frozen: more than 2 s since the last picture, while packets flow.
        {LinkPhase::LoggedIn, t0 + 2000, t0, t0 + 2000, t0, LinkVerdict::Alive, false},
        {LinkPhase::LoggedIn, t0 + 2001, t0, t0 + 2000, t0, LinkVerdict::Alive, true},
        {LinkPhase::LoggedIn, t0 + 30000, t0, t0, t0, LinkVerdict::Silent, true},
        // A stamp newer than the watchdog's reading of the clock is no age.
        {LinkPhase::LoggedIn, t0, t0, t0 + 5, t0 + 5, LinkVerdict::Alive, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now - t0);
        EXPECT_EQ(WatchLink({c.phase, c.now, c.connectedAt, c.lastPacket}), c.verdict);
        EXPECT_EQ(PictureFrozen(c.phase, c.now, c.lastPicture), c.frozen);
    }
}

namespace {

struct Expect {
    LinkEvent event;
    ReconnectAction action;
    unsigned pauseMs;
    unsigned attempt;
};

void RunEvents(const std::vector<Expect>& steps, double jitter) {
    ReconnectState state;
    int i = 0;
    for (const Expect& e : steps) {
        SCOPED_TRACE(i++);
        const ReconnectStep step = Decide(&state, e.event, jitter);
        EXPECT_EQ(step.action, e.action);
        EXPECT_EQ(step.pauseMs, e.pauseMs);
        EXPECT_EQ(step.attempt, e.attempt);
    }
}

constexpr auto kNothing = ReconnectAction::Nothing;
constexpr auto kRestart = ReconnectAction::Restart;
constexpr auto kRetry = ReconnectAction::Retry;

}  // namespace

TEST(RecoveryTest, ALostSessionIsRetriedWithGrowingPausesUntilTheUserStops) {
    // jitter just under 1: the top of the band, the base pause itself.
    RunEvents({{LinkEvent::LoggedIn, kNothing, 0, 0},
               {LinkEvent::ConnectionLost, kRetry, 1000, 1},
               {LinkEvent::ConnectFailed, kRetry, 2000, 2},
               {LinkEvent::LoginTimedOut, kRestart, 1000, 0},  // the watchdog's own, once
               {LinkEvent::ConnectFailed, kRetry, 4000, 3},
               {LinkEvent::ConnectionLost, kRetry, 8000, 4},
               {LinkEvent::LoginTimedOut, kRetry, 16000, 5},
               {LinkEvent::ConnectFailed, kRetry, 30000, 6},
               {LinkEvent::ConnectFailed, kRetry, 30000, 7},
               {LinkEvent::UserStop, kNothing, 0, 0},
               {LinkEvent::ConnectFailed, kNothing, 0, 0}},
              1.0);
    // The bottom of the band: 80 % of each base.
    RunEvents({{LinkEvent::LoggedIn, kNothing, 0, 0},
               {LinkEvent::ConnectionLost, kRetry, 800, 1},
               {LinkEvent::ConnectFailed, kRetry, 1600, 2},
               {LinkEvent::ConnectFailed, kRetry, 3200, 3},
               {LinkEvent::ConnectFailed, kRetry, 6400, 4},
               {LinkEvent::ConnectFailed, kRetry, 12800, 5},
               {LinkEvent::ConnectFailed, kRetry, 24000, 6}},
              0.0);
}

TEST(RecoveryTest, WhatStartsAndEndsAReconnectEpisode) {
    // A connection the user made that fails or closes before a login is left alone.
    RunEvents(
        {{LinkEvent::ConnectFailed, kNothing, 0, 0}, {LinkEvent::ConnectionLost, kNothing, 0, 0}},
        0.5);
    // Silence: the watchdog's reconnect first; a login starts a new episode.
    RunEvents({{LinkEvent::LoggedIn, kNothing, 0, 0},
               {LinkEvent::Silence, kRestart, 1000, 0},
               {LinkEvent::ConnectFailed, kRetry, 1000, 1},
               {LinkEvent::LoggedIn, kNothing, 0, 0},
               {LinkEvent::Silence, kRestart, 1000, 0},
               {LinkEvent::LoginTimedOut, kRetry, 1000, 1}},
              1.0);
    // A peer that never answers the login is retried even on the user's first connect.
    RunEvents({{LinkEvent::LoginTimedOut, kRestart, 1000, 0},
               {LinkEvent::LoginTimedOut, kRetry, 1000, 1},
               {LinkEvent::ConnectionLost, kRetry, 2000, 2}},
              1.0);
    // A refused login ends the episode: the recorder will not change its mind.
    RunEvents({{LinkEvent::LoggedIn, kNothing, 0, 0},
               {LinkEvent::ConnectionLost, kRetry, 1000, 1},
               {LinkEvent::LoginRefused, kNothing, 0, 0},
               {LinkEvent::ConnectionLost, kNothing, 0, 0}},
              1.0);
}

TEST(RecoveryTest, BehindLiveIsSaidOncePerEpisodeAndMarkedOnTheClock) {
    struct Step {
        std::uint32_t now, stamp;
        bool live;
        bool becameBehind, backToLive, markChanged;
        std::uint32_t mark;
    };
    // The link's best: shown 100 ms after the stamp. Stamps wrap past 2^32.
    constexpr std::uint32_t w = 0xFFFFF000u;
    const Step steps[] = {
        {w + 100, w, true, false, false, false, 0},
        {w + 1100, w + 1000, true, false, false, false, 0},
        {w + 3100, w + 1000, true, false, false, false, 0},   // 2.0 s late: not yet
        {w + 3200, w + 1050, true, true, false, true, 2},     // 2.05 s: said, clock marked
        {w + 9000, w + 2000, true, false, false, true, 6},    // the mark follows the figure
        {w + 9100, w + 7500, true, false, false, true, 1},    // 1.5 s: still behind
        {w + 9200, w + 8200, true, false, true, true, 0},     // 0.9 s: back
        {w + 12200, w + 8200, true, true, false, true, 3},    // a new episode is said again
        {w + 12300, w + 8300, false, false, true, true, 0},   // playback: nothing measured
        {w + 99000, w + 8400, true, false, false, false, 0},  // live again: a new best
        {w + 99100, w + 8500, true, false, false, false, 0},
    };
    LiveLagState state;
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        const LiveLagStep step = MeasureLiveLag(&state, s.now, s.stamp, s.live);
        EXPECT_EQ(step.becameBehind, s.becameBehind);
        EXPECT_EQ(step.backToLive, s.backToLive);
        EXPECT_EQ(step.markChanged, s.markChanged);
        EXPECT_EQ(step.markSeconds, s.mark);
    }
}

TEST(RecoveryTest, WithNumberFillsTheFirstPlaceholderOnly) {
    EXPECT_EQ(WithNumber(u"RECONNECTING IN %d S", 30), u"RECONNECTING IN 30 S");
    EXPECT_EQ(WithNumber(u"%d/%d %s", 7), u"7/%d %s");  // never a format string
    EXPECT_EQ(WithNumber(u"NO FIGURE", 7), u"NO FIGURE");
    EXPECT_EQ(WithNumber(u"", 7), u"");
}
