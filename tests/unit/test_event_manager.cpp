// The month event files: chunked lists, the day index, pages, and the faults
// around them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "search/event_manager.h"
#include "tests/test_support.h"

using search::DayIndexEntry;
using search::EventManager;
using search::kEventRecordSize;
using search::MonthIndex;

namespace {

// Builds one kEventRecordSize record, zero-filled, with the packed date-time written from its
// start, the channel in byte 14 and the type in byte 15. Bytes not written stay zero.
std::vector<std::uint8_t> Event(int year, int month, int day, int hour, int minute,
                                std::uint8_t channel = 0, std::uint8_t type = 2) {
    std::vector<std::uint8_t> r(kEventRecordSize, 0);
    packets::PackedDateTime t;
    t.year = static_cast<std::uint16_t>(year);
    t.month = static_cast<std::uint8_t>(month);
    t.day = static_cast<std::uint8_t>(day);
    t.hour = static_cast<std::uint8_t>(hour);
    t.minute = static_cast<std::uint8_t>(minute);
    packets::WritePackedDateTime(r.data(), t);
    r[14] = channel;
    r[15] = type;
    return r;
}

void Append(std::vector<std::uint8_t>* list, const std::vector<std::uint8_t>& record) {
    list->insert(list->end(), record.begin(), record.end());
}

// `count` events on one day, a minute apart from 00:00, channels cycling.
std::vector<std::uint8_t> DayOfEvents(int year, int month, int day, int count) {
    std::vector<std::uint8_t> list;
    for (int i = 0; i < count; ++i) {
        // Event i falls at hour i/60 and minute i%60 on channel i%16, so event 125 is 02:05 on
        // channel 13. The day stays the same for counts up to 1440.
        Append(&list, Event(year, month, day, i / 60, i % 60, static_cast<std::uint8_t>(i % 16)));
    }
    return list;
}

// Returns a TimeManager whose rules are marked valid and shift times by the given minutes. The
// tests use +60 and -60 to push events across a day boundary.
TimeManager OffsetRules(int minutes) {
    packets::TimeZoneRules p;
    p.validity = 1;
    p.offsetMinutes = minutes;
    TimeManager tm;
    tm.SetRules(p);
    return tm;
}

bool Store(EventManager& m, int year, int month, const std::vector<std::uint8_t>& list) {
    // Announces and delivers the whole list as one chunk, with the total equal to the chunk count,
    // so WriteMonthFile finishes the month file in a single call.
    const auto n = static_cast<std::uint32_t>(list.size() / kEventRecordSize);
    return m.WriteMonthFile(n, n, year, month, list.data(), list.size());
}

class EventManagerTest : public ::testing::Test {
protected:
    // dir is declared before m, so it is initialised first and the manager is built on each test's
    // fresh temporary folder.
    std::string dir = testing_support::MakeTempDir("events") + "/QSearchEvent";
    EventManager m{dir};
};

TEST_F(EventManagerTest, ChunkedListIsOneFileReportedOnce) {
    const std::vector<std::uint8_t> all = DayOfEvents(2009, 3, 5, 300);
    const std::size_t chunk = 100 * kEventRecordSize;
    // 300 events are announced along with the first 100. Every call returns false until the chunk
    // that brings the stored count up to the total.
    EXPECT_FALSE(m.WriteMonthFile(300, 100, 2009, 3, all.data(), chunk));
    EXPECT_FALSE(m.HasMonthFile(2009, 3));  // not before it is complete
    EXPECT_FALSE(m.AppendMonthChunk(100, all.data() + chunk, chunk));
    EXPECT_TRUE(m.AppendMonthChunk(100, all.data() + 2 * chunk, chunk));
    EXPECT_TRUE(m.HasMonthFile(2009, 3));
    // 9600 bytes is 300 records of 32 bytes.
    EXPECT_EQ(std::filesystem::file_size(m.MonthPath(2009, 3, "event")), 9600u);
    EXPECT_FALSE(m.AppendMonthChunk(100, all.data(), chunk));  // nothing more announced
    EXPECT_EQ(std::filesystem::file_size(m.MonthPath(2009, 3, "event")), 9600u);
}

TEST_F(EventManagerTest, BadChunksNeverWritePastTheAnnouncedTotal) {
    const std::vector<std::uint8_t> all = DayOfEvents(2009, 3, 5, 300);
    // A chunk whose length disagrees with its count is skipped.
    EXPECT_FALSE(m.WriteMonthFile(200, 100, 2009, 3, all.data(), 99 * kEventRecordSize));
    // The skipped chunk did not cancel the announced total of 200. This 100-record chunk is
    // accepted, leaving 100 to come.
    EXPECT_FALSE(m.AppendMonthChunk(100, all.data(), 100 * kEventRecordSize));
    // A chunk holding more than is left is refused whole.
    EXPECT_FALSE(m.AppendMonthChunk(150, all.data(), 150 * kEventRecordSize));
    EXPECT_FALSE(m.HasMonthFile(2009, 3));
    EXPECT_TRUE(
        m.AppendMonthChunk(100, all.data() + 100 * kEventRecordSize, 100 * kEventRecordSize));
    // Only the second good chunk completes the file, so it holds 200 records and none of the
    // refused ones.
    EXPECT_EQ(std::filesystem::file_size(m.MonthPath(2009, 3, "event")), 200 * kEventRecordSize);

    // A total whose byte size overflows 32 bits is refused, nothing is stored.
    EXPECT_FALSE(m.WriteMonthFile(0x08000000u, 1, 2009, 4, all.data(), kEventRecordSize));
    // 0x08000000 records of 32 bytes is exactly 2^32 bytes. With that total refused, nothing is
    // announced, so this chunk is refused too.
    EXPECT_FALSE(m.AppendMonthChunk(1, all.data(), kEventRecordSize));
    EXPECT_FALSE(m.HasMonthFile(2009, 4));

    // A list that never completes leaves no month file and no index.
    EXPECT_FALSE(m.WriteMonthFile(300, 100, 2009, 5, all.data(), 100 * kEventRecordSize));
    MonthIndex index{};
    EXPECT_FALSE(m.HasMonthFile(2009, 5));
    EXPECT_FALSE(m.LoadMonthIndex(2009, 5, &index));
}

TEST_F(EventManagerTest, DayOf250IsPaged100_100_50) {
    // Three events on day 4 come first, so day 12's 250 records start 3 records into the file.
    std::vector<std::uint8_t> list = DayOfEvents(2009, 3, 4, 3);
    const std::vector<std::uint8_t> big = DayOfEvents(2009, 3, 12, 250);
    list.insert(list.end(), big.begin(), big.end());
    ASSERT_TRUE(Store(m, 2009, 3, list));
    MonthIndex index{};
    ASSERT_TRUE(m.LoadMonthIndex(2009, 3, &index));
    // The index is zero-based by day: index[3] is day 4 and index[11] is day 12.
    EXPECT_EQ(index[3].count, 3u);
    EXPECT_EQ(index[11].count, 250u);
    EXPECT_EQ(index[11].offset, 3 * kEventRecordSize);
    EXPECT_EQ(index[11].size, 250 * kEventRecordSize);
    EXPECT_EQ(index[0].count, 0u);

    std::vector<std::uint8_t> page(search::kPageBytes);
    struct Case {
        std::uint32_t page;
        int day;
        std::uint32_t rows;
        int firstMinuteOfDay;
    };
    // Pages are numbered from 1 and hold 100 records. Page 2 of day 12 starts at event 100, minute
    // 100 of the day (01:40), and page 3 holds the last 50 from minute 200. Page 0, a page past
    // the end, an empty day and days 0, 32 and -7 all read 0 rows.
    for (const Case& c : {Case{1, 12, 100, 0}, Case{2, 12, 100, 100}, Case{3, 12, 50, 200},
                          Case{4, 12, 0, 0}, Case{0, 12, 0, 0}, Case{1, 4, 3, 0}, Case{1, 5, 0, 0},
                          Case{1, 0, 0, 0}, Case{1, 32, 0, 0}, Case{1, -7, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << " day " << c.day);
        ASSERT_EQ(m.ReadDayPage(c.page, c.day, page.data()), c.rows);
        // A page with no rows leaves nothing to parse, so only the row count is checked.
        if (c.rows != 0) {
            const search::EventRecord first = search::ParseEventRecord(page.data());
            EXPECT_EQ(first.time.day, c.day);
            EXPECT_EQ(first.time.hour * 60 + first.time.minute, c.firstMinuteOfDay);
        }
    }
}

TEST_F(EventManagerTest, TimeZoneMovesAnEventToTheNextDay) {
    // With +60 minutes, 22:00 on the 9th stays on the 9th, and 01:00 on the 10th stays on the
    // 10th. That gives day counts of 1 and 2.
    m.SetTimeRules(OffsetRules(60));
    std::vector<std::uint8_t> list;
    Append(&list, Event(2009, 3, 9, 22, 0));
    Append(&list, Event(2009, 3, 9, 23, 30));  // shown 00:30 on the 10th
    Append(&list, Event(2009, 3, 10, 1, 0));
    ASSERT_TRUE(Store(m, 2009, 3, list));
    MonthIndex index{};
    ASSERT_TRUE(m.LoadMonthIndex(2009, 3, &index));
    EXPECT_EQ(index[8].count, 1u);
    EXPECT_EQ(index[9].count, 2u);
    std::vector<std::uint8_t> page(search::kPageBytes);
    ASSERT_EQ(m.ReadDayPage(1, 10, page.data()), 2u);
    EXPECT_EQ(search::ParseEventRecord(page.data()).time.minute, 30);
}

// Records that the zone moves out of the month are left out of the work file,
// so every later day's page still starts at its own first record.
TEST_F(EventManagerTest, RecordsMovedOutOfTheMonthDoNotShiftLaterPages) {
    // With -60 minutes, the 00:10 and 00:20 events of 1 March fall into February. Day 2 keeps its
    // two events and day 20 its one.
    m.SetTimeRules(OffsetRules(-60));
    std::vector<std::uint8_t> list;
    Append(&list, Event(2009, 3, 1, 0, 10, 1));  // shown on 28 February
    Append(&list, Event(2009, 3, 1, 0, 20, 2));  // likewise
    Append(&list, Event(2009, 3, 2, 10, 0, 3));
    Append(&list, Event(2009, 3, 2, 10, 5, 4));
    Append(&list, Event(2009, 3, 20, 8, 0, 5));
    ASSERT_TRUE(Store(m, 2009, 3, list));
    MonthIndex index{};
    ASSERT_TRUE(m.LoadMonthIndex(2009, 3, &index));
    EXPECT_EQ(index[1].count, 2u);
    EXPECT_EQ(index[19].count, 1u);
    std::vector<std::uint8_t> page(search::kPageBytes);
    ASSERT_EQ(m.ReadDayPage(1, 2, page.data()), 2u);
    EXPECT_EQ(search::ParseEventRecord(page.data()).channel, 3);
    EXPECT_EQ(search::ParseEventRecord(page.data() + kEventRecordSize).channel, 4);
    ASSERT_EQ(m.ReadDayPage(1, 20, page.data()), 1u);
    EXPECT_EQ(search::ParseEventRecord(page.data()).channel, 5);
    // Five records went in and two moved out, so the work file holds 3 records.
    EXPECT_EQ(std::filesystem::file_size(m.MonthPath(2009, 3, "tmp")), 3 * kEventRecordSize);
}

TEST_F(EventManagerTest, ExistingIndexIsReusedWithoutTheEventFile) {
    ASSERT_TRUE(Store(m, 2009, 3, DayOfEvents(2009, 3, 7, 5)));
    MonthIndex first{};
    ASSERT_TRUE(m.LoadMonthIndex(2009, 3, &first));
    // Replace the event file by one that would index differently: a reread
    // would show it.
    std::filesystem::remove(m.MonthPath(2009, 3, "event"));
    ASSERT_TRUE(Store(m, 2009, 3, DayOfEvents(2009, 3, 8, 9)));
    MonthIndex again{};
    ASSERT_TRUE(m.LoadMonthIndex(2009, 3, &again));
    // These counts come from the first list: 5 on day 7 and none on day 8, rather than the 9
    // events now on day 8.
    EXPECT_EQ(again[6].count, 5u);
    EXPECT_EQ(again[7].count, 0u);
    // A null destination is refused even though the month's index exists.
    EXPECT_FALSE(m.LoadMonthIndex(2009, 3, nullptr));
    EXPECT_FALSE(m.LoadMonthIndex(2010, 1, &again));  // no file at all
}

TEST_F(EventManagerTest, IndexFileIs372BytesOfDayEntries) {
    ASSERT_TRUE(Store(m, 2009, 3, DayOfEvents(2009, 3, 2, 4)));
    MonthIndex index{};
    ASSERT_TRUE(m.LoadMonthIndex(2009, 3, &index));
    std::ifstream in(m.MonthPath(2009, 3, "idx"), std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // 372 bytes is 31 day entries of 12 bytes each.
    ASSERT_EQ(bytes.size(), 372u);
    // Bytes 12 to 23 are the second entry, day 2: count 4, offset 0 and size 128 (4 records of 32
    // bytes). Each is a 4-byte value stored low byte first.
    const std::vector<std::uint8_t> day2(bytes.begin() + 12, bytes.begin() + 24);
    EXPECT_EQ(day2, (std::vector<std::uint8_t>{4, 0, 0, 0, 0, 0, 0, 0, 128, 0, 0, 0}));
}

TEST_F(EventManagerTest, DeleteAllRemovesOnlyOurFiles) {
    ASSERT_TRUE(Store(m, 2009, 3, DayOfEvents(2009, 3, 2, 4)));
    MonthIndex index{};
    ASSERT_TRUE(m.LoadMonthIndex(2009, 3, &index));
    // The month 6 list announces 9 records and delivers 1, so it stays unfinished.
    // DeleteAllEventFiles must clear what both months left, yet keep the foreign notes.txt.
    EXPECT_FALSE(m.WriteMonthFile(9, 1, 2009, 6, DayOfEvents(2009, 6, 1, 1).data(), 32));
    std::ofstream(dir + "/notes.txt") << "keep";
    m.DeleteAllEventFiles();
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        left.push_back(e.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"notes.txt"});
}

// DefaultEventFolder follows the cache-folder variable when it is set, and otherwise falls back
// under XDG_CACHE_HOME. setenv's third argument of 1 overwrites any value already present.
TEST(EventFolder, CreatedOwnerOnlyUnderTheCacheFolder) {
    const std::string root = testing_support::MakeTempDir("cache");
    setenv("QVELNOR_CACHE_DIR", root.c_str(), 1);
    EXPECT_EQ(search::DefaultEventFolder(), root + "/QSearchEvent");
    unsetenv("QVELNOR_CACHE_DIR");
    EXPECT_EQ(search::DefaultEventFolder(),
              std::string(std::getenv("XDG_CACHE_HOME")) + "/QVelnor/QSearchEvent");
    // Constructing the manager creates the missing deep parent as well as the folder itself.
    // Masking st_mode with 0777 drops the file-type bits, so only the permission bits are compared
    // with 0700.
    EventManager m(root + "/deep/QSearchEvent");
    struct stat st {};
    ASSERT_EQ(::stat((root + "/deep/QSearchEvent").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
