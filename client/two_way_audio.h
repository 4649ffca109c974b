#pragma once
// Two-way audio negotiation: what the view does on each talk event, given
// where the negotiation stands and whether it is logged in. One decision, no
// effects; the view carries the step out (view_sound.cpp).

#include <array>
#include <cstdint>
#include <optional>

#include "protocol/recorder_values.h"

namespace talk {

enum class Event {
    ButtonPressed,   // the TALK button went down
    ButtonReleased,  // the TALK button went up
    Reply,           // the recorder's answer to our request; value: 0 refused, 1 granted, 2 busy
    RecorderStop,    // the recorder stops the talk
    RecorderState,   // the recorder's talk state; value: 1 active, 2 asks us to stop
    TransportOpen,   // the transport announces a talk from the recorder
    TransportClose,  // the transport ends the talk
    Disconnect,      // the connection ends: the disconnect button (after its
                     // logout went out), the watchdog, or the link lost
};

// Packets the step sends, in order.
enum class Send {
    Request,  // talk request, no payload
    Reply,    // talk reply {session}
    Stop,     // talk stop {session}
    On,       // talk state {1}
    Off,      // talk state {2}
    End,      // talk end, no payload
};

enum class Capture { Keep, Start, Stop };
// The recorder's sound.
enum class Player {
    Keep,
    Stop,       // stop it and drop what is queued; it plays again with the next sound
    Silence,    // stop it, and play nothing more until talk is granted again
    AutoStart,  // talk granted: play from the next sound queued on
};
enum class Dialog { Keep, Show, Close };  // the waiting dialog

struct Step {
    std::array<Send, 3> sends{};
    int sendCount = 0;
    std::optional<AudioState> state;   // none: unchanged
    const char16_t* status = nullptr;  // a status line to write
    Capture capture = Capture::Keep;
    Player player = Player::Keep;
    bool releaseButton = false;  // show the TALK button released
    Dialog dialog = Dialog::Keep;
};

// value: the event's 32-bit payload where it has one (Reply, RecorderState).
// Nothing is sent while not logged in.
Step Decide(Event event, std::uint32_t value, AudioState state, bool loggedIn);

}  // namespace talk
