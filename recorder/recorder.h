#pragma once
// The recorder simulator: a TCP server that speaks the recorder's side of the
// protocol over our framing (outside/qremotesocket/wire_format.h). Tests run
// it in-process; recorder/main.cpp wraps it as the qvelnor-recorder program.
//
// Conversation with each client:
//   - The first frame must be the init frame (control route, code 1, 16-byte
//     payload "QVELNOR\0", uint32 1, uint32 0); anything else closes the
//     connection. The recorder answers PT_HELLO with helloValue.
//   - PT_LOGIN: checked against `users` (or answered with forcedLoginResult);
//     the 32-byte login reply follows. Result 1 logs the client in and starts
//     its silent/drop clocks.
//   - PT_SESSION from a logged-in client: 32 bytes, first uint32 1.
//   - PT_TIME_ZONE from a logged-in client: the 24-byte rules record.
//   - PT_REMOTE_KEY from a logged-in client changes the screen from the next
//     frame on, by the table of recorder/key_table.h.
//   - PT_STREAM_SETTINGS, PT_STREAM_SETTINGS_SET and PT_AUDIO_SETTINGS from a
//     logged-in client read and write the recorder's settings (Settings()).
//   - PT_LOGOUT logs the client out; the connection stays until the client
//     closes it. PT_TIME_ZONE_ACK and everything else are recorded and logged
//     only.
// A frame with a bad header or a payload above kMaxPayload closes that
// connection; the recorder keeps serving the others.
//
// Live video, when streaming (RecorderConfig::streamVideo, StartStreaming):
//   - right after a successful login the client gets the camera titles once
//     (stream block PT_CAMERA_TITLES);
//   - then, fps times a second, every logged-in client that has not gone
//     silent gets a PT_VIDEO command header followed by a stream block of type
//     PT_VIDEO: the 84-byte frame status header and one H.264 access unit of
//     the recorder's whole screen (picture_composer.h). One encoder serves
//     every client; a client starts with a key frame, forced when it logs in.
//   - A client that has more than videoBacklogMs of stream queued and not
//     yet received (in our queue or its socket's) gets no pictures, and no
//     sound, until it has received all that was sent and a key frame comes,
//     forced for it once it has (slow_link.h): a slow link sees jumps, not a
//     growing delay. Each run of drops is reported through onNotice. Video
//     alone never disconnects a client.
// The screen setters and fault injections below take effect from the next
// frame; see docs/recorder.md.
//
// The recorder is the connection server; its screen and video come from its
// stream source (stream_source.h), which hands each frame back to the server
// to queue for the clients.
//
// Threads: one service thread runs every socket (poll loop); the stream
// source's thread composes and encodes the video and queues it through the
// server. The sending, query, screen and injection methods may be called from
// any thread; the server's state is serialised by one mutex, the source's by
// its own, and the source never holds its own while it takes the server's.
// Start, Stop, StartStreaming and StopStreaming belong to one controlling
// thread.
//
// Code: recorder_start.cpp (Start, Stop), recorder.cpp (connections, login,
// routing) and one file per feature served: recorder_live.cpp (video and the
// screen), recorder_keys.cpp, recorder_search.cpp (recordings), recorder_talk.cpp
// (sound both ways), recorder_settings.cpp.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "outside/qremotesocket/wire_format.h"
#include "recorder/recorder_config.h"
#include "recorder/recorder_packets.h"
#include "recorder/recordings.h"
#include "recorder/stream_source.h"

namespace recorder {

struct ReceivedPacket {
    int clientId = 0;        // connections are numbered from 1 in accept order
    std::uint8_t route = 0;  // wire::kRouteCommand / kRouteStream / kRouteControl
    std::uint16_t type = 0;
    std::vector<std::uint8_t> payload;
};

class Recorder : private FrameSink {
public:
    // Largest frame payload accepted from a client.
    static constexpr std::uint32_t kMaxPayload = 1u << 20;
    // Largest amount of unsent output kept for one client; a client that lets
    // more pile up is disconnected.
    static constexpr std::size_t kMaxPendingOutput = 64u << 20;
    // Connections beyond this many are closed as soon as they are accepted.
    static constexpr int kMaxClients = 64;

    Recorder();
    ~Recorder();  // Stop()
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Binds, listens and starts the service thread. False with *error set when
    // the address is bad, the port is taken, the log cannot be opened or the
    // recorder already runs.
    bool Start(const RecorderConfig& config, std::string* error);
    // Closes every connection and the listener and joins the service thread.
    // Safe to call twice; the recorder may be started again afterwards.
    void Stop();
    // The port actually listened on (useful with port 0); 0 when not running.
    int Port() const;

