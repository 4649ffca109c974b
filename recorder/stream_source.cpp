/*
 * Runs the simulated recorder's live video: setters on any thread change the screen, overlays,
 * encoding, pending faults and key-frame requests under m_mutex, and the streaming thread started
 * by Start reads them once per frame. StreamLoop paces frames on the steady clock and hands each
 * tick to StreamTick. StreamTick takes a snapshot of the pending state and clears it under the
 * lock, then composes and encodes outside it, or takes the replay file's next unit instead. It
 * applies one kind of fault, hands the frames to the sink and then the sound chunks due by the
 * frame's time stamp. Reset must come before Start and never while streaming; Stop joins the
 * thread and frees the encoder, composer and replay file, which the next Start creates anew.
 */
#include "recorder/stream_source.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <utility>

#include "protocol/playback_keys.h"
#include "recorder/h264_encoder.h"
#include "recorder/picture_composer.h"
#include "recorder/replay_file.h"
#include "recorder/settings.h"

namespace recorder {

namespace {

using Clock = std::chrono::steady_clock;

// The picture of the oversized-frame fault: wider and taller than the client's
// largest (720 x 600).
constexpr int kOversizedWidth = 1280;
constexpr int kOversizedHeight = 720;
constexpr std::size_t kShortPayloadBytes = 60;

}  // namespace

StreamSource::StreamSource() = default;

StreamSource::~StreamSource() {
    Stop();
}

// Returns at the first failed check, so only one reason is reported: 721x600 at 0 fps names the
// size, not the frame rate.
std::string StreamSource::CheckConfig(const RecorderConfig& c) {
    if (c.videoWidth < 64 || c.videoWidth > 720 || c.videoWidth % 2 != 0 || c.videoHeight < 64 ||
        c.videoHeight > 600 || c.videoHeight % 2 != 0) {
        return "picture size must be even, 64 to 720 wide and 64 to 600 high: " +
               std::to_string(c.videoWidth) + "x" + std::to_string(c.videoHeight);
    }
    if (c.fps < 1 || c.fps > 60) {
        return "frame rate must be 1 to 60: " + std::to_string(c.fps);
    }
    if (c.gop < 1 || c.gop > 1000) {
        return "key frame interval must be 1 to 1000: " + std::to_string(c.gop);
    }
    return {};
}

// Leaves m_running and the sound track alone; Start sets both from what Reset stored here.
void StreamSource::Reset(const RecorderConfig& config) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_config = config;
    m_screen = ScreenState{};
    m_screen.layout = config.initialLayout;
    m_playback = PlaybackClock{};
    m_overlay = {};
    // Set so that the first frame pushes the (empty) overlay lines into the composer.
    m_overlayChanged = true;
    m_ptzOverlayChannel = -1;
    m_forceKey = false;
    m_faults = Faults{};
    m_encoding = {config.fps, QuantiserOf(config.settings.stream.quality)};
    m_soundChannel = config.settings.audio.channel;
}

// Reads m_config without the lock; only Reset changes it, and never while a stream thread runs.
bool StreamSource::Start(FrameSink* sink, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) {
            *error = why;
        }
        return false;
    };
    if (std::string why = CheckConfig(m_config); !why.empty()) {
        return fail(why);
    }
    Encoding encoding;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copied under the lock because SetEncoding may run at the same time on another thread.
        encoding = m_encoding;
    }
    std::string why;
    // A replay file replaces both encoder and composer; MakeFrame and StreamTick check which of
    // the two is present.
    if (!m_config.replayPath.empty()) {
        auto replay = std::make_unique<ReplayFile>();
        if (!replay->Load(m_config.replayPath, &why)) {
            return fail("cannot replay " + why);
        }
        m_replay = std::move(replay);
    } else {
        auto encoder = std::make_unique<H264Encoder>();
        if (!OpenEncoder(*encoder, encoding, &why)) {
            return fail("cannot open the video encoder: " + why);
        }
        m_encoder = std::move(encoder);
        m_composer = std::make_unique<PictureComposer>(m_config.videoWidth, m_config.videoHeight,
                                                       m_config.channels);
    }
    // Recorded before the thread starts, so StreamLoop's first comparison with m_encoding does not
    // open the encoder a second time.
    m_running = encoding;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Clears the flag a previous Stop left set; otherwise the new thread would return at its
        // first wait.
        m_streamStop = false;
        m_overlayChanged = true;  // the new composer has none yet
    }
    // Stream time 0 is now: the sound clicks on the burnt-in clock's seconds.
    m_sound.Reset({m_config.audioSkewMs, m_config.audioDropEvery},
                  std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                          .count() +
                      m_config.clockOffsetSeconds * 1000);
    m_streamThread = std::thread([this, sink] { StreamLoop(sink); });
    return true;
}

