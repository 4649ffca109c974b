#pragma once
// The simulated recorder's stream source: its screen (what the remote keys and
// the test setters make of it) and the live video of that screen. A thread of
// its own composes the picture (picture_composer.h) and encodes it once per
// frame, paced by the steady clock, into what every client gets: the PT_VIDEO
// command header and the stream block of the 84-byte frame status header and
// one H.264 access unit. Which clients get a frame is the connection server's
// business (recorder.h); the source hands its frames to a FrameSink.
//
// Threads: Reset, Start and Stop belong to one controlling thread; the rest may
// be called from any thread, also with a lock of the caller's held. They are
// serialised by the source's own mutex, which is held neither while a picture
// is composed and encoded nor while the sink is called.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "recorder/key_table.h"
#include "recorder/recorder_config.h"
#include "recorder/recorder_packets.h"
#include "recorder/sound_source.h"

namespace recorder {

class H264Encoder;
class PictureComposer;
class ReplayFile;

// One video frame as every client gets it.
struct VideoFrame {
    std::vector<std::uint8_t> header;  // PT_VIDEO command payload
    std::vector<std::uint8_t> block;   // frame status header + H.264 data
    bool key = false;
    std::uint32_t timeStampMs = 0;
    bool ignoreBacklog = false;  // burst frames: queued however far behind the client is
};

// Where the frames go. Called on the streaming thread.
class FrameSink {
public:
    // True while some client takes video; nothing is composed or encoded otherwise.
    virtual bool Watching() = 0;
    // Queues the frames for the clients that take them. True when a client
    // waits for a key frame: the next frame is then made one.
    virtual bool Deliver(const std::vector<VideoFrame>& frames) = 0;
    // Queues a chunk of the recorder's sound for the clients that take video.
    virtual void DeliverSound(const SoundChunk& chunk) = 0;

protected:
    ~FrameSink() = default;
};

class StreamSource {
public:
    // Most frames one burst fault sends.
    static constexpr int kMaxBurst = 1000;

    StreamSource();
    ~StreamSource();  // Stop()
    StreamSource(const StreamSource&) = delete;
    StreamSource& operator=(const StreamSource&) = delete;

    // Why the picture size, frame rate or key frame interval cannot stream;
    // empty when they can.
    static std::string CheckConfig(const RecorderConfig& config);

    // Takes the configuration and goes back to the screen at start: live,
    // config.initialLayout from channel 0, no overlays, no pending faults.
    // Not while streaming.
    void Reset(const RecorderConfig& config);
    // Opens the encoder and starts the streaming thread, which hands every
    // frame to `sink` until Stop. False with *error for a configuration
    // CheckConfig refuses or an encoder that cannot be opened.
    bool Start(FrameSink* sink, std::string* error);
    // Joins the streaming thread. Safe when not streaming.
    void Stop();

    // The screen; see Recorder for each.
    void SetScreenMode(std::uint8_t mode);
    void SetDivision(std::uint8_t layout, std::uint8_t first);
    void SetPip(std::uint8_t mainChannel, std::uint8_t subChannel);
    void SetPlaybackState(std::uint8_t state);
    void SetKeyLock(bool on);
    void SetChannelEvents(int channel, std::uint32_t bits);
    void SetChannelOverlay(int channel, const std::string& text);
    ScreenState CurrentScreen() const;
    // A remote key by the table of key_table.h; keys not in it do nothing.
    void ApplyRemoteKey(std::uint8_t group, std::uint8_t code);
    // The camera a PTZ command moves shows it along the bottom of its picture.
    void ShowPtzCommand(int channel, int code);
    // PLAY mode at normal speed from `seconds` of the recorder's clock.
    void PlayFrom(std::int64_t seconds);

    // The next frame is a key frame.
    void ForceKeyFrame();

    // From the next frame on, the stream runs at `fps` (1 .. 60) with the
    // encoder's quantiser `quantiser` (settings.h); the encoder is opened
    // again, so that frame is a key frame. Time stamps go on from where they were.
    void SetEncoding(int fps, int quantiser);
    // The audio settings' channel (0-based), heard while a split is shown.
    void SetSoundChannel(int channel);

    // Faults for the next frame; see Recorder.
    void InjectNoStartCode();
    void InjectShortPayload();
    void InjectOversizedPicture();
    void InjectZeroFrameRate();
    void InjectBurst(int count);

private:
    struct Faults {
        bool noStartCode = false;
        bool shortPayload = false;
        bool oversized = false;
        bool zeroFrameRate = false;
        int burst = 0;
    };

    struct Encoding {
        int fps = 30;
        int quantiser = 23;
        bool operator==(const Encoding&) const = default;
    };

    void StreamLoop(FrameSink* sink);
    void StreamTick(FrameSink* sink, std::uint64_t tick, std::uint32_t timeStampMs);
    bool OpenEncoder(H264Encoder& encoder, const Encoding& e, std::string* error) const;
    bool EncodeFrame(H264Encoder& encoder, const std::uint8_t* pixels, const ScreenState& screen,
                     const DateTime& clock, std::uint32_t timeStampMs, VideoFrame* frame) const;
    // The next frame: the composer's picture (drawn by the caller) encoded,
    // or the replay file's next unit; a key frame when forceKey (in a replay,
    // the file's next one).
    bool MakeFrame(const ScreenState& screen, const DateTime& clock, std::uint32_t timeStampMs,
                   bool forceKey, VideoFrame* frame);
    void FillFrame(const std::uint8_t* data, std::size_t size, bool key, const ScreenState& screen,
                   const DateTime& clock, std::uint32_t timeStampMs, VideoFrame* frame) const;
    // In PLAY mode the recorder-clock second being played; nothing otherwise.
    std::optional<std::int64_t> PlaybackSecondsLocked();
    DateTime ClockNow() const;
    std::int64_t ClockSeconds() const;  // the recorder's clock, seconds since 1970
    static double SteadySeconds();

    // Guards everything below but what is marked otherwise. m_config changes
    // only in Reset, while no stream thread runs, so that thread reads it
    // without the lock.
    mutable std::mutex m_mutex;
    RecorderConfig m_config;
    bool m_streamStop = false;
    std::condition_variable m_streamWake;
    ScreenState m_screen;
    PlaybackClock m_playback;  // where PLAY mode stands (key_table.h)
    std::array<std::string, 16> m_overlay;
    bool m_overlayChanged = false;
    int m_ptzOverlayChannel = -1;  // the channel showing the last PTZ command
    bool m_forceKey = false;
    Faults m_faults;
    Encoding m_encoding;  // what the stream should run at
    int m_soundChannel = 0;
    // Owned by the streaming thread while it runs, by the controlling thread
    // otherwise; not guarded.
    // Replaying a file: m_replay, and neither encoder nor composer.
    std::unique_ptr<H264Encoder> m_encoder;
    std::unique_ptr<PictureComposer> m_composer;
    std::unique_ptr<ReplayFile> m_replay;
    Encoding m_running;  // what m_encoder was opened with
    SoundTrack m_sound;  // the streaming thread's, like the encoder
    std::thread m_streamThread;
};

}  // namespace recorder
