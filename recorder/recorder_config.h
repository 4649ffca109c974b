#pragma once
// Everything a simulated recorder is started with: the connection server's
// accounts, login reply and fault timers, and the stream source's picture,
// rate and clock. Defaults are those of an in-process recorder for tests;
// recorder_options.h turns the program's command line into one.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "recorder/recorder_packets.h"
#include "recorder/settings.h"

namespace recorder {

struct RecorderConfig {
    std::string listenAddress = "127.0.0.1";  // IPv4 dotted address
    int port = 50000;                         // 0: any free port, see Recorder::Port()
    std::vector<std::pair<std::string, std::string>> users = {{"admin", "1234"}};
    std::optional<std::int32_t> forcedLoginResult;  // answer this whatever the credentials
    std::uint8_t kind = 0;
    std::uint8_t videoSystem = 0;  // 0 NTSC, 1 PAL
    std::uint8_t features = 0;
    std::uint8_t channels = 16;
    std::uint32_t sessionId = 1;
    std::uint32_t rights = 6;
    std::uint32_t helloValue = 0x00010001;
    TimeZoneRules timeZone;
    // Counted from each login success; 0 = never. Silent: the connection stays
    // open but nothing more is sent to that client. Drop: the recorder closes it.
    double silentAfterSeconds = 0;
    double dropAfterSeconds = 0;
    // Packet log, truncated at Start; one FormatPacketLogLine() line per frame
    // received (the init frame included), flushed at once. Empty: no log.
    std::string packetLogPath;
    // Received() keeps at most this many packets, dropping the oldest, so that a
    // long-running recorder does not grow without end; 0 keeps none. The
    // counts behind ReceivedCount() and WaitForPacket() are not limited.
    std::size_t keepReceived = 10000;

    // ---- settings (packets 86, 87, 138)
    // What the recorder reports at start. The stream's quality sets the
    // encoder's quantiser from the start; its rate stays `fps` until a client
    // writes one (the program sets fps from it, see recorder_options.h).
    RecorderSettings settings;
    // Answers to settings reads (86, and 138 reads) go out this many seconds
    // late; never, when settingsNeverAnswer. Writes are carried out at once.
    double settingsAnswerDelaySeconds = 0;
    bool settingsNeverAnswer = false;

    // ---- live video
    // Stream from Start on. Off by default for recorders made in-process, so
    // that tests of the login conversation see only its packets; the program
    // streams unless --no-video is given.
    bool streamVideo = false;
    int videoWidth = 720;   // even, 64..720
    int videoHeight = 480;  // even, 64..600: the client takes at most 1,296,000 bytes a picture
    int fps = 30;           // 1..60
    int gop = 30;           // frames from one key frame to the next, 1..1000
    // Camera titles by 0-based channel; the others are "CAM 01", "CAM 02", ...
    std::map<int, std::string> cameraTitles;
    std::uint8_t initialLayout = 16;  // split of 1, 4, 9 or 16 cells from channel 0
    // A pre-encoded H.264 file (replay_file.h) streamed in a loop at `fps`
    // instead of the composed screen: nothing is composed or encoded, the
    // picture is the file's whatever the screen. Status headers, clock and
    // titles go out as usual. Empty: the composed screen.
    std::string replayPath;
    // The recorder's clock: the machine's UTC time plus this many seconds.
    // UTC rather than local time, so that what a test sees does not depend on
    // the machine's time zone.
    std::int64_t clockOffsetSeconds = 0;
    // Recordings (recordings.h): this many days up to the clock at Start, the
    // event log drawn with this seed.
    int recordedDays = 30;
    std::uint64_t recordingSeed = 1;
    // ---- sound (sound_source.h) and talk
    // Live sound along with the video, to every client that takes video.
    bool streamSound = false;
    std::int32_t audioSkewMs = 0;  // added to every sound stamp
    int audioDropEvery = 0;        // every n-th sound chunk left out; 0 none
    // The answer to a talk request (PT_TALK_REPLY): 1 grant, 0 refuse, 2 "answer
    // with PT_TALK_STATE 1".
    std::uint32_t talkAnswer = 1;
    // The microphone sound clients send (stream data of PT_AUDIO) is appended
    // here as received; truncated at Start. Empty: kept nowhere.
    std::string talkRecordPath;
    // A client that has more than this much stream time queued and not yet
    // received (slow_link.h) gets no pictures until it has received the rest
    // and a key frame comes.
    std::uint32_t videoBacklogMs = 1000;
    // Lines about clients served less than fully (pictures dropped on a slow
    // link), called on the streaming thread; qvelnor-recorder prints them to
    // standard error.
    std::function<void(const std::string& line)> onNotice;
    // Called on the streaming thread right before a frame (its time stamp in
    // ms) is queued for the clients: the send time of the benchmarks. (Called
    // after, it would be late whenever the streaming thread waits for a core
    // in between, and a picture could be shown before it was sent.)
    std::function<void(std::uint32_t timeStampMs)> onVideoSending;
    // SO_SNDBUF of each client connection; 0 leaves the system's own, which
    // grows to megabytes. A small one makes a slow client back up into the
    // recorder's queue soon, as over a slow link.
    int socketSendBuffer = 0;
};

}  // namespace recorder
