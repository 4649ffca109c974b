/*
 * Builds a recorder's recordings from nothing but a clock range, a channel count and a seed, and
 * turns search packets into answer frames. Mix scrambles the seed and an hour number into the
 * draws that decide each hour's events and each segment's length and gap, so the same inputs
 * always give the same records. EpochOf and DateTimeFromEpoch convert between calendar fields and
 * seconds, and WriteTime and ReadTime pack those fields into the 8-byte time found in every
 * record. Answer picks the reply by packet type and is const, so it can be called any number of
 * times with the same result.
 */
#include "recorder/recordings.h"

#include <algorithm>

#include "outside/qremotesocket/wire_format.h"

namespace recorder {

namespace {

constexpr std::int64_t kHour = 3600;
constexpr std::size_t kRecordSize = 32;
constexpr std::uint32_t kKindEvents = 0;
constexpr std::uint32_t kKindSegments = 1;

// The result depends only on the argument, so an hour's draws can be made again at any time
// without keeping state.
std::uint64_t Mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Rounds toward minus infinity, unlike built-in division: FloorDiv(-1, 3600) is 0 - 1 = -1, so a
// second before 1970 falls in hour -1, not hour 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must be 1 .. 12 or kDays is read out of bounds; EpochOf tests the month before it gets
// here.
int DaysIn(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Record time layout: day, month, the year as two bytes at 2, a zero at 4, then second, minute and
// hour at 5, 6 and 7.
void WriteTime(std::uint8_t* out, std::int64_t seconds) {
    const DateTime t = DateTimeFromEpoch(seconds);
    out[0] = static_cast<std::uint8_t>(t.day);
    out[1] = static_cast<std::uint8_t>(t.month);
    wire::WriteU16(out + 2, static_cast<std::uint16_t>(t.year));
    out[4] = 0;
    out[5] = static_cast<std::uint8_t>(t.second);
    out[6] = static_cast<std::uint8_t>(t.minute);
    out[7] = static_cast<std::uint8_t>(t.hour);
}

// Reads the layout WriteTime writes, year low byte first; any field out of range gives nullopt
// through EpochOf.
std::optional<std::int64_t> ReadTime(const std::uint8_t* in) {
    return EpochOf(in[2] | (in[3] << 8), in[1], in[0], in[7], in[6], in[5]);
}

// The 12-byte header sent before each stream block: records in this block, search kind, records
// over all blocks.
AnswerFrame SearchHeader(std::uint32_t count, std::uint32_t kind, std::uint32_t total) {
    AnswerFrame f{wire::kRouteCommand, PT_EVENT_SEARCH, std::vector<std::uint8_t>(12, 0)};
    wire::WriteU32(f.payload.data(), count);
    wire::WriteU32(f.payload.data() + 4, kind);
    wire::WriteU32(f.payload.data() + 8, total);
    return f;
}

}  // namespace

std::optional<std::int64_t> EpochOf(int year, int month, int day, int hour, int minute,
                                    int second) {
    // The month test comes first, so DaysIn is only reached with a valid month.
    if (month < 1 || month > 12 || day < 1 || day > DaysIn(year, month) || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    // Days from civil, the inverse of DateTimeFromEpoch.
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = FloorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Example, 1970-01-01: y 1969, era 4, yoe 369, doy (153 * 10 + 2) / 5 = 306, doe 134685 + 92 -
    // 3 + 306 = 135080, days 584388 + 135080 - 719468 = 0.
    const std::int64_t days = era * 146097 + doe - 719468;
    return days * 86400 + hour * kHour + minute * 60 + second;
}

// A channel count of zero or less becomes 1, so the modulo by m_channels in EventsBetween always
// has a nonzero divisor.
Recordings::Recordings(std::int64_t begin, std::int64_t end, int channels, std::uint64_t seed)
    : m_begin(begin), m_end(end), m_channels(channels > 0 ? channels : 1), m_seed(seed) {}

std::vector<RecordedEvent> Recordings::EventsBetween(std::int64_t from, std::int64_t to) const {
    from = std::max(from, m_begin);
    // The range includes m_end, so the exclusive bound is one past it.
    to = std::min(to, m_end + 1);
    std::vector<RecordedEvent> out;
    // Starts at the whole hour holding from and filters afterwards, so a query gives the same
    // events wherever it starts within an hour. Example: from 5400 starts at hour 1 and keeps only
    // the events at 5400 .. 7199.
    for (std::int64_t hour = FloorDiv(from, kHour); hour * kHour < to; ++hour) {
        // An hour's draws depend only on seed and hour, so overlapping queries agree on every
        // event.
        std::uint64_t r = Mix(m_seed ^ Mix(static_cast<std::uint64_t>(hour)));
        const int count = static_cast<int>(r % 8);
        RecordedEvent events[8];
        for (int i = 0; i < count; ++i) {
            r = Mix(r);
            events[i].at = hour * kHour + static_cast<std::int64_t>(r % kHour);
            events[i].channel =
                static_cast<std::uint8_t>((r >> 16) % static_cast<unsigned>(m_channels));
            events[i].type = static_cast<std::uint8_t>((r >> 32) % 3);
        }
        // Stable, so two events at the same second keep the order they were drawn in.
        std::stable_sort(
            events, events + count,
            [](const RecordedEvent& a, const RecordedEvent& b) { return a.at < b.at; });
        for (int i = 0; i < count; ++i) {
            if (from <= events[i].at && events[i].at < to) {
                out.push_back(events[i]);
            }
        }
    }
    return out;
}

std::vector<RecordedEvent> Recordings::MonthEvents(int year, int month) const {
    const std::optional<std::int64_t> first = EpochOf(year, month, 1, 0, 0, 0);
    if (!first) {
        return {};
    }
    // The month is [first, next), next being the first second of the following month.
    const std::int64_t next = *first + std::int64_t{DaysIn(year, month)} * 86400;
    return EventsBetween(*first, next);
}

std::vector<RecordingSegment> Recordings::Segments() const {
    std::vector<RecordingSegment> out;
    // The fixed value mixed in keeps segment draws apart from the hourly event draws.
    std::uint64_t r = Mix(m_seed ^ 0x5EC5EC5Eull);
    for (std::int64_t t = m_begin; t < m_end;) {
        r = Mix(r);
        RecordingSegment s;
        s.start = t;
        // A run of 1 .. 5 hours, cut short at m_end.
        s.end = std::min(m_end, t + kHour * static_cast<std::int64_t>(1 + r % 5));
        out.push_back(s);
        // A gap of 0 .. 3599 seconds before the next run; when m_begin >= m_end the loop never
        // runs and the list is empty.
        t = s.end + static_cast<std::int64_t>((r >> 8) % kHour);
    }
    if (!out.empty()) {
        // A gap can carry t past m_end while the last run ends before it, so that run is stretched
        // to m_end.
        out.back().end = m_end;
    }
    return out;
}

RecordingAnswer Recordings::Answer(std::uint16_t type,
                                   const std::vector<std::uint8_t>& payload) const {
    RecordingAnswer a;
    switch (type) {
        case PT_RECORD_RANGE: {
            // Start at 8 and end at 16; every other byte stays zero.
            AnswerFrame f{wire::kRouteCommand, PT_RECORD_RANGE, std::vector<std::uint8_t>(32, 0)};
            WriteTime(f.payload.data() + 8, m_begin);
            WriteTime(f.payload.data() + 16, m_end);
            a.frames.push_back(std::move(f));
            break;
        }
        case PT_EVENT_SEARCH: {
            // A request shorter than 16 bytes gets no frames.
            if (payload.size() < 16) {
                break;
            }
            // The word at offset 4 picks the search: 1 is the segment list, any other value a
            // month search.
            if (wire::ReadU32(payload.data() + 4) == kKindSegments) {
                const std::vector<RecordingSegment> segments = Segments();
                const auto n = static_cast<std::uint32_t>(segments.size());
                a.frames.push_back(SearchHeader(n, kKindSegments, n));
                AnswerFrame block{wire::kRouteStream, PT_EVENT_SEARCH,
                                  std::vector<std::uint8_t>(segments.size() * kRecordSize, 0)};
                for (std::size_t i = 0; i < segments.size(); ++i) {
                    WriteTime(block.payload.data() + i * kRecordSize, segments[i].start);
                    WriteTime(block.payload.data() + i * kRecordSize + 8, segments[i].end);
                }
                a.frames.push_back(std::move(block));
                break;
            }
            // Month at byte 9, year at 10 and 11 low byte first; an invalid month gives no events
            // and a single zero header.
            const int month = payload[9];
            const int year = payload[10] | (payload[11] << 8);
            const std::vector<RecordedEvent> events = MonthEvents(year, month);
            const auto total = static_cast<std::uint32_t>(events.size());
            if (events.empty()) {
                a.frames.push_back(SearchHeader(0, kKindEvents, 0));
                break;
            }
            // Example: 1200 events go as three header-block pairs of 500, 500 and 200 records,
            // each header carrying total 1200.
            for (std::size_t first = 0; first < events.size(); first += kEventChunk) {
                const std::size_t n = std::min(kEventChunk, events.size() - first);
                a.frames.push_back(SearchHeader(static_cast<std::uint32_t>(n), kKindEvents, total));
                AnswerFrame block{wire::kRouteStream, PT_EVENT_SEARCH,
                                  std::vector<std::uint8_t>(n * kRecordSize, 0)};
                for (std::size_t i = 0; i < n; ++i) {
                    std::uint8_t* record = block.payload.data() + i * kRecordSize;
                    WriteTime(record, events[first + i].at);
                    // Channel and type follow the 8-byte time at 14 and 15; the other bytes stay
                    // zero.
                    record[14] = events[first + i].channel;
                    record[15] = events[first + i].type;
                }
                a.frames.push_back(std::move(block));
            }
            break;
        }
        case PT_PLAY_AT: {
            if (payload.size() < 16) {
                break;
            }
            // The start is at offset 4; an invalid date or one outside [m_begin, m_end] gets no
            // frame and leaves playFrom empty.
            const std::optional<std::int64_t> at = ReadTime(payload.data() + 4);
            if (at && Contains(*at)) {
                a.frames.push_back(AnswerFrame{wire::kRouteCommand, PT_PLAY_AT, {}});
                a.playFrom = *at;
            }
            break;
        }
        default:
            break;
    }
    return a;
}

}  // namespace recorder