    // Open connections (logged in or not).
    int ClientCount() const;
    // Waits until ClientCount() == count. False on timeout.
    bool WaitForClientCount(int count, int timeoutMs) const;

    // Queue a frame for every logged-in client that has not gone silent.
    // Return the number of clients it was queued for. The client transport
    // refuses payloads above 1 MiB, so larger ones end that connection.
    int SendCommand(std::uint16_t type, const std::vector<std::uint8_t>& payload);
    int SendStream(std::uint16_t type, const std::vector<std::uint8_t>& data);
    int SendTalkOpen();
    int SendTalkClose();
    // Talk started and ended by the recorder: StartTalk announces it (the
    // transport's talk-open) and answers the client's PT_TALK_REPLY with
    // PT_TALK_STATE 1; AskTalkEnd sends PT_TALK_STATE 2, StopTalk PT_TALK_STOP.
    int StartTalk();
    int AskTalkEnd();
    int StopTalk();
    // Bytes of microphone sound received from clients since Start.
    std::uint64_t TalkBytesReceived() const;

    // Every connected client goes silent now (see silentAfterSeconds).
    void GoSilent();
    // Closes every client connection; the recorder keeps listening.
    void DropClients();

    // ---- live video
    // Starts the streaming thread (the recorder must be running). Clients
    // already logged in get the titles and, from the next frame, video. False
    // with *error for a bad size, rate or key frame interval or when the
    // encoder cannot be opened. Already streaming: true, nothing changes.
    bool StartStreaming(std::string* error);
    // Stops the streaming thread; the connections stay. Safe when not streaming.
    void StopStreaming();
    bool Streaming() const;

    // The screen as the next frames show and report it. Channels are 0-based.
    // SetScreenMode stores any mode byte as given (4 is picture-in-picture).
    void SetScreenMode(std::uint8_t mode);
    // Split of `layout` cells (1, 4, 9, 16) from channel `first`; leaves
    // picture-in-picture for live.
    void SetDivision(std::uint8_t layout, std::uint8_t first);
    // Picture-in-picture: screen mode 4, channel `mainChannel` full screen with
    // `subChannel` as the inset.
    void SetPip(std::uint8_t mainChannel, std::uint8_t subChannel);
    // Byte 11 of the frame status header as given (the playback state in
    // playback mode).
    void SetPlaybackState(std::uint8_t state);
    void SetKeyLock(bool on);
    // The channel's status word (0x100 / 0x200: channel events); channels 0..15.
    void SetChannelEvents(int channel, std::uint32_t bits);
    // A line of text at the bottom of the channel's picture; empty removes it.
    void SetChannelOverlay(int channel, const std::string& text);
    ScreenState CurrentScreen() const;

    // Sends PT_STREAM_SETTINGS_SET without payload to every logged-in client
    // (the client empties its stream buffers) and makes the next frame a key
    // frame, the first any client gets after the flush. Returns the number of
    // clients it was sent to.
    int SendFlush();

    // The stream and audio settings as clients last wrote them (or as
    // configured). Packet 86 reads the stream's, 87 writes them: the stream
    // then runs at the written rate of the recorder's video system and the
    // quality's quantiser (settings.h), and every client is flushed as by
    // SendFlush. Packet 138 reads or writes the audio settings; a write is
    // answered as a write reply.
    RecorderSettings Settings() const;

    // Faults, each for the next frame sent; every one but the frame rate is
    // followed by a forced key frame so that the stream recovers.
    //   NoStartCode: the H.264 data begin 00 00 00 02 instead of 00 00 00 01.
    //   ShortPayload: the stream block is cut to its first 60 bytes.
    //   OversizedPicture: instead of the next frame, one key frame of a
    //     1280x720 picture from an encoder of its own.
    //   ZeroFrameRate: the PT_VIDEO header says 0 frames per second.
    //   Burst: instead of the next frame, `count` frames of a noisy picture
    //     queued at once, without pacing and past videoBacklogMs, all with
    //     that frame's time stamp.
    void InjectNoStartCode();
    void InjectShortPayload();
    void InjectOversizedPicture();
    void InjectZeroFrameRate();
    void InjectBurst(int count);