void StreamSource::Stop() {
    // Returns at once when no thread runs, so the destructor is harmless after a failed Start or
    // without any Start.
    if (!m_streamThread.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock so that the wait_until predicate in StreamLoop cannot miss it between
        // its check and its sleep.
        m_streamStop = true;
    }
    m_streamWake.notify_all();
    m_streamThread.join();
    // Freed only after the join, because the streaming thread uses them until it returns.
    m_encoder.reset();
    m_composer.reset();
    m_replay.reset();
}

// Size and key frame interval come from the configuration, frame rate and quantiser from e, so
// StreamLoop can reopen the running encoder with new values.
bool StreamSource::OpenEncoder(H264Encoder& encoder, const Encoding& e, std::string* error) const {
    H264Encoder::Settings settings;
    settings.width = m_config.videoWidth;
    settings.height = m_config.videoHeight;
    settings.fps = e.fps;
    settings.gop = m_config.gop;
    settings.quantiser = e.quantiser;
    return encoder.Open(settings, error);
}

void StreamSource::SetEncoding(int fps, int quantiser) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The frame rate is clamped (0 becomes 1, 90 becomes 60) because StreamLoop divides by it; the
    // quantiser is stored as given.
    m_encoding = {std::clamp(fps, 1, 60), quantiser};
}

void StreamSource::SetSoundChannel(int channel) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_soundChannel = channel;
}

void StreamSource::SetScreenMode(std::uint8_t mode) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_screen.screenMode = mode;
}

void StreamSource::PlayFrom(std::int64_t seconds) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_screen.screenMode = kModePlay;
    m_screen.layoutExtra = playback_keys::kNormalPlay;
    // Playback starts kPlaybackLagSeconds after the requested second, anchored to the steady clock
    // now.
    StartPlayback(&m_playback, seconds + kPlaybackLagSeconds, SteadySeconds());
}

void StreamSource::SetDivision(std::uint8_t layout, std::uint8_t first) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_screen.layout = layout;
    m_screen.layoutParam = first;
    // A division ends PIP: layoutParam, which holds the main channel in PIP, now holds the first
    // channel of the split.
    if (m_screen.screenMode == kModePip) {
        m_screen.screenMode = kModeLive;
    }
}

void StreamSource::SetPip(std::uint8_t mainChannel, std::uint8_t subChannel) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_screen.screenMode = kModePip;
    m_screen.layoutParam = mainChannel;
    // The sub channel goes into layoutExtra, the same field SetPlaybackState writes.
    m_screen.layoutExtra = subChannel;
}

void StreamSource::SetPlaybackState(std::uint8_t state) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_screen.layoutExtra = state;
}

void StreamSource::SetKeyLock(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_screen.keyLock = on ? 1 : 0;
}

void StreamSource::SetChannelEvents(int channel, std::uint32_t bits) {
    // Out-of-range channels are ignored; the bits replace the channel's whole status word.
    if (channel < 0 || channel >= ScreenState::kStatusWords) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_screen.channelStatus[static_cast<std::size_t>(channel)] = bits;
}

void StreamSource::SetChannelOverlay(int channel, const std::string& text) {
    // Checked before locking; the array's size is fixed, so the check needs no lock.
    if (channel < 0 || channel >= static_cast<int>(m_overlay.size())) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_overlay[static_cast<std::size_t>(channel)] = text;
    // The next frame copies all the lines and hands them to the composer.
    m_overlayChanged = true;
}

ScreenState StreamSource::CurrentScreen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_screen;
}

// A key the table knows changes the screen from the next frame on.
void StreamSource::ApplyRemoteKey(std::uint8_t group, std::uint8_t code) {
    // The key context is built before the lock is taken; ClockSeconds reads only m_config, which
    // needs no lock.
    const KeyRow* row = FindKey(group, code);
    if (row == nullptr) {
        return;
    }
    KeyContext context;
    context.channels = m_config.channels;
    context.recorderNow = ClockSeconds();
    context.steadyNow = SteadySeconds();
    std::lock_guard<std::mutex> lock(m_mutex);
    ApplyKey(*row, code, context, &m_screen, &m_playback);
}

