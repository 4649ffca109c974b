#pragma once
// Named values of the recorder protocol and of the client's connection: the
// numbers travel on the wire or are compared with what the recorder sends, so
// each enumerator keeps the value the recorder uses.

#include <cstdint>

// The view's connection. Only LoggedIn is ever tested: every packet sender
// sends only then.
enum class ConnectState : std::int32_t {
    Attempting = 0,  // a connection was started and no login has succeeded since
    LoggedIn = 1,
    Idle = 2,  // at start and after every disconnect
};

// Result of a login (login reply offset 0); other values are plain failures.
enum class LoginResult : std::int32_t {
    Accepted = 1,
    WrongPassword = 2,
    UnknownError = 3,
    Full = 4,
    Rejected = 5,
    RejectedByAdmin = 6,
};

// Two-way audio negotiation.
enum class AudioState : std::int32_t {
    Idle = 0,
    Requested = 1,  // the user asked, no answer yet
    Announced = 2,  // the recorder announced talk
    Active = 3,
    StopAsked = 5,  // the recorder asked to stop
    // The view's own (no recorder value): the user let go of TALK before the
    // recorder answered; a grant that still comes is ended at once.
    Withdrawn = 6,
};

// The recorder's screen mode: byte 8 of the status header in front of every
// picture. Values not named here (11 to 14 among them) show as NONE.
enum class ScreenMode : std::uint8_t {
    Live = 0,
    Play = 1,
    Menu = 2,
    Sequence = 3,
    Pip = 4,
    Zoom = 5,
    Freeze = 6,
    Search = 7,
    Ptz = 8,
    Record = 9,
    Login = 10,
    Did = 15,
};

// Modes whose pictures need the search right to be shown.
constexpr bool NeedsSearchRight(ScreenMode m) {
    return m == ScreenMode::Play || m == ScreenMode::Menu || m == ScreenMode::Search ||
           m == ScreenMode::Did;
}

// Rights bits of the login reply.
enum RightsBit : std::uint32_t {
    kRightSearch = 2,  // search and playback
    kRightRemote = 4,  // remote keys, PTZ, setup, two-way audio
};

// Bits of a channel's status word that mark an active channel event.
constexpr std::uint32_t kChannelEventBits = 0x300;

// The playback state byte (status header byte 11 in PLAY mode).
constexpr std::uint8_t kPlayPausedBit = 0x10;

// Recorder kinds (login reply byte 4) that change the client's behaviour.
enum RecorderKindValue : int {
    kKindSetupReadWrite = 2,  // setup pages read and write instead of exit and save
    kKindDockedPanels = 3,    // key and playback panels pinned under the picture
    kKindRowPlayPanel = 4,    // playback keys in one row
};
// Kinds 1 and 5 take three playback keys under other codes.
constexpr bool MovesPlaybackKeys(int kind) {
    return kind == 1 || kind == 5;
}

// A remote key: key group and key code, as packet 80 carries them.
struct RemoteKey {
    std::uint8_t group;
    std::uint8_t code;
};
constexpr bool operator==(RemoteKey a, RemoteKey b) {
    return a.group == b.group && a.code == b.code;
}

// Keys the client itself sends (the panels' key tables hold the others).
constexpr RemoteKey kKeyLeaveMode{0, 51};     // back to live from SEQ, PIP, ZOOM, FREEZE, PTZ
constexpr RemoteKey kKeyPtzMode{1, 2};        // enter PTZ mode
constexpr RemoteKey kKeyPlaybackStop{1, 18};  // stop playback (also: channel status off)
constexpr std::uint8_t kKeyGroupChannel = 3;  // (3, n): channel n full screen / PTZ channel
