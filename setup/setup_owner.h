#pragma once
// SetupOwner: what the setup sheet needs of the client view, kept small so the
// sheet can be driven by a fake owner.

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/packets.h"

class SetupOwner {
public:
    // Requests to the recorder; the owner drops them while not logged in.
    // Reads show the waiting box first.
    virtual void ReadStreamSettings() = 0;
    virtual void WriteStreamSettings(const packets::StreamSettings& s) = 0;
    virtual void ReadAudioSettings() = 0;
    virtual void WriteAudioSettings(const packets::AudioSettings& s) = 0;
    // From the last login reply.
    virtual int RecorderKind() = 0;
    virtual int ChannelCount() = 0;
    virtual std::uint8_t VideoSystem() = 0;
    virtual std::uint8_t Features() = 0;
    // `key` of the language file's [SETUP] section; the key is its own default.
    virtual std::u16string SetupText(std::u16string_view key) = 0;
    // The sheet is being destroyed: forget the pointer to it.
    virtual void SetupSheetDestroyed() = 0;

protected:
    ~SetupOwner() = default;
};
