#pragma once
// EventManager: the month event lists of one search dialog, cached on disk.
//
// The recorder answers a month search with its event list (32-byte records,
// recorder time, in time order), in chunks. The list is stored as the month
// event file; from it an index of the month by shown day (the time the user
// sees, after the recorder's time rules) is built, together with a work file
// holding exactly the records the index counts, so a day's events are one
// contiguous run of it and are read back 100 at a time.
//
// Files, all in one folder: QEvent<yyyy>_<mm>.event (the list as received),
// .idx (31 DayIndexEntry, 372 bytes), .tmp (the work file). A list still
// arriving is written to .event.part and renamed only when complete, so a
// list that never completes is never taken for a month file. The folder is
// QSearchEvent under the client's cache folder ($QVELNOR_CACHE_DIR, else
// $XDG_CACHE_HOME/QVelnor, else ~/.cache/QVelnor), created owner-only.
//
// Window thread only. One data file is open at a time; every operation that
// opens one closes any still open first.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "media/time_manager.h"
#include "protocol/packets.h"

namespace search {

constexpr std::size_t kEventRecordSize = 32;
constexpr std::size_t kEventsPerPage = 100;
constexpr std::size_t kPageBytes = kEventsPerPage * kEventRecordSize;  // 3,200
constexpr int kDaysInIndex = 31;
constexpr std::size_t kDayIndexEntrySize = 12;
constexpr std::size_t kMonthIndexSize = kDaysInIndex * kDayIndexEntrySize;  // 372

// Event type byte of a record; other values have no name.
enum class EventType : std::uint8_t { Loss = 0, Alarm = 1, Motion = 2 };

// One record of the recorder's event list, parsed once.
struct EventRecord {
    packets::PackedDateTime time;  // offset 0, recorder time
    std::uint8_t channel = 0;      // offset 14, 0-based
    std::uint8_t type = 0;         // offset 15, an EventType value or another byte
};
EventRecord ParseEventRecord(const std::uint8_t* record);

// Where one day's events lie in the work file. Days without events are zeros.
struct DayIndexEntry {
    std::uint32_t count = 0;
    std::uint32_t offset = 0;  // bytes
    std::uint32_t size = 0;    // count * 32
};
using MonthIndex = std::array<DayIndexEntry, kDaysInIndex>;  // days 1 .. 31

// The 372-byte file form of an index and back (little-endian u32 triples).
void WriteMonthIndex(const MonthIndex& index, std::uint8_t* out);
MonthIndex ReadMonthIndex(const std::uint8_t* in);

// The client's cache folder for search files, not created.
std::string DefaultEventFolder();

class EventManager {
public:
    // Creates `folder` (owner-only) when missing.
    explicit EventManager(std::string folder = DefaultEventFolder());
    ~EventManager();
    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;

    // The recorder's time rules, the same as the view's.
    void SetTimeRules(const TimeManager& rules) { m_time = rules; }

    // The first chunk of a month list: `total` records announced (0: the
    // chunk is all), `chunkCount` in this chunk. True when the list is
    // complete with it. A chunk whose length is not chunkCount records, or
    // that holds more than announced, is refused; so is a total whose byte
    // size does not fit in 32 bits.
    bool WriteMonthFile(std::uint32_t total, std::uint32_t chunkCount, int year, int month,
                        const std::uint8_t* data, std::size_t length);
    // A following chunk; true when it completes the list. Chunks of the wrong
    // size, or beyond what is left of the announced total, are skipped.
    bool AppendMonthChunk(std::uint32_t chunkCount, const std::uint8_t* data, std::size_t length);
    // Records announced for the list being (or last) received.
    std::uint32_t ExpectedRecords() const { return m_expectedRecords; }

    // The month's index into *out, built from the event file when its index
    // file is missing; makes the month current for ReadDayPage.
    bool LoadMonthIndex(int year, int month, MonthIndex* out);
    bool BuildMonthIndex(int year, int month);
    // Up to 100 events of `day` (1 .. 31) of the current month, page 1 first,
    // into out (kPageBytes); how many, 0 when none or on any failure.
    std::uint32_t ReadDayPage(std::uint32_t page, int day, std::uint8_t* out);
    bool HasMonthFile(int year, int month) const;
    // Deletes every file of ours (name starting "QEvent") in the folder.
    void DeleteAllEventFiles();

    const std::string& Folder() const { return m_folder; }
    std::string MonthPath(int year, int month, const char* suffix) const;

private:
    void CloseFile();
    bool WriteChunk(std::uint32_t chunkCount, const std::uint8_t* data, std::size_t length);

    TimeManager m_time;
    std::FILE* m_file = nullptr;
    static constexpr std::size_t kFileBufferSize = 64 * 1024;
    std::vector<std::uint8_t> m_readBuffer;     // one block of the event file
    std::vector<char> m_inBuffer, m_outBuffer;  // stdio buffers of the index build
    std::string m_folder;
    int m_currentYear = 0;
    int m_currentMonth = 0;
    MonthIndex m_dayTable{};
    // The list being received.
    std::uint32_t m_expectedRecords = 0;
    std::uint32_t m_writtenRecords = 0;
    std::string m_receivingPath;  // final name; written as this + ".part"
};

}  // namespace search
