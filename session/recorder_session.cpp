// The session's life: connect, login and its refusals, the link watch,
// reconnection with back-off, logout, and the routing of what the recorder
// sends.

#include "session/recorder_session.h"

#include <cstring>
#include <random>

#include "platform/codepage.h"
#include "platform/textconv.h"
#include "protocol/byte_order.h"
#include "protocol/client_messages.h"
#include "session/session_texts.h"

using namespace packets;

namespace {

// Connect silently cuts a longer address or user to these lengths, whereas a password that is too
// long is refused outright.
constexpr std::size_t kAddressChars = 99;
constexpr std::size_t kUserChars = 49;

// Reconnect pauses spread over their band, differently in each process.
std::function<double()> MachineJitter() {
    // The engine is seeded once and kept inside the lambda, so each call moves the same engine on.
    // Results lie in [0, 1), the range Decide expects.
    return [engine = std::minstd_rand(std::random_device{}())]() mutable {
        return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
    };
}

std::uint16_t HeaderType(const std::uint8_t* header) {
    // Packets and streams both take their type from this little-endian field of the header.
    return ReadU16LE(header + kNetHeaderTypeOffset);
}

}  // namespace

RecorderSession::RecorderSession(SessionOwner& owner) : m_owner(owner), m_jitter(MachineJitter()) {}

RecorderSession::~RecorderSession() {
    Close();
}

void RecorderSession::Open() {
    // The m_open guard keeps the library from being initialised twice. The transport is bound to
    // this window, so its notifications arrive as the messages handled in WindowProc.
    if (m_open) {
        return;
    }
    m_open = true;
    NSMGAPI_Initialize();
    m_transport = NSMGAPI_Create(hwnd());
}

void RecorderSession::Close() {
    if (!m_open) {
        return;
    }
    m_open = false;
    // The logout goes out while the session is still logged in, before Disconnect drops the
    // connection.
    if (LoggedIn()) {
        Send(EncodeLogout());
        Disconnect();
    }
    // The reconnect timer is cancelled before the transport is destroyed, so no Reconnect event
    // follows the close. Uninitialising the library last mirrors Open. The destructor also calls
    // Close, so an unopened session does nothing here.
    CancelReconnect();
    if (m_transport != nullptr) {
        NSMGAPI_Disconnect(m_transport);
        NSMGAPI_Destroy(m_transport);
        m_transport = nullptr;
    }
    m_connectState = ConnectState::Idle;
    StopLinkWatch();
    m_loginReply = {};
    NSMGAPI_Uninitialize();
}

void RecorderSession::Line(std::u16string_view word) {
    // The word is first looked up through the owner and only then shown.
    m_owner.ShowSessionLine(m_owner.Lookup(word));
}

void RecorderSession::LineNumber(std::u16string_view pattern, long long n) {
    // The pattern is looked up first and then its "%d" is filled in, so the looked-up text is
    // never used as a format string.
    m_owner.ShowSessionLine(recovery::WithNumber(m_owner.Lookup(pattern), n));
}

bool RecorderSession::Send(const Packet& p) const {
    return NSMGAPI_SendPacketData(m_transport, p.type, p.data(), p.length) != 0;
}

bool RecorderSession::SendStream(std::uint16_t type, const std::uint8_t* data,
                                 std::uint32_t length) const {
    return NSMGAPI_SendTypeStreamData(m_transport, type, data, length) != 0;
}

TimeManager RecorderSession::TimeRules() const {
    // Both readers copy under m_timeLock, and OnTimeZone writes under the same lock, so no reader
    // sees rules that are only partly set.
    std::lock_guard<std::mutex> lock(m_timeLock);
    return m_time;
}

TimeManager::Shown RecorderSession::ToShown(const CalendarTime& recorderTime) const {
    std::lock_guard<std::mutex> lock(m_timeLock);
    return m_time.ToShown(recorderTime);
}

// --- connection ------------------------------------------------------------------------