// The line leaves the camera that had it before.
void StreamSource::ShowPtzCommand(int channel, int code) {
    static const std::map<int, const char*> kNames = {
        {0, "UP"},        {1, "UP RIGHT"}, {2, "RIGHT"},   {3, "DOWN RIGHT"}, {4, "DOWN"},
        {5, "DOWN LEFT"}, {6, "LEFT"},     {7, "UP LEFT"}, {10, "FOCUS FAR"}, {11, "FOCUS NEAR"},
        {12, "ZOOM OUT"}, {13, "ZOOM IN"}, {22, "STOP"},
    };
    if (channel < 0 || channel >= static_cast<int>(m_overlay.size())) {
        return;
    }
    const auto name = kNames.find(code);
    // Channel is 0-based and shown 1-based: channel 2 with code 13 gives "PTZ CH3 ZOOM IN", and
    // unknown code 40 gives "PTZ CH3 CODE 40".
    std::string line =
        "PTZ CH" + std::to_string(channel + 1) + " " +
        (name != kNames.end() ? std::string(name->second) : "CODE " + std::to_string(code));
    std::lock_guard<std::mutex> lock(m_mutex);
    // Clears whatever that channel's line holds now, even text set since through
    // SetChannelOverlay; on the same channel the line is simply replaced.
    if (m_ptzOverlayChannel >= 0) {
        m_overlay[static_cast<std::size_t>(m_ptzOverlayChannel)].clear();
    }
    m_overlay[static_cast<std::size_t>(channel)] = std::move(line);
    m_ptzOverlayChannel = channel;
    m_overlayChanged = true;
}

void StreamSource::ForceKeyFrame() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_forceKey = true;
}

void StreamSource::InjectNoStartCode() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.noStartCode = true;
}

void StreamSource::InjectShortPayload() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.shortPayload = true;
}

void StreamSource::InjectOversizedPicture() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.oversized = true;
}

void StreamSource::InjectZeroFrameRate() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.zeroFrameRate = true;
}

void StreamSource::InjectBurst(int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A new burst replaces a pending one rather than adding to it; 0 cancels it.
    m_faults.burst = std::clamp(count, 0, kMaxBurst);
}

std::int64_t StreamSource::ClockSeconds() const {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // Whole seconds, floored, then moved by the configured offset.
    return std::chrono::floor<std::chrono::seconds>(now).count() + m_config.clockOffsetSeconds;
}

DateTime StreamSource::ClockNow() const {
    return DateTimeFromEpoch(ClockSeconds());
}

double StreamSource::SteadySeconds() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// The caller must hold m_mutex; it reads and may start m_playback.
std::optional<std::int64_t> StreamSource::PlaybackSecondsLocked() {
    if (m_screen.screenMode != kModePlay) {
        return std::nullopt;
    }
    const double now = SteadySeconds();
    if (!m_playback.active) {
        // When PLAY was entered without PlayFrom, playback starts at the recorder's clock of this
        // moment.
        StartPlayback(&m_playback, ClockSeconds(), now);  // PLAY set through SetScreenMode
    }
    return PlaybackPosition(m_playback, m_screen.layoutExtra, now);
}

