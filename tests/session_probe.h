#pragma once
// The tests' window into a recorder session's private state; the session
// names SessionProbe its friend. Reads and writes go straight to the fields.

#include "session/recorder_session.h"

class SessionProbe {
public:
    explicit SessionProbe(RecorderSession& session) : m_s(session) {}

    auto& connectState() { return m_s.m_connectState; }
    auto& channelCount() { return m_s.m_channelCount; }
    auto& sessionId() { return m_s.m_sessionId; }
    auto& loginReply() { return m_s.m_loginReply; }
    auto& rights() { return m_s.m_rights; }
    auto& videoSystem() { return m_s.m_videoSystem; }
    auto& lastPacketMs() { return m_s.m_lastPacketMs; }
    auto& linkWatch() { return m_s.m_linkWatch; }
    auto& reconnectPending() { return m_s.m_reconnectPending; }
    // The time rules, unguarded: only while no worker reads them.
    auto& time() { return m_s.m_time; }

private:
    RecorderSession& m_s;
};
