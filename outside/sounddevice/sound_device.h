#pragma once
// SoundDevice: the platform's sound output and input.
//
// Output is a looping buffer the device plays round and round: the caller
// locks a stretch of it, writes, unlocks, and learns through auto-reset events
// when the play position passes the offsets it registered, so it can refill
// the part just played. Input delivers each filled capture buffer to a window
// as a posted message.
//
// Both carry one format only: PCM, 1 channel, 4,000 samples per second,
// 8 bits per sample (unsigned, silence = 128), block alignment 1; the audio
// system converts to and from whatever the device takes.
//
// Threads: create and destroy devices, buffers and inputs, and start and stop
// an input, on one thread (the window thread); every other member may be
// called from any thread. Results are kSound* codes; nothing throws.

#include <cstdint>
#include <memory>

#include "platform/events.h"
#include "platform/wintypes.h"

#if defined(SOUNDDEVICE_BUILD)
#define SOUNDDEVICE_EXPORT __attribute__((visibility("default")))
#else
#define SOUNDDEVICE_EXPORT
#endif

enum : std::int32_t {
    kSoundOk = 0,
    kSoundNoDriver = -1,      // no audio system could be started
    kSoundNoDevice = -2,      // the audio system has no such device, or it would not open
    kSoundInvalidParam = -3,  // out-of-range value, null pointer, no such window
    kSoundBadFormat = -4,     // a format other than the one above
    kSoundUnsupported = -5,   // a control the buffer was not created with
};

constexpr std::uint16_t kWaveFormatPcm = 1;

struct WaveFormat {
    std::uint16_t formatTag = kWaveFormatPcm;
    std::uint16_t channels = 1;
    std::uint32_t samplesPerSec = 4000;
    std::uint32_t avgBytesPerSec = 4000;
    std::uint16_t blockAlign = 1;
    std::uint16_t bitsPerSample = 8;
};

// Volume in hundredths of a decibel of attenuation.
constexpr std::int32_t kSoundVolumeSilent = -10000;
constexpr std::int32_t kSoundVolumeFull = 0;

// Controls a looping buffer is created with.
enum : std::uint32_t {
    kSoundBufferNotify = 0x1,  // position notifications
    kSoundBufferVolume = 0x2,  // SetVolume
};

constexpr std::uint32_t kSoundBufferMaxBytes = 1u << 20;

struct SoundBufferDesc {
    std::uint32_t flags = 0;
    std::uint32_t bytes = 0;  // 1 .. kSoundBufferMaxBytes
    WaveFormat format;
};

// A locked stretch of a looping buffer: [offset, end of buffer) and, when the
// stretch wraps, [0, rest). second is null and secondBytes 0 when it does not.
struct SoundRegions {
    std::uint8_t* first = nullptr;
    std::uint32_t firstBytes = 0;
    std::uint8_t* second = nullptr;
    std::uint32_t secondBytes = 0;
};

// event is set when the play position passes offset.
struct SoundNotifyPosition {
    std::uint32_t offset = 0;
    AutoResetEvent* event = nullptr;
};

class SOUNDDEVICE_EXPORT SoundBuffer {
public:
    virtual ~SoundBuffer() = default;  // stops playing; no event is set afterwards

    // Any stretch of 1 .. size bytes starting below size. The device does not
    // wait for the lock: write only where it is not playing. Unlock hands the
    // written bytes to the device; pass the regions Lock gave.
    virtual std::int32_t Lock(std::uint32_t offset, std::uint32_t bytes, SoundRegions* out) = 0;
    virtual std::int32_t Unlock(const SoundRegions& regions) = 0;

    // Play loops from the play position until Stop, which keeps the position.
    // When Stop returns the device reads no more and sets no more events.
    virtual std::int32_t Play() = 0;
    virtual std::int32_t Stop() = 0;

    // The byte the device reads next.
    virtual std::int32_t GetCurrentPosition(std::uint32_t* playPosition) = 0;
    virtual std::int32_t SetCurrentPosition(std::uint32_t playPosition) = 0;

    // kSoundVolumeSilent .. kSoundVolumeFull; both need kSoundBufferVolume.
    virtual std::int32_t GetVolume(std::int32_t* volume) = 0;
    virtual std::int32_t SetVolume(std::int32_t volume) = 0;

    // Replaces the notifications (count 0 removes them); needs
    // kSoundBufferNotify. Events are set from the device's own thread, in the
    // order the play position passes their offsets, and must outlive the
    // buffer.
    virtual std::int32_t SetNotificationPositions(std::uint32_t count,
                                                  const SoundNotifyPosition* positions) = 0;
};

// The default output device.
class SOUNDDEVICE_EXPORT SoundDevice {
public:
    // kSoundNoDriver when there is no audio system, kSoundNoDevice when it has
    // no output device.
    static std::int32_t Create(std::unique_ptr<SoundDevice>* out);
    virtual ~SoundDevice() = default;

    // The window the sound belongs to; kNoWindow for none (the desktop).
    // kSoundInvalidParam for a handle that is not a window.
    virtual std::int32_t SetOwnerWindow(HWND window) = 0;
    // The format the device mixes in; kSoundBadFormat for any but ours.
    virtual std::int32_t SetOutputFormat(const WaveFormat& format) = 0;
    // A stopped looping buffer full of silence, at position 0, volume full.
    // kSoundNoDevice when the device would not open. The buffer may outlive
    // the device.
    virtual std::int32_t CreateBuffer(const SoundBufferDesc& desc,
                                      std::unique_ptr<SoundBuffer>* out) = 0;
};

constexpr std::uint32_t kWaveInputMaxBuffers = 32;
constexpr std::uint32_t kWaveInputMaxBufferBytes = 1u << 16;

struct WaveInputDesc {
    WaveFormat format;
    HWND window = kNoWindow;        // receives the filled buffers; must exist at Open
    UINT message = 0;               // posted with wParam = bytes, lParam = data pointer
    std::uint32_t bufferCount = 0;  // 1 .. kWaveInputMaxBuffers
    std::uint32_t bufferBytes = 0;  // 1 .. kWaveInputMaxBufferBytes
};

// The default capture device. Each buffer, once full, is posted to the window;
// its data stays valid until the window has handled that message, and only
// then is the buffer filled again. While all buffers are with the window,
// captured sound is dropped.
class SOUNDDEVICE_EXPORT WaveInput {
public:
    // kSoundNoDriver when there is no audio system, kSoundNoDevice when it has
    // no capture device or the device would not open. Opened stopped.
    static std::int32_t Open(const WaveInputDesc& desc, std::unique_ptr<WaveInput>* out);
    // Closes the device; buffers still queued for the window are not delivered.
    virtual ~WaveInput() = default;

    virtual std::int32_t Start() = 0;
    // When Stop returns nothing more is captured; a partly filled buffer is
    // discarded, and Start begins a fresh one.
    virtual std::int32_t Stop() = 0;
};