    // Video frames (header and block pairs) queued, summed over clients.
    std::uint64_t VideoFramesSent() const;
    // Frames left out for a client that was behind or waiting for a key frame,
    // summed over clients.
    std::uint64_t VideoFramesSkipped() const;
    // Of those, the pictures dropped because a client was behind on a slow
    // link, summed over clients.
    std::uint64_t VideoFramesDropped() const;
    // Video frames queued for one client (by id, see ReceivedPacket); 0 for a
    // client that is gone.
    std::uint64_t VideoFramesSentTo(int clientId) const;

    // What the recorder has recorded (recordings.h): fixed at Start, read
    // only while it runs.
    const Recordings& Recorded() const;

    // The packets received so far (the last keepReceived of them), in order.
    std::vector<ReceivedPacket> Received() const;
    // Frames of this route and type received since Start (not limited by
    // keepReceived). Does not block: a test that must keep an event loop
    // running polls this instead of calling WaitForPacket.
    std::size_t ReceivedCount(std::uint16_t type, std::uint8_t route = wire::kRouteCommand) const;
    // Blocks until at least `count` frames of this route and type have been
    // received since Start, or timeoutMs has passed (false). By the time it
    // returns true the packet's log line is written and the recorder's answer,
    // if any, is queued.
    bool WaitForPacket(std::uint16_t type, int timeoutMs, std::size_t count = 1,
                       std::uint8_t route = wire::kRouteCommand) const;

private:
    struct Client;

    bool StartListening(const RecorderConfig& config, std::string* error);
    void Run();
    void AcceptLocked();
    void ReadLocked(Client& c);
    void WriteLocked(Client& c);
    void HandleFrameLocked(Client& c, std::uint8_t route, std::uint16_t type,
                           std::vector<std::uint8_t> payload);
    void QueueLocked(Client& c, std::uint8_t route, std::uint16_t type,
                     const std::vector<std::uint8_t>& payload);
    int BroadcastLocked(std::uint8_t route, std::uint16_t type,
                        const std::vector<std::uint8_t>& payload);
    void CloseLocked(Client& c);
    void Wake();

    // The features a logged-in client's packets are routed to, each in a file
    // of its own.
    void HandleKeyLocked(std::uint16_t type, const std::vector<std::uint8_t>& payload);
    void HandleRecordingsLocked(Client& c, std::uint16_t type,
                                const std::vector<std::uint8_t>& payload);
    void HandleTalkLocked(Client& c, std::uint16_t type);
    // Microphone sound from a client, counted and kept in the talk record.
    void ReceiveTalkLocked(const std::vector<std::uint8_t>& payload);
    void HandleSettingsLocked(Client& c, std::uint16_t type,
                              const std::vector<std::uint8_t>& payload);
    int SendFlushLocked();

    // Live video: the clients' side of the stream source's frames.
    void BeginVideoLocked(Client& c);
    // Whether a picture goes to a client on a slow link (slow_link.h); notes
    // the start and end of each run of drops. Sets *wantKey when the client
    // has caught up and waits for a key frame.
    bool SlowLinkLetsThroughLocked(Client& c, const VideoFrame& f, bool* wantKey);
    bool Watching() override;
    bool Deliver(const std::vector<VideoFrame>& frames) override;
    void DeliverSound(const SoundChunk& chunk) override;

    // Guards everything below except m_thread and m_source (which guards
    // itself). m_config changes only in Start, while no other thread runs.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    RecorderConfig m_config;
    bool m_running = false;
    bool m_stopping = false;
    int m_listenFd = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    int m_port = 0;
    int m_nextClientId = 1;
    std::map<int, std::unique_ptr<Client>> m_clients;  // by client id
    std::deque<ReceivedPacket> m_received;
    std::map<std::pair<std::uint8_t, std::uint16_t>, std::size_t> m_receivedCounts;
    std::FILE* m_log = nullptr;
    std::thread m_thread;
    bool m_streaming = false;  // clients get video
    std::uint64_t m_videoFramesSent = 0;
    std::uint64_t m_videoFramesSkipped = 0;
    std::uint64_t m_videoFramesDropped = 0;
    StreamSource m_source;
    RecorderSettings m_settings;
    // Talk: the microphone sound received goes to m_talkRecord.
    std::FILE* m_talkRecord = nullptr;
    std::uint64_t m_talkBytes = 0;
    bool m_talkStarted = false;  // StartTalk: the next PT_TALK_REPLY gets PT_TALK_STATE 1
    Recordings m_recordings;
};

}  // namespace recorder
