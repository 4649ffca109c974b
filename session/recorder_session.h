#pragma once
// RecorderSession: one connection to a recorder, for whichever control talks
// to it. It owns the transport, runs connect -> hello -> login, says why a
// connection failed or a login was refused, watches the link for silence and
// for a login that never comes, reconnects with back-off once a login has
// succeeded, logs out, keeps what the recorder told at login (kind, channels,
// video system, rights, session id, time rules), and hands every other packet
// and stream block to its owner.
//
// Its owner reaches it by calls; it reaches its owner only through
// SessionOwner, on the window thread.
//
// Threads: every operation runs on the thread that created the session (the
// owner's window thread), except those marked "any thread".

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "media/time_manager.h"
#include "outside/qremotesocket/qremotesocket.h"
#include "platform/window.h"
#include "protocol/packets.h"
#include "protocol/recorder_values.h"
#include "session/link_recovery.h"

// What happens to the session, in the order a connection lives it.
enum class SessionEvent {
    Connecting,     // the transport took the attempt; the outcome follows
    ConnectFailed,  // the attempt came to nothing ("CONNECTION FAILURE" written)
    LoggedIn,       // the recorder logged us in; Login() holds its reply
    Refused,        // the recorder refused the login (its line written, closed)
    Ending,         // a logged-in session is being ended on purpose (logout sent
                    // when logged in): last words to the recorder
    Closing,        // the connection is about to close; still up
    Closed,         // it closed ("DISCONNECTED" written): nothing more is sent,
                    // and the transport goes down right after
    Lost,           // it closed under us: the recorder or the network ended it
    Waiting,        // a reconnect waits out its pause; Stop() ends it
    Reconnect,      // the pause is over: connect again, as the user did
    Tick,           // every recovery::kWatchPeriodMs while a connection is made
    TalkOpen,       // the transport announces a talk from the recorder
    TalkClose,      // the transport ends the talk
};

class SessionOwner {
public:
    virtual ~SessionOwner() = default;
    // A status word in the user's language (the translating writer's key).
    virtual std::u16string Lookup(std::u16string_view word) const = 0;
    // A status line, already translated where it should be.
    virtual void ShowSessionLine(const std::u16string& line) = 0;
    virtual void OnSessionEvent(SessionEvent event) = 0;
    // A command packet the session does not answer itself; the payload (null
    // when there is none) is valid until the call returns.
    virtual void OnSessionPacket(std::uint16_t type, const std::uint8_t* payload,
                                 std::uint32_t length) = 0;
    // A stream block; its bytes (null when there are none) are valid until the
    // call returns. Type 0: a block that came without its header.
    virtual void OnSessionStream(std::uint16_t type, const std::uint8_t* bytes,
                                 std::uint32_t length) = 0;
};

// Where to connect and as whom. Longer texts are cut to what the login
// conversation carries (address 99, user 49 characters).
struct SessionTarget {
    std::u16string address;  // host name or dotted address
    std::int32_t port = 0;   // 0 when the form's text was not a number
    std::u16string user;
    std::u16string password;
};

class RecorderSession : public MessageWindow {
public:
    // Characters of the password the login request carries.
    static constexpr std::size_t kPasswordChars = 19;

    explicit RecorderSession(SessionOwner& owner);
    ~RecorderSession() override;

    // Once, before the first Connect: the transport, bound to this window.
    void Open();
    // Logs out when logged in, ends any connection or pending reconnect, and
    // releases the transport. Safe to call more than once.
    void Close();

    // Starts a connection; false when nothing was started (a status line says
    // why). A pending reconnect is cancelled first.
    bool Connect(const SessionTarget& target);
    // Ends the connection, keeps the session for the next Connect.
    void Disconnect();
    // The user ends the session: logout when logged in, Ending, Disconnect,
    // and no reconnect after it.
    void Stop();

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // The steps of the login conversation and the link watch, as the
    // transport's messages and the session's timers call them.
    void OnConnectResult(bool success, LPARAM reason = 0);
    void OnHello(std::uint32_t value);
    void OnLoginReply(const std::uint8_t* payload, std::uint32_t length);
    // Every recovery::kWatchPeriodMs while a connection is made: posts
    // UM_LINK_IDLE after 20 s of silence, ends a login that gets no answer.
    void OnLinkWatch();
    // Disconnects, and connects again after a one-second pause (a one-shot
    // timer: the window stays responsive; Stop or Connect cancel it).
    void OnLinkIdle();
    void OnReconnectTimer();

