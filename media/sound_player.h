#pragma once
// SoundPlayer: plays the recorder's live sound (8-bit mono PCM at 4 kHz) in
// step with the pictures. Received sound waits in a queue of 200-byte blocks,
// each stamped with the time of its first sample; a looping 2,000-byte output
// buffer (ten blocks) is refilled one block ahead of the play position, and
// each refill is held against the picture clock (the time stamp of the last
// drawn picture, run on by the time since it was drawn): a block more than a
// second late is dropped, a block more than a second early is not played (the
// output is muted until the picture catches up).
//
// Threads:
//   - the window thread: Setup, Initialise, QueueAudio, StartPlaying,
//     StopPlaying, Shutdown, Release, SetAutoStart;
//   - the Display worker: SetVideoTimeStamp;
//   - the player thread (started by Initialise): the refills.
// The queue is single-producer (QueueAudio) single-consumer (the refills);
// the few times the window thread touches the consumer's side (StartPlaying,
// StopPlaying) it holds m_refillLock, which every refill holds too.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "outside/sounddevice/sound_device.h"
#include "platform/events.h"
#include "platform/wintypes.h"

namespace sound {

constexpr std::uint32_t kSamplesPerSecond = 4000;
constexpr std::uint32_t kBlockBytes = 200;
constexpr std::uint32_t kMsPerBlock = kBlockBytes * 1000 / kSamplesPerSecond;  // 50
constexpr std::uint32_t kNoTimeStamp = 0xFFFFFFFF;
constexpr std::uint32_t kSyncThresholdMs = 1000;
constexpr std::uint8_t kSilentSample = 128;  // 8-bit PCM's zero

// Where a block stands against the picture on screen (unsigned 32-bit
// arithmetic, as the stamps wrap).
enum class SyncVerdict {
    InTime,  // within kSyncThresholdMs either way
    Late,    // the picture is more than the threshold past the block: drop it
    Early,   // the block is more than the threshold ahead of the picture: mute
};
SyncVerdict JudgeBlock(std::uint32_t blockTimeStamp, std::uint32_t videoTimeStamp);

// The block queue: 600 slots, one always free, so at most 599 blocks
// (29.95 s). One producer thread, one consumer thread; Clear only while
// neither runs.
class SoundQueue {
public:
    static constexpr std::uint32_t kSlotCount = 600;

    SoundQueue();

    // Producer. Queues `length` bytes (200 or a multiple of it) as blocks
    // stamped timeStamp, timeStamp + 50, ... False, with nothing queued, for
    // null data, a bad length, the stamp kNoTimeStamp or a full queue; false
    // too when the queue fills up on the way, keeping the blocks that fit.
    bool Push(std::uint32_t timeStamp, const std::uint8_t* data, std::uint32_t length);

    // Consumer.
    std::uint32_t FrontTimeStamp() const;  // kNoTimeStamp when empty
    const std::uint8_t* Front() const;     // the oldest block; null when empty
    void Pop();                            // drops the oldest block, if any

