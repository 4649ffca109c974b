#pragma once
// What the simulated recorder has recorded: a range of its clock, an event log
// over that range and the list of recording segments, and its answers to the
// search packets. Everything is a function of the range and a seed, so a test
// that builds the same Recordings knows every record the recorder sends.
//
// Times are the recorder's clock (seconds since 1970, the clock the pictures
// carry); the client converts them by the recorder's time rules.
//
//   - Events: every hour of the range gets 0 .. 7 events (about 2,500 a
//     month), each at a second of that hour with a channel and a type (0 loss,
//     1 alarm, 2 motion), in time order. Hours with equal seconds keep the
//     order in which they were drawn.
//   - Segments: recording runs of 1 .. 5 hours with gaps of up to an hour,
//     from the start of the range to its end; the last one ends at the end.
//
// Answers (recorder_search.cpp queues them for the client that asked):
//   - PT_RECORD_RANGE: 32 bytes, the range's start at offset 8, its end at 16.
//   - PT_EVENT_SEARCH month search {0, 0, packed month, 0}: the month's events
//     within the range (recorder time), in chunks of at most kEventChunk
//     records, each as a 12-byte PT_EVENT_SEARCH header {count, 0, total}
//     followed by a stream block of type 20. No events: one header {0, 0, 0}.
//   - PT_EVENT_SEARCH record list {0, 1, 0, 0}: header {n, 1, n} and one
//     stream block of n 32-byte segment records (0: start, 8: end).
//   - PT_PLAY_AT: a start inside the range is answered with an empty
//     PT_PLAY_AT and playback from that second; one outside the range, or an
//     invalid date, is answered with nothing and changes nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "recorder/recorder_packets.h"

namespace recorder {

struct RecordedEvent {
    std::int64_t at = 0;  // recorder clock, seconds since 1970
    std::uint8_t channel = 0;
    std::uint8_t type = 0;  // 0 loss, 1 alarm, 2 motion
};

struct RecordingSegment {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// One frame of an answer: route (wire::kRouteCommand or kRouteStream), type, payload.
struct AnswerFrame {
    std::uint8_t route = 0;
    std::uint16_t type = 0;
    std::vector<std::uint8_t> payload;
};

struct RecordingAnswer {
    std::vector<AnswerFrame> frames;
    std::optional<std::int64_t> playFrom;  // PT_PLAY_AT accepted: play from here
};

class Recordings {
public:
    static constexpr std::size_t kEventChunk = 500;

    Recordings() = default;
    // The range [begin, end], seconds of the recorder's clock.
    Recordings(std::int64_t begin, std::int64_t end, int channels, std::uint64_t seed);

    std::int64_t Begin() const { return m_begin; }
    std::int64_t End() const { return m_end; }
    bool Contains(std::int64_t t) const { return m_begin <= t && t <= m_end; }

    // Events with from <= at < to, within the range, in time order.
    std::vector<RecordedEvent> EventsBetween(std::int64_t from, std::int64_t to) const;
    // The events of one calendar month of the recorder's clock.
    std::vector<RecordedEvent> MonthEvents(int year, int month) const;
    std::vector<RecordingSegment> Segments() const;

    // The answer to a search packet (PT_RECORD_RANGE, PT_EVENT_SEARCH,
    // PT_PLAY_AT); other types and malformed requests get no frames.
    RecordingAnswer Answer(std::uint16_t type, const std::vector<std::uint8_t>& payload) const;

private:
    std::int64_t m_begin = 0;
    std::int64_t m_end = 0;
    int m_channels = 16;
    std::uint64_t m_seed = 0;
};

// Seconds since 1970 of a calendar date-time (no zone); nullopt for a month
// outside 1 .. 12 or a day, hour, minute or second out of its range.
std::optional<std::int64_t> EpochOf(int year, int month, int day, int hour, int minute, int second);

}  // namespace recorder
