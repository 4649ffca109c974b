#include "outside/sounddevice/audio_system.h"

#include "outside/sounddevice/sound_device.h"

namespace sounddevice {

std::int32_t StartAudio(bool capture) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return kSoundNoDriver;
    }
    // -1 is a driver that cannot list its devices; opening will tell.
    if (SDL_GetNumAudioDevices(capture ? 1 : 0) == 0) {
        StopAudio();
        return kSoundNoDevice;
    }
    return kSoundOk;
}

void StopAudio() {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

SDL_AudioDeviceID OpenDevice(bool capture, SDL_AudioCallback callback, void* userdata) {
    SDL_AudioSpec want{};
    want.freq = 4000;
    want.format = AUDIO_U8;
    want.channels = 1;
    want.samples = kPeriodSamples;
    want.callback = callback;
    want.userdata = userdata;
    // No changes allowed: SDL converts, so the callback always sees our format
    // in periods of exactly kPeriodSamples.
    return SDL_OpenAudioDevice(nullptr, capture ? 1 : 0, &want, nullptr, 0);
}

}  // namespace sounddevice