// Frame n is due n / fps seconds after the start. The thread sleeps until then;
// when it wakes more than a frame late (a slow machine, a long burst) it skips
// to the latest due frame instead of sending the missed ones back to back.
// A new encoding starts the count again from its first frame, which keeps the
// time stamps going from where the old rate left them.
void StreamSource::StreamLoop(FrameSink* sink) {
    auto start = Clock::now();
    std::uint64_t tick = 0;
    std::uint32_t stampBase = 0;  // time stamp of frame 0 of this encoding
    for (;;) {
        std::int64_t fps = m_running.fps;
        // Frame tick is due tick/fps seconds after start: at 25 fps, tick 50 is due at 2 s.
        auto due =
            start + std::chrono::nanoseconds(static_cast<std::int64_t>(tick) * 1'000'000'000 / fps);
        Encoding wanted;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The predicate makes wait_until return true only once m_streamStop is set; a timeout
            // returns false and the frame is made.
            if (m_streamWake.wait_until(lock, due, [&] { return m_streamStop; })) {
                return;
            }
            wanted = m_encoding;
        }
        // With a replay there is no encoder, so a new encoding is taken without reopening; when
        // reopening fails, m_running stays and the next frame tries again.
        if (wanted != m_running && (!m_encoder || OpenEncoder(*m_encoder, wanted, nullptr))) {
            // Carries the old rate's elapsed stamp forward: 90 frames at 30 fps add 3000 ms, so
            // stamps keep rising across the change.
            stampBase += static_cast<std::uint32_t>(tick * 1000 / static_cast<std::uint64_t>(fps));
            m_running = wanted;
            fps = wanted.fps;
            start = Clock::now();
            due = start;
            tick = 0;
        }
        const auto interval = std::chrono::nanoseconds(1'000'000'000 / fps);
        const auto now = Clock::now();
        // More than one interval late: tick jumps to the latest due frame. At 10 fps, waking 350
        // ms after start while tick 1 was due at 100 ms gives tick 3.
        if (now - due > interval) {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
            tick = static_cast<std::uint64_t>(elapsed * fps / 1'000'000'000);
        }
        // Milliseconds truncated: at 30 fps tick 1 is stamped 33 and tick 2 is stamped 66.
        const std::uint64_t stamp = tick * 1000 / static_cast<std::uint64_t>(fps);
        StreamTick(sink, tick, stampBase + static_cast<std::uint32_t>(stamp));
        ++tick;
    }
}

// On an encoder failure it returns false and leaves the frame untouched, so the caller sends
// nothing for it.
bool StreamSource::EncodeFrame(H264Encoder& encoder, const std::uint8_t* pixels,
                               const ScreenState& screen, const DateTime& clock,
                               std::uint32_t timeStampMs, VideoFrame* frame) const {
    std::vector<std::uint8_t> data;
    bool key = false;
    if (!encoder.Encode(pixels, &data, &key)) {
        return false;
    }
    FillFrame(data.data(), data.size(), key, screen, clock, timeStampMs, frame);
    return true;
}

void StreamSource::FillFrame(const std::uint8_t* data, std::size_t size, bool key,
                             const ScreenState& screen, const DateTime& clock,
                             std::uint32_t timeStampMs, VideoFrame* frame) const {
    frame->key = key;
    frame->timeStampMs = timeStampMs;
    // Stream frame rate goes into the command header as one byte, which 1 to 60 fits.
    frame->header = EncodeVideoHeader(key, timeStampMs, static_cast<std::uint8_t>(m_running.fps));
    // Block layout: kFrameStatusSize bytes of status, then the access unit.
    frame->block.resize(kFrameStatusSize + size);
    WriteFrameStatus(frame->block.data(), screen, clock);
    std::memcpy(frame->block.data() + kFrameStatusSize, data, size);
}

bool StreamSource::MakeFrame(const ScreenState& screen, const DateTime& clock,
                             std::uint32_t timeStampMs, bool forceKey, VideoFrame* frame) {
    // Replay always succeeds; the composer is absent and the file's units are sent as stored.
    if (m_replay) {
        if (forceKey) {
            m_replay->SkipToKey();
        }
        const ReplayFile::Unit unit = m_replay->Next();
        FillFrame(unit.data, unit.size, unit.key, screen, clock, timeStampMs, frame);
        return true;
    }
    if (forceKey) {
        m_encoder->ForceKeyFrame();
    }
    return EncodeFrame(*m_encoder, m_composer->Pixels(), screen, clock, timeStampMs, frame);
}

void StreamSource::StreamTick(FrameSink* sink, std::uint64_t tick, std::uint32_t timeStampMs) {
    // Returns before taking the lock, so pending faults, key requests and overlay changes wait for
    // the first watched frame; no sound is cut either.
    if (!sink->Watching()) {
        return;  // nothing composed or encoded while nobody watches
    }
    ScreenState screen;
    int soundChannel = 0;
    Faults faults;
    bool forceKey = false;
    std::optional<std::int64_t> playSeconds;  // PLAY mode: the time being played
    std::optional<std::array<std::string, 16>> overlay;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        screen = m_screen;
        soundChannel = m_soundChannel;
        playSeconds = PlaybackSecondsLocked();
        // One kind of fault a frame: an oversized picture or a burst takes the
        // frame's place; the others alter it.
        if (m_faults.oversized) {
            faults.oversized = std::exchange(m_faults.oversized, false);
        } else if (m_faults.burst > 0) {
            faults.burst = std::exchange(m_faults.burst, 0);
        } else {
            faults.noStartCode = std::exchange(m_faults.noStartCode, false);
            faults.shortPayload = std::exchange(m_faults.shortPayload, false);
            faults.zeroFrameRate = std::exchange(m_faults.zeroFrameRate, false);
        }
        // An oversized frame comes from an encoder of its own, so a pending key request stays for
        // the next regular frame.
        if (!faults.oversized) {
            forceKey = std::exchange(m_forceKey, false);
        }
        // The 16 lines are copied only when something changed, not on every frame.
        if (m_overlayChanged) {
            overlay = m_overlay;
            m_overlayChanged = false;
        }
    }
    // With a replay there is no composer; the flag is already cleared and the lines are not drawn.
    if (overlay && m_composer) {
        for (int ch = 0; ch < PictureComposer::kOverlayChannels; ++ch) {
            m_composer->SetOverlayLine(ch, (*overlay)[static_cast<std::size_t>(ch)]);
        }
    }

    // PLAY mode shows the time being played, other modes the recorder's clock.
    const DateTime clock = playSeconds ? DateTimeFromEpoch(*playSeconds) : ClockNow();
    std::vector<VideoFrame> frames;
    bool keyAfter = false;
    // Composer and encoder are built at 1280x720 for this one frame; if either fails nothing is
    // sent, but a key frame still follows.
    if (faults.oversized) {
        PictureComposer big(kOversizedWidth, kOversizedHeight, m_config.channels);
        big.Compose(screen, clock, tick);
        H264Encoder encoder;
        H264Encoder::Settings settings;
        settings.width = kOversizedWidth;
        settings.height = kOversizedHeight;
        settings.fps = m_running.fps;
        settings.gop = m_config.gop;
        settings.quantiser = m_running.quantiser;
        VideoFrame f;
        if (encoder.Open(settings, nullptr) &&
            EncodeFrame(encoder, big.Pixels(), screen, clock, timeStampMs, &f)) {
            frames.push_back(std::move(f));
        }
        keyAfter = true;
    } else if (faults.burst > 0) {
        // Every burst frame carries the same time stamp and clock. The noise seed tick*kMaxBurst+i
        // differs for every frame of every burst, because i stays below kMaxBurst. Only the first
        // frame takes a pending key request.
        for (int i = 0; i < faults.burst; ++i) {
            if (m_composer) {
                m_composer->ComposeNoise(static_cast<std::uint32_t>(tick * kMaxBurst + i));
            }
            VideoFrame f;
            if (MakeFrame(screen, clock, timeStampMs, forceKey && i == 0, &f)) {
                f.ignoreBacklog = true;
                frames.push_back(std::move(f));
            }
        }
        keyAfter = true;
    } else {
        if (m_composer) {
            m_composer->Compose(screen, clock, tick);
        }
        VideoFrame f;
        if (MakeFrame(screen, clock, timeStampMs, forceKey, &f)) {
            // Fourth byte of the H.264 data, just after the status header, becomes 2; the check
            // keeps the write inside the block.
            if (faults.noStartCode && f.block.size() >= kFrameStatusSize + 4) {
                f.block[kFrameStatusSize + 3] = 2;
            }
            if (faults.shortPayload) {
                // The whole block, status header included, is cut to 60 bytes, shorter than the
                // frame status header itself.
                f.block.resize(std::min(f.block.size(), kShortPayloadBytes));
            }
            if (faults.zeroFrameRate) {
                f.header[29] = 0;
            }
            frames.push_back(std::move(f));
        }
        // Cut or altered data is followed by a key frame, so the stream recovers at once; a zeroed
        // byte 29 of the header is not.
        keyAfter = faults.noStartCode || faults.shortPayload;
    }

    // The callback gets the stamp only when at least one frame goes out.
    if (m_config.onVideoSending && !frames.empty()) {
        m_config.onVideoSending(timeStampMs);
    }
    // A key request from the sink or from a fault goes through the locked setter and applies to
    // the next frame.
    if (sink->Deliver(frames) || keyAfter) {
        ForceKeyFrame();
    }
    // Sound comes after the video, cut up to this frame's stamp with the same screen snapshot and
    // sound channel.
    if (m_config.streamSound) {
        for (const SoundChunk& chunk : m_sound.Due(timeStampMs, screen, soundChannel)) {
            sink->DeliverSound(chunk);
        }
    }
}

}  // namespace recorder
