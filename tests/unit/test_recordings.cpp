// The simulated recorder's recordings: the event log, the segments and the
// answers to the search packets.

#include <gtest/gtest.h>

#include "outside/qremotesocket/wire_format.h"
#include "recorder/recordings.h"

using recorder::AnswerFrame;
using recorder::EpochOf;
using recorder::RecordedEvent;
using recorder::Recordings;

namespace {

// Dereferences EpochOf's optional unchecked, so it is only called with real dates.
std::int64_t At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return *EpochOf(y, mo, d, h, mi, s);
}

// A month search puts the month in byte 9 and the year as a 16-bit word at byte 10; byte 4 stays
// zero, while a 1 there asks for the segment list instead.
std::vector<std::uint8_t> MonthSearch(int year, int month) {
    std::vector<std::uint8_t> p(16, 0);
    p[9] = static_cast<std::uint8_t>(month);
    wire::WriteU16(p.data() + 10, static_cast<std::uint16_t>(year));
    return p;
}

// The day, the month and a 16-bit year start at byte 4, then second, minute and hour go in bytes 9
// to 11; bytes 12 and 13 are 2 in every request here.
std::vector<std::uint8_t> PlayAt(int y, int mo, int d, int h, int mi, int s) {
    std::vector<std::uint8_t> p(16, 0);
    p[4] = static_cast<std::uint8_t>(d);
    p[5] = static_cast<std::uint8_t>(mo);
    wire::WriteU16(p.data() + 6, static_cast<std::uint16_t>(y));
    p[9] = static_cast<std::uint8_t>(s);
    p[10] = static_cast<std::uint8_t>(mi);
    p[11] = static_cast<std::uint8_t>(h);
    p[12] = 2;
    p[13] = 2;
    return p;
}

// The shared range runs from 2009-02-20 to 2009-03-22 at 13:14:15. The last argument seeds the
// log, since changing 7 to 8 must draw another one.
const Recordings kRange(At(2009, 2, 20, 13, 14, 15), At(2009, 3, 22, 13, 14, 15), 16, 7);

TEST(Recordings, EventLogIsDeterministicOrderedAndInsideTheRange) {
    const std::vector<RecordedEvent> march = kRange.MonthEvents(2009, 3);
    EXPECT_GT(march.size(), 1000u);
    const Recordings same(kRange.Begin(), kRange.End(), 16, 7);
    const std::vector<RecordedEvent> again = same.MonthEvents(2009, 3);
    ASSERT_EQ(again.size(), march.size());
    const std::vector<RecordedEvent> other =
        Recordings(kRange.Begin(), kRange.End(), 16, 8).MonthEvents(2009, 3);
    // The logs count as different if either their length or their first time differs.
    EXPECT_FALSE(other.size() == march.size() && other.front().at == march.front().at)
        << "another seed draws another log";
    int types[3] = {};
    for (std::size_t i = 0; i < march.size(); ++i) {
        EXPECT_EQ(march[i].at, again[i].at);
        // March's events must fall between March 1 at midnight and the range end on March 22.
        EXPECT_GE(march[i].at, At(2009, 3, 1));
        EXPECT_LE(march[i].at, kRange.End());
        EXPECT_LT(march[i].channel, 16);
        ASSERT_LT(march[i].type, 3);
        ++types[march[i].type];
        if (i > 0) {
            EXPECT_LE(march[i - 1].at, march[i].at);
        }
    }
    // A nonzero product means each of the three types occurs at least once.
    EXPECT_GT(types[0] * types[1] * types[2], 0);
    // January lies wholly before the range, so it has no events; February's events start no
    // earlier than Begin, not at February 1.
    EXPECT_TRUE(kRange.MonthEvents(2009, 1).empty());
    const std::vector<RecordedEvent> feb = kRange.MonthEvents(2009, 2);
    ASSERT_FALSE(feb.empty());
    EXPECT_GE(feb.front().at, kRange.Begin());
}

TEST(Recordings, MonthSearchArrivesInChunksWithTheTotal) {
    const std::vector<RecordedEvent> march = kRange.MonthEvents(2009, 3);
    const recorder::RecordingAnswer a =
        kRange.Answer(recorder::PT_EVENT_SEARCH, MonthSearch(2009, 3));
    // Frames come in pairs. First is a 12-byte header on the command route: this chunk's count (at
    // most kEventChunk), a zero, and the month's total. Then comes a stream block of 32 bytes per
    // event.
    ASSERT_GE(a.frames.size(), 4u);  // several chunks
    std::vector<std::uint8_t> all;
    for (std::size_t i = 0; i < a.frames.size(); i += 2) {
        const AnswerFrame& h = a.frames[i];
        const AnswerFrame& block = a.frames[i + 1];
        ASSERT_EQ(h.route, wire::kRouteCommand);
        ASSERT_EQ(h.payload.size(), 12u);
        const std::uint32_t count = wire::ReadU32(h.payload.data());
        EXPECT_LE(count, Recordings::kEventChunk);
        EXPECT_EQ(wire::ReadU32(h.payload.data() + 4), 0u);
        EXPECT_EQ(wire::ReadU32(h.payload.data() + 8), march.size());
        ASSERT_EQ(block.route, wire::kRouteStream);
        EXPECT_EQ(block.type, recorder::PT_EVENT_SEARCH);
        ASSERT_EQ(block.payload.size(), count * 32);
        all.insert(all.end(), block.payload.begin(), block.payload.end());
    }
    ASSERT_EQ(all.size(), march.size() * 32);
    // Every 97th record is sampled: day, month, and a little-endian year in bytes 0 to 3, then
    // second, minute and hour in bytes 5 to 7, the channel in byte 14 and the type in byte 15.
    for (std::size_t i = 0; i < march.size(); i += 97) {
        const std::uint8_t* r = all.data() + i * 32;
        const recorder::DateTime t = recorder::DateTimeFromEpoch(march[i].at);
        EXPECT_EQ(r[0], t.day);
        EXPECT_EQ(r[1], t.month);
        EXPECT_EQ(r[2] | (r[3] << 8), t.year);
        EXPECT_EQ(r[7], t.hour);
        EXPECT_EQ(r[6], t.minute);
        EXPECT_EQ(r[5], t.second);
        EXPECT_EQ(r[14], march[i].channel);
        EXPECT_EQ(r[15], march[i].type);
    }

    // A month without events answers with a single all-zero header and no block.
    const recorder::RecordingAnswer none =
        kRange.Answer(recorder::PT_EVENT_SEARCH, MonthSearch(2008, 5));
    ASSERT_EQ(none.frames.size(), 1u);
    EXPECT_EQ(none.frames[0].payload, std::vector<std::uint8_t>(12, 0));
}