    bool Empty() const { return Count() == 0; }
    std::uint32_t Count() const;
    void Clear();

private:
    std::vector<std::uint32_t> m_stamps;  // per slot; kNoTimeStamp = empty
    std::vector<std::uint8_t> m_data;     // kSlotCount blocks of kBlockBytes
    // The producer stores m_write after filling a slot, the consumer m_read
    // after reading one: release/acquire hands the slot over each way.
    std::atomic<std::uint32_t> m_read{0};
    std::atomic<std::uint32_t> m_write{0};
};

// The refill of one output block: late blocks are dropped from the queue on
// the way; then either the front block is to be played or the output muted.
struct RefillPlan {
    bool play = false;          // copy Front() out and Pop it; false: mute
    std::uint32_t dropped = 0;  // late blocks dropped
};
// Every refill is judged, not only the first after a new picture: blocks
// refilled between pictures would otherwise play unjudged, seconds early when
// the display draws slowly. videoClock: kNoTimeStamp before the first picture
// (the oldest block plays).
RefillPlan PlanRefill(SoundQueue& queue, std::uint32_t videoClock);

// Sound waits in the queue no longer than its arrival needs. Chunks arrive
// unevenly, so the queue runs low now and then; one that has not run down to
// kQueueKeepBlocks for a whole second holds sound that is only late, and the
// oldest blocks over it are dropped. Otherwise every hiccup on the way (a
// burst after a stall, a device that keeps time a little slow) would delay
// the sound for good. A chunk of up to a second queued at once runs down
// within the window, so a recorder that sends large chunks loses nothing; and
// sound further ahead of the pictures than a picture is ever held waits for
// its pictures, not for nothing: it starts the window again.
constexpr std::uint32_t kQueueKeepBlocks = 2;
constexpr std::uint32_t kQueueWindowRefills = 1000 / kMsPerBlock;
class QueueTrim {
public:
    // At each refill, after the late blocks were dropped: the blocks queued,
    // the front one's stamp and the picture clock (kNoTimeStamp: none). How
    // many of the oldest to drop.
    std::uint32_t Step(std::uint32_t queued, std::uint32_t frontStamp, std::uint32_t videoClock);

private:
    std::uint32_t m_lowest = ~0u;  // over the refills of this window
    std::uint32_t m_refills = 0;
};

// A clock at `nowMs` from the stamp seen at `atMs`, run on by the time since
// (never kNoTimeStamp). The picture clock is the last drawn picture's stamp
// run on, so a display that pauses between pictures neither silences the
// sound nor lets it run ahead; the sound clock is the last block heard.
std::uint32_t RunOn(std::uint32_t stamp, std::uint32_t atMs, std::uint32_t nowMs);

// While the sound plays the pictures follow it, so that voice and lips meet:
// the sound arrives later than the pictures (it is sent in chunks and the
// output keeps a block ahead), and a picture waits until the sound heard
// reaches its stamp.
constexpr std::uint32_t kMaxPictureHoldMs = 300;
// How long the sound clock runs on past the last block heard: a muted block
// or two between chunks do not let the pictures run ahead.
constexpr std::uint32_t kSoundClockRunOnMs = 3 * kMsPerBlock;
struct PictureStep {
    std::uint32_t holdMs = 0;  // wait this long before showing the picture
    bool inStep = false;       // pictures queued behind it wait for the sound, not for the display
};
// The picture stamped `pictureStamp` against the sound heard now (soundClock,
// kNoTimeStamp when none plays). It is in step from one frame interval behind
// the sound to kMaxPictureHoldMs ahead of it, and then waits until the sound
// reaches it. Further ahead, the sound is out of step with the pictures and
// the sync rule deals with the sound: the picture is shown at once.
PictureStep StepWithSound(std::uint32_t pictureStamp, std::uint32_t soundClock,
                          std::uint32_t frameIntervalMs);

}  // namespace sound

class SoundPlayer {
public:
    // How the player reports what fails while it starts: the literal texts
    // of its message boxes ("Fail sound2" .. "Fail sound8", for an output that
    // exists and refuses) and its debugger lines (one, too, when there is no
    // output at all). Called on the window thread.
    using Notice = std::function<void(const char* text)>;
    // Called on the player thread as the device takes each block played (one
    // block after it was copied out: that is when it is heard), with its stamp
    // and the last picture's stamp then (kNoTimeStamp: none drawn yet); for
    // the benchmark.
    using PlayObserver = std::function<void(std::uint32_t blockStamp, std::uint32_t videoStamp)>;

    struct Counters {
        std::atomic<std::uint64_t> played{0};   // blocks copied to the output
        std::atomic<std::uint64_t> dropped{0};  // late blocks dropped, trimmed ones too
        std::atomic<std::uint64_t> muted{0};    // refills that muted instead
        // Slots the device reached before their refill (the player thread ran
        // late): heard as silence, the queued sound kept for the next slot.
        std::atomic<std::uint64_t> missed{0};
    };

    SoundPlayer(Notice messageBox, Notice debugLine);
    ~SoundPlayer();  // Release()
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // Allocates the queue; autoStart off.
    void Setup();
    // Opens the output and starts the player thread; `owner` is the window the
    // sound belongs to (kNoWindow: none). 1 on success (or when already done),
    // 0 on failure, -1 when there is no sound system at all.
    int Initialise(HWND owner);
    // Received sound; starts playing when autoStart is set and it is not playing.
    bool QueueAudio(std::uint32_t timeStamp, const std::uint8_t* data, std::uint32_t length);
    // Starts the output with the first queued block that the sync rule lets
    // play; false when there is none (or no output, or it already plays).
    bool StartPlaying();
    // Stops the output and discards the queued sound.
    void StopPlaying();
    // Ends the player thread (joined) and closes the output.
    void Shutdown();
    // Shutdown, then frees the queue.
    void Release();
    std::uint32_t FrontTimeStamp() const;

