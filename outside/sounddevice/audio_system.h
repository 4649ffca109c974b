#pragma once
// The SDL audio subsystem as the devices of this library use it.

#include <SDL.h>

#include <cstdint>

namespace sounddevice {

// Samples per device period: 50 ms, so the play position the caller sees and
// the notifications it gets are never more than that behind the device.
constexpr std::uint16_t kPeriodSamples = 200;

// Starts the audio subsystem (counted: every successful start needs one
// StopAudio) and checks that it has a device of the kind. kSoundNoDriver or
// kSoundNoDevice leave it as it was.
std::int32_t StartAudio(bool capture);
void StopAudio();

// Opens the default device of the kind in our format, paused. 0 on failure.
SDL_AudioDeviceID OpenDevice(bool capture, SDL_AudioCallback callback, void* userdata);

}  // namespace sounddevice