bool RecorderSession::Connect(const SessionTarget& target) {
    // A pending retry is cancelled first so it cannot fire after the user's own connect. The
    // inputs are cut before they are checked, so an empty result means empty input.
    CancelReconnect();
    m_target = target;
    m_target.address = target.address.substr(0, kAddressChars);
    m_target.user = target.user.substr(0, kUserChars);
    if (m_target.address.empty() || m_target.user.empty()) {
        Line(u"PLEASE INPUT IP AND USER ID");
        return false;
    }
    // The port must lie between 1 and 65535.
    if (m_target.port < 1 || m_target.port > 65535) {
        Line(u"INVALID PORT NUMBER");
        return false;
    }
    if (m_target.password.size() > kPasswordChars) {
        // Cut, it would be refused as a wrong password, without saying why.
        Line(u"PASSWORD TOO LONG (AT MOST 19 CHARACTERS)");
        return false;
    }
    _tagConnectSocketInfo info{};
    WideToAnsi(m_target.address, info.host, sizeof info.host);
    info.kind = 2;
    info.port = m_target.port;
    info.waitLimit = 30;
    info.option = 1;
    info.bufferSize = 0x100000;
    Line(u"PLEASE WAIT...");
    // An immediate failure counts as ConnectFailed, which is retried only when the reconnect state
    // is armed. Otherwise the outcome arrives later as UM_NET_CONNECTED.
    if (NSMGAPI_Connect(m_transport, &info) == 0) {
        Line(u"CONNECTION FAILURE");
        OnLinkEvent(recovery::LinkEvent::ConnectFailed);
        return false;
    }
    m_connectState = ConnectState::Attempting;
    m_owner.OnSessionEvent(SessionEvent::Connecting);
    return true;
}

void RecorderSession::OnConnectResult(bool success, LPARAM reason) {
    if (!success) {
        Line(u"CONNECTION FAILURE");
        // The failure reason is shown only when it maps to a non-empty text.
        const std::u16string_view why =
            session_texts::TroubleText(session_texts::TroubleOfConnectFailure(reason));
        if (!why.empty()) {
            Line(why);
        }
        m_owner.OnSessionEvent(SessionEvent::ConnectFailed);
        OnLinkEvent(recovery::LinkEvent::ConnectFailed);
        return;
    }
    m_connectionMade = true;
    // Both stamps start at the moment of connecting, so the login limit counts from here, and so
    // does the silence limit until the first packet arrives.
    m_connectedAtMs = NowMs();
    m_lastPacketMs = m_connectedAtMs;
    StartLinkWatch();
    Line(u"CONNECTION SUCCESS");
    // After the init packet, the recorder's PT_HELLO leads to OnHello, which sends the login.
    if (NSMGAPI_SendInitPacketData(m_transport) == 0) {
        Disconnect();
    }
}

void RecorderSession::OnHello(std::uint32_t value) {
    m_serverHello = value;
    char user[260];
    char password[260];
    WideToAnsi(m_target.user, user, sizeof user);
    // The password is cut to kPasswordChars, the same limit Connect enforced, and the user and
    // password are converted into 260-byte ANSI buffers.
    WideToAnsi(m_target.password.substr(0, kPasswordChars), password, sizeof password);
    if (!Send(EncodeLogin(user, password))) {
        Disconnect();
    }
}

void RecorderSession::OnLoginReply(const std::uint8_t* payload, std::uint32_t length) {
    LoginReply reply;
    // A reply that cannot be parsed is ignored. The connection then stays in LoggingIn until the
    // watchdog's login limit ends it.
    if (!ParseLoginReply(payload, length, &reply)) {
        return;
    }
    if (reply.result != LoginResult::Accepted) {
        Line(session_texts::LoginRefusalText(reply.result));
        // Disconnect also cancels any pending reconnect. The LoginRefused event then resets the
        // reconnect state unarmed, so no retry follows.
        Disconnect();
        m_owner.OnSessionEvent(SessionEvent::Refused);
        OnLinkEvent(recovery::LinkEvent::LoginRefused);
        return;
    }
    // Not translated.
    m_owner.ShowSessionLine(FromUtf8(std::to_string(reply.channels) + " CH DVR"));
    m_loginReply = reply;
    m_rights = reply.rights;
    m_videoSystem = reply.videoSystem;
    m_connectState = ConnectState::LoggedIn;
    // For LoggedIn, Decide clears the retries and the restart flag and arms the state. It always
    // returns Nothing for this event, so the jitter and the result are unused.
    recovery::Decide(&m_reconnect, recovery::LinkEvent::LoggedIn, 0);
    Line(u"LOGIN SUCCESS");
    m_sessionId = reply.sessionId;
    m_channelCount = reply.channels;
    // A session id of 0 sends nothing. Otherwise, a PT_SESSION answer of 1 triggers the time-zone
    // request in DispatchPacket.
    if (m_sessionId != 0 && !Send(EncodeSession(m_sessionId))) {
        Disconnect();
        return;
    }
    m_owner.OnSessionEvent(SessionEvent::LoggedIn);
}

void RecorderSession::Disconnect() {
    // The owner hears Closing, then Closed, before the transport is disconnected. Stopping the
    // watch and clearing m_connectionMade makes OnLinkWatch see Closed. m_reconnect is left alone,
    // and callers report their own event.
    CancelReconnect();
    m_owner.OnSessionEvent(SessionEvent::Closing);
    Line(u"DISCONNECTED");
    m_connectState = ConnectState::Idle;
    m_owner.OnSessionEvent(SessionEvent::Closed);
    NSMGAPI_Disconnect(m_transport);
    StopLinkWatch();
    m_connectionMade = false;
}

