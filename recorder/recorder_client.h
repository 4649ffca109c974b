#pragma once
// What the recorder keeps of each connection. Private to the recorder's own
// sources: recorder.cpp (connections, login, routing) and the file of each
// feature it serves.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "recorder/recorder.h"
#include "recorder/slow_link.h"

namespace recorder {

using Clock = std::chrono::steady_clock;

// `seconds` after `from`; none for 0 or less (the clock is off).
std::optional<Clock::time_point> DeadlineAfter(Clock::time_point from, double seconds);

struct Recorder::Client {
    int id = 0;
    int fd = -1;
    bool closed = false;
    bool initDone = false;
    bool loggedIn = false;
    bool silent = false;
    std::optional<Clock::time_point> silentAt;
    std::optional<Clock::time_point> dropAt;
    std::vector<std::uint8_t> in;   // received bytes not yet framed
    std::vector<std::uint8_t> out;  // framed bytes not yet sent, from outPos
    std::size_t outPos = 0;
    bool needKey = true;  // video: wait for a key frame before the next frame
    std::uint64_t framesSent = 0;
    // A slow link (slow_link.h): what is queued and not yet received, whether
    // pictures are being dropped, and how many were (in this run, in all).
    StreamBacklog backlog;
    bool dropping = false;
    std::uint64_t droppedRun = 0;
    std::uint64_t dropped = 0;
    // Settings answers held back until `at` (RecorderConfig::settingsAnswerDelaySeconds).
    struct DueAnswer {
        Clock::time_point at;
        std::uint16_t type = 0;
        std::vector<std::uint8_t> payload;
    };
    std::vector<DueAnswer> dueAnswers;
};

}  // namespace recorder
