#pragma once
// How a session recovers without a person: the link watchdog and the
// reconnect policy. Plain decisions over a monotonic millisecond clock; the
// session carries them out.

#include <cstdint>
#include <string>
#include <string_view>

namespace recovery {

// A monotonic millisecond clock. The session and its owner read it where they
// need the time; tests script time through their own.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint64_t NowMs() const = 0;
};
// The machine's steady clock.
const Clock& SteadyClock();

// --- link watchdog ------------------------------------------------------------

constexpr std::uint64_t kSilenceLimitMs = 20000;  // logged in, no packet for longer: silent
constexpr std::uint64_t kLoginLimitMs = 20000;    // connected, not logged in for longer
constexpr unsigned kWatchPeriodMs = 500;          // how often the window thread looks

enum class LinkPhase {
    Closed,     // no connection made (idle, or the connect still under way)
    LoggingIn,  // connected, waiting for the hello or the login reply
    LoggedIn,
};
enum class LinkVerdict { Alive, Silent, LoginTimedOut };

struct LinkWatchInput {
    LinkPhase phase = LinkPhase::Closed;
    std::uint64_t nowMs = 0;
    std::uint64_t connectedAtMs = 0;  // when the connection was made
    std::uint64_t lastPacketMs = 0;   // last network message of this connection
};
LinkVerdict WatchLink(const LinkWatchInput& in);

// More than `limit` ms from `since` to `now`; a `since` after `now` (another
// thread's fresher stamp) is no time at all.
bool Past(std::uint64_t now, std::uint64_t since, std::uint64_t limit);

// --- reconnect policy ------------------------------------------------------------

enum class LinkEvent {
    LoggedIn,
    LoginRefused,    // the recorder said no: retrying would not change its mind
    UserStop,        // Disconnect pressed, or the view closed
    Silence,         // the watchdog: logged in and silent
    LoginTimedOut,   // connected, and no hello or login reply in time
    ConnectionLost,  // the recorder or the network closed the connection
    ConnectFailed,   // the connection could not be made
};

struct ReconnectState {
    bool armed = false;      // a session was logged in; keep it up until told to stop
    bool restarted = false;  // the watchdog's own reconnect has been used this episode
    unsigned retries = 0;    // paced retries made this episode
};

enum class ReconnectAction {
    Nothing,
    Restart,  // the watchdog's reconnect: "RECONNECTED", disconnect, 1 s, connect
    Retry,    // connect again after pauseMs
};
struct ReconnectStep {
    ReconnectAction action = ReconnectAction::Nothing;
    unsigned pauseMs = 0;
    unsigned attempt = 0;  // of a Retry, from 1
};

constexpr unsigned kRestartPauseMs = 1000;
constexpr unsigned kFirstRetryMs = 1000;
constexpr unsigned kLongestRetryMs = 30000;
// A retry's pause is its base (1, 2, 4 ... 30 s) times a factor between
// kJitterLow and 1: many clients cut off together do not come back together,
// and no pause is longer than kLongestRetryMs.
constexpr double kJitterLow = 0.8;

// What to do after `event`. jitter01 in [0, 1) places the pause in its band.
// A connection the user made that fails, or closes before a login, is not
// retried; once logged in (or after a login time-out) it is, until the user
// stops or the recorder refuses the login.
ReconnectStep Decide(ReconnectState* state, LinkEvent event, double jitter01);

// --- texts -----------------------------------------------------------------------

// `pattern` with its first "%d" replaced by n (a translated text is never used
// as a format string).
std::u16string WithNumber(std::u16string_view pattern, long long n);

}  // namespace recovery