    // Two-way audio was established: playing starts with the first block
    // queued from now on. Sound queued before, while nothing played, is
    // discarded: played now it would lag the pictures by as long as it waited.
    void SetAutoStart();
    // Two-way audio has ended with its connection: nothing plays any more
    // until SetAutoStart. Call after StopPlaying.
    void ClearAutoStart() { m_autoStart = false; }
    bool AutoStart() const { return m_autoStart; }
    bool Playing() const { return m_playing.load(); }
    bool HasOutput() const { return m_buffer != nullptr; }

    // Display worker: the stamp of the picture just drawn.
    void SetVideoTimeStamp(std::uint32_t timeStamp);
    // Any thread: the stamp of the sound heard now (the last block the device
    // took, run on by the time since, for at most kSoundClockRunOnMs);
    // kNoTimeStamp when none is heard.
    std::uint32_t SoundClock() const;

    // Before Initialise.
    void SetPlayObserver(PlayObserver observer) { m_observer = std::move(observer); }
    const Counters& counters() const { return m_counters; }

    static constexpr std::uint32_t kLoopBlocks = 10;
    static constexpr std::uint32_t kLoopBytes = kLoopBlocks * sound::kBlockBytes;
    // Each notification sits a third into its block.
    static constexpr std::uint32_t kNotifyOffset = sound::kBlockBytes / 3;

private:
    void Run();
    void CatchUpLocked();
    // The block whose notification the play position has passed last.
    static std::uint32_t EnteredBlock(std::uint32_t position);
    void RefillLocked(std::uint32_t slot);
    // The picture clock (sound::VideoClock) at this moment.
    std::uint32_t VideoClockNow() const;
    void MuteLocked();
    void UnmuteLocked();
    // `block` null: silence.
    void WriteBlockLocked(std::uint32_t offset, const std::uint8_t* block,
                          std::uint32_t bytes = sound::kBlockBytes);

    Notice m_messageBox;
    Notice m_debugLine;
    PlayObserver m_observer;
    Counters m_counters;

    // Window thread, except where marked.
    std::unique_ptr<sound::SoundQueue> m_queue;
    std::unique_ptr<SoundDevice> m_device;
    bool m_autoStart = false;
    std::array<AutoResetEvent, kLoopBlocks> m_notifyEvents;
    std::thread m_thread;

    // Guards the consumer's side of the queue, the output buffer's contents,
    // position and volume, and m_currentVolume: held by every refill and by
    // the window thread's StartPlaying and StopPlaying.
    std::mutex m_refillLock;
    // Set and reset on the window thread, with the player thread stopped;
    // used under m_refillLock meanwhile.
    std::unique_ptr<SoundBuffer> m_buffer;
    std::int32_t m_savedVolume = kSoundVolumeFull;
    std::int32_t m_currentVolume = kSoundVolumeFull;
    // The stamp of the block in each slot of the loop, kNoTimeStamp where it
    // holds nothing to hear or what it held was heard; for the observer.
    std::array<std::uint32_t, kLoopBlocks> m_slotStamps{};
    std::uint32_t m_nextBlock = 0;  // the first block of the loop not yet entered
    sound::QueueTrim m_trim;        // restarted with the output

    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_running{false};
    // Written by the Display worker, read by the player thread. Both words
    // travel as one (stamp in the high half, monotonic milliseconds of the
    // drawing in the low half), so the player never pairs a stamp with
    // another picture's drawing time.
    std::atomic<std::uint64_t> m_videoDrawn{kNoStamp};
    // Written by the player thread as the device takes a block (and cleared
    // by StopPlaying), read by the Display worker: the block's stamp and the
    // moment, packed the same way.
    std::atomic<std::uint64_t> m_soundHeard{kNoStamp};
    static constexpr std::uint64_t kNoStamp = std::uint64_t{sound::kNoTimeStamp} << 32;
};