TEST(Recordings, RangeAndSegmentsCoverTheRecordings) {
    const recorder::RecordingAnswer range = kRange.Answer(recorder::PT_RECORD_RANGE, {});
    ASSERT_EQ(range.frames.size(), 1u);
    const std::vector<std::uint8_t>& p = range.frames[0].payload;
    ASSERT_EQ(p.size(), 32u);
    // Begin and end take eight bytes each, from bytes 8 and 16: day, month, year 2009 as D9 07, a
    // zero, then second, minute and hour, in the same order as event records.
    EXPECT_EQ(std::vector<std::uint8_t>(p.begin() + 8, p.begin() + 16),
              (std::vector<std::uint8_t>{20, 2, 0xD9, 0x07, 0, 15, 14, 13}));
    EXPECT_EQ(std::vector<std::uint8_t>(p.begin() + 16, p.begin() + 24),
              (std::vector<std::uint8_t>{22, 3, 0xD9, 0x07, 0, 15, 14, 13}));

    // Segments run from Begin to End, each non-empty and in order; the checks allow gaps but no
    // overlap.
    const auto segments = kRange.Segments();
    ASSERT_GT(segments.size(), 30u);
    EXPECT_EQ(segments.front().start, kRange.Begin());
    EXPECT_EQ(segments.back().end, kRange.End());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        EXPECT_LT(segments[i].start, segments[i].end);
        if (i > 0) {
            EXPECT_LE(segments[i - 1].end, segments[i].start);
        }
    }
    std::vector<std::uint8_t> request(16, 0);
    // With byte 4 set to 1 the answer is one header pair instead of chunks: the segment count and
    // 1, then 32 bytes per segment.
    request[4] = 1;
    const recorder::RecordingAnswer list = kRange.Answer(recorder::PT_EVENT_SEARCH, request);
    ASSERT_EQ(list.frames.size(), 2u);
    EXPECT_EQ(wire::ReadU32(list.frames[0].payload.data()), segments.size());
    EXPECT_EQ(wire::ReadU32(list.frames[0].payload.data() + 4), 1u);
    EXPECT_EQ(list.frames[1].payload.size(), segments.size() * 32);
}

TEST(Recordings, PlayAtOnlyInsideTheRange) {
    struct Case {
        std::vector<std::uint8_t> request;
        std::optional<std::int64_t> playFrom;
    };
    // Both range ends are playable. One second beyond either end is refused, as are February 30
    // and an 8-byte request. A refusal gives no playFrom and no frame; an acceptance gives one
    // frame.
    const Case cases[] = {
        {PlayAt(2009, 3, 1, 10, 20, 30), At(2009, 3, 1, 10, 20, 30)},
        {PlayAt(2009, 2, 20, 13, 14, 15), kRange.Begin()},
        {PlayAt(2009, 3, 22, 13, 14, 15), kRange.End()},
        {PlayAt(2009, 2, 20, 13, 14, 14), std::nullopt},
        {PlayAt(2009, 3, 22, 13, 14, 16), std::nullopt},
        {PlayAt(2009, 2, 30, 10, 0, 0), std::nullopt},  // no such day
        {std::vector<std::uint8_t>(8, 0), std::nullopt},
    };
    for (const Case& c : cases) {
        const recorder::RecordingAnswer a = kRange.Answer(recorder::PT_PLAY_AT, c.request);
        EXPECT_EQ(a.playFrom, c.playFrom);
        EXPECT_EQ(a.frames.size(), c.playFrom ? 1u : 0u);
    }
}

// Converting each moment to calendar fields and back must give the same moment, the 2000 leap day
// included.
TEST(Recordings, EpochOfIsTheInverseOfTheClockBreakdown) {
    for (std::int64_t t : {std::int64_t{0}, At(2000, 2, 29, 23, 59, 59), At(2009, 12, 31, 12),
                           std::int64_t{4102444799}}) {
        const recorder::DateTime d = recorder::DateTimeFromEpoch(t);
        EXPECT_EQ(EpochOf(d.year, d.month, d.day, d.hour, d.minute, d.second), t);
    }
    // Month 13 and April 31 give an empty optional rather than rolling over.
    EXPECT_FALSE(EpochOf(2009, 13, 1, 0, 0, 0));
    EXPECT_FALSE(EpochOf(2009, 4, 31, 0, 0, 0));
}

}  // namespace