void RecorderSession::Stop() {
    // The UserStop event resets the reconnect state unarmed, so the UM_NET_CLOSED that may follow
    // does not lead to a retry.
    EndSession();
    OnLinkEvent(recovery::LinkEvent::UserStop);
}

void RecorderSession::EndSession() {
    // The logout only means something to a recorder that logged us in.
    if (LoggedIn()) {
        Send(EncodeLogout());
    }
    m_owner.OnSessionEvent(SessionEvent::Ending);
    Disconnect();
}

void RecorderSession::OnConnectionClosed() {
    // ConnectionLost is retried only once a login has armed the reconnect state.
    Disconnect();
    m_owner.OnSessionEvent(SessionEvent::Lost);
    OnLinkEvent(recovery::LinkEvent::ConnectionLost);
}

// --- the link watch and reconnection ------------------------------------------------------

void RecorderSession::StartLinkWatch() {
    // The flag keeps the timer from being set twice.
    if (!m_linkWatch) {
        m_linkWatch = true;
        SetTimer(kLinkWatchTimer, recovery::kWatchPeriodMs);
    }
}

void RecorderSession::StopLinkWatch() {
    if (m_linkWatch) {
        m_linkWatch = false;
        KillTimer(kLinkWatchTimer);
    }
}

void RecorderSession::OnLinkWatch() {
    recovery::LinkWatchInput in;
    // Logged in wins. A connection that is made but not logged in is LoggingIn, and anything else
    // is Closed.
    in.phase = LoggedIn()         ? recovery::LinkPhase::LoggedIn
               : m_connectionMade ? recovery::LinkPhase::LoggingIn
                                  : recovery::LinkPhase::Closed;
    in.nowMs = NowMs();
    in.connectedAtMs = m_connectedAtMs;
    in.lastPacketMs = m_lastPacketMs;
    // Tick goes to the owner every period, whatever the verdict.
    m_owner.OnSessionEvent(SessionEvent::Tick);
    switch (recovery::WatchLink(in)) {
        case recovery::LinkVerdict::Alive:
            break;
        case recovery::LinkVerdict::Silent:
            m_lastPacketMs = in.nowMs;  // one message per 20 s of silence
            // The silence is handled through the message queue, after this timer handler has
            // returned.
            PostMessage(hwnd(), UM_LINK_IDLE, 0, 0);
            break;
        case recovery::LinkVerdict::LoginTimedOut:
            Line(session_texts::TroubleText(session_texts::LinkTrouble::NoAnswer));
            OnLinkEvent(recovery::LinkEvent::LoginTimedOut);
            break;
    }
}

void RecorderSession::OnLinkIdle() {
    OnLinkEvent(recovery::LinkEvent::Silence);
}

void RecorderSession::OnLinkEvent(recovery::LinkEvent event) {
    using recovery::LinkEvent;
    using recovery::ReconnectAction;
    // Decide runs first so the state is updated before EndSession. EndSession ends in Disconnect,
    // which cancels any reconnect timer, so the new timer must be set after it.
    const recovery::ReconnectStep step = recovery::Decide(&m_reconnect, event, m_jitter());
    if (step.action == ReconnectAction::Restart) {
        Line(u"RECONNECTED");
    }
    if (event == LinkEvent::Silence || event == LinkEvent::LoginTimedOut) {
        EndSession();  // the session still runs: end it as the user's stop does
    }
    if (step.action == ReconnectAction::Nothing) {
        return;
    }
    if (step.action == ReconnectAction::Retry) {
        // The pause is rounded up to whole seconds: 3600 ms shows as 4 and 1000 ms as 1.
        LineNumber(u"RECONNECTING IN %d S", (step.pauseMs + 999) / 1000);
    }
    // The pause is a timer, not a sleep: the window keeps answering, and the
    // user's stop stays live to end the reconnecting.
    m_reconnectPending = true;
    m_pendingAttempt = step.attempt;
    SetTimer(kReconnectTimer, step.pauseMs);
    m_owner.OnSessionEvent(SessionEvent::Waiting);
}

void RecorderSession::OnReconnectTimer() {
    // Cancelling kills the timer so it fires only once. A Restart leaves the attempt at 0, so no
    // attempt line appears for it. The owner makes the new connection when it receives Reconnect.
    CancelReconnect();
    if (m_pendingAttempt > 0) {
        LineNumber(u"RECONNECT ATTEMPT %d", m_pendingAttempt);
    }
    m_owner.OnSessionEvent(SessionEvent::Reconnect);
}