    // Sends a command packet or a stream block; false when the transport did
    // not take it. Any thread.
    bool Send(const packets::Packet& p) const;
    bool SendStream(std::uint16_t type, const std::uint8_t* data, std::uint32_t length) const;

    // --- what the recorder told ------------------------------------------------------
    ConnectState State() const { return m_connectState.load(); }         // any thread
    bool LoggedIn() const { return State() == ConnectState::LoggedIn; }  // any thread
    bool ConnectionMade() const { return m_connectionMade; }
    bool ReconnectPending() const { return m_reconnectPending; }
    // The last successful login's reply.
    const packets::LoginReply& Login() const { return m_loginReply; }
    std::uint32_t SessionId() const { return m_sessionId; }
    // Of the last successful login. Any thread.
    std::uint32_t Rights() const { return m_rights.load(); }
    std::int32_t ChannelCount() const { return m_channelCount.load(); }
    std::uint8_t VideoSystem() const { return m_videoSystem.load(); }
    // The recorder's time rules, a copy. Any thread.
    TimeManager TimeRules() const;
    // A recorder time as shown. Any thread.
    TimeManager::Shown ToShown(const CalendarTime& recorderTime) const;

    // --- clock and test hooks ----------------------------------------------------------
    // The monotonic clock of the watchdog (default the steady clock). Set while
    // no connection runs; the clock outlives the session.
    void SetClock(const recovery::Clock* clock) { m_clock = clock; }
    const recovery::Clock& Clock() const { return *m_clock; }  // any thread
    // Where in its band each reconnect pause falls: values in [0, 1).
    void SetJitterSource(std::function<double()> jitter) { m_jitter = std::move(jitter); }
    NSMG_SESSION Transport() const { return m_transport; }

private:
    friend class SessionProbe;  // tests reach the state through it

    void Line(std::u16string_view word);  // translated
    void LineNumber(std::u16string_view pattern, long long n);
    void DispatchPacket(const std::uint8_t* header, const std::uint8_t* payload);
    void DispatchStream(const std::uint8_t* header, const std::uint8_t* descriptor);
    void OnTimeZone(const std::uint8_t* p, std::uint32_t len);
    // Logout when logged in, Ending, Disconnect: the user's stop, also done by
    // the watchdog's reconnect.
    void EndSession();
    void OnConnectionClosed();
    // Feeds the reconnect policy and carries out its step (after Disconnect).
    void OnLinkEvent(recovery::LinkEvent event);
    void StartLinkWatch();
    void StopLinkWatch();
    void CancelReconnect();
    std::uint64_t NowMs() const { return m_clock->NowMs(); }

    static constexpr UINT kReconnectTimer = 1;
    static constexpr UINT kLinkWatchTimer = 12;

    SessionOwner& m_owner;
    bool m_open = false;
    SessionTarget m_target;

    // ===== Window thread only =====
    NSMG_SESSION m_transport = nullptr;
    std::uint32_t m_serverHello = 0;
    packets::LoginReply m_loginReply;  // the last successful login
    std::uint32_t m_sessionId = 0;
    bool m_linkWatch = false;           // kLinkWatchTimer runs
    bool m_connectionMade = false;      // from a successful connect result to Disconnect
    std::uint64_t m_connectedAtMs = 0;  // when it was made
    std::uint64_t m_lastPacketMs = 0;   // last network message received
    recovery::ReconnectState m_reconnect;
    bool m_reconnectPending = false;  // kReconnectTimer runs
    unsigned m_pendingAttempt = 0;  // of the reconnect waiting on kReconnectTimer; 0 the watchdog's
    std::function<double()> m_jitter;

    // ===== Written on the window thread, read by any =====
    std::atomic<ConnectState> m_connectState{ConnectState::Idle};
    std::atomic<std::int32_t> m_channelCount{16};
    std::atomic<std::uint32_t> m_rights{0};
    std::atomic<std::uint8_t> m_videoSystem{0};  // 0 NTSC
    // Set while no connection runs, read by every thread.
    const recovery::Clock* m_clock = &recovery::SteadyClock();
    TimeManager m_time;  // guarded by m_timeLock
    mutable std::mutex m_timeLock;
};