void RecorderSession::CancelReconnect() {
    if (m_reconnectPending) {
        m_reconnectPending = false;
        KillTimer(kReconnectTimer);
    }
}

// --- what the transport and the recorder send ---------------------------------------------

LRESULT RecorderSession::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case UM_NET_PACKET:
        case UM_NET_PACKET_2:
        case UM_NET_PACKET_3:
        case UM_NET_PACKET_4:
            // Every packet or stream restamps m_lastPacketMs before it is dispatched, and this
            // stamp is what the silence watchdog measures. wParam carries the header and lParam
            // the payload.
            m_lastPacketMs = NowMs();
            DispatchPacket(reinterpret_cast<const std::uint8_t*>(wParam),
                           reinterpret_cast<const std::uint8_t*>(lParam));
            return 0;
        case UM_NET_STREAM:
            m_lastPacketMs = NowMs();
            DispatchStream(reinterpret_cast<const std::uint8_t*>(wParam),
                           reinterpret_cast<const std::uint8_t*>(lParam));
            return 0;
        case UM_NET_CONNECTED:
            OnConnectResult(wParam != 0, lParam);
            return 0;
        case UM_NET_CLOSED:
            OnConnectionClosed();
            return 0;
        case UM_NET_TALK_OPEN:
            m_owner.OnSessionEvent(SessionEvent::TalkOpen);
            return 0;
        case UM_NET_TALK_CLOSE:
            m_owner.OnSessionEvent(SessionEvent::TalkClose);
            return 0;
        case UM_LINK_IDLE:
            OnLinkIdle();
            return 0;
        case WM_TIMER:
            if (wParam == kReconnectTimer) {
                OnReconnectTimer();
                return 0;
            }
            if (wParam == kLinkWatchTimer) {
                OnLinkWatch();
                return 0;
            }
            // Timers other than these two pass on to the base window procedure.
            break;
        default:
            break;
    }
    return MessageWindow::WindowProc(msg, wParam, lParam);
}

void RecorderSession::DispatchPacket(const std::uint8_t* header, const std::uint8_t* p) {
    // A missing header is ignored. A missing payload gives a length of 0.
    if (header == nullptr) {
        return;
    }
    const std::uint32_t len = p != nullptr ? ReadU32LE(header + kNetHeaderLengthOffset) : 0;
    const std::uint16_t type = HeaderType(header);
    switch (type) {
        case PT_LOGIN:
            OnLoginReply(p, len);
            return;
        case PT_HELLO: {
            std::uint32_t value = 0;
            if (ParseU32(p, len, &value)) {
                OnHello(value);
            }
            return;
        }
        case PT_SESSION: {
            std::uint32_t value = 0;
            // The time zone is requested only when the session answer is 1 and the session is
            // still logged in.
            if (ParseU32(p, len, &value) && value == 1 && LoggedIn()) {
                Send(EncodeTimeZoneRequest());
            }
            return;
        }
        case PT_TIME_ZONE:
            OnTimeZone(p, len);
            return;
        default:
            // Every other type goes to the owner with its payload and length.
            m_owner.OnSessionPacket(type, p, len);
            return;
    }
}

void RecorderSession::DispatchStream(const std::uint8_t* header, const std::uint8_t* descriptor) {
    // A missing header or descriptor is still reported to the owner, as an empty stream of type 0.
    if (header == nullptr || descriptor == nullptr) {
        m_owner.OnSessionStream(0, nullptr, 0);
        return;
    }
    const std::uint8_t* bytes = nullptr;
    // The data pointer is copied out of the descriptor with memcpy, which needs no alignment at
    // that offset.
    std::memcpy(&bytes, descriptor + kStreamDescDataOffset, sizeof bytes);
    const std::uint32_t len =
        bytes != nullptr ? ReadU32LE(descriptor + kStreamDescLengthOffset) : 0;
    m_owner.OnSessionStream(HeaderType(header), bytes, len);
}

void RecorderSession::OnTimeZone(const std::uint8_t* p, std::uint32_t len) {
    TimeZoneRules tz;
    // Rules that cannot be parsed, or whose validity is not 1, are ignored, and the previous rules
    // stay in force.
    if (!ParseTimeZone(p, len, &tz) || tz.validity != 1) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_timeLock);
        m_time.SetRules(tz);
    }
    // The lock has been released before the acknowledgement is sent, and the acknowledgement goes
    // out only while the session is logged in.
    if (LoggedIn()) {
        Send(EncodeTimeZoneAck());
    }
}
