/*
 * Keeps the client's on-disk cache of a recorder's event lists, one set of files per month in one
 * folder. A month's list arrives in chunks: WriteMonthFile opens a ".part" file, AppendMonthChunk
 * adds to it, and the chunk that completes the promised record count renames it to the ".event"
 * name. BuildMonthIndex keeps only the records whose shown date falls in that month, writes them
 * to a ".tmp" file and stores a per-day table of count, offset and size in an ".idx" file.
 * LoadMonthIndex reads or builds that table and remembers the month for ReadDayPage, which reads a
 * day's records page by page from the ".tmp" file. Most operations close the single m_file first,
 * so starting another one ends an unfinished receive.
 */
#include "search/event_manager.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "protocol/byte_order.h"
#include "search/search_time.h"

namespace search {

namespace {

// Names are the prefix, the year in four digits, "_", the month in two, then "." and a suffix;
// DeleteAllEventFiles removes every entry starting with this prefix.
constexpr const char* kFilePrefix = "QEvent";
constexpr const char* kPartSuffix = ".part";
// Largest list whose byte size (wParam of the done message) fits in 32 bits.
constexpr std::uint32_t kMaxRecords = 0xFFFFFFFFu / kEventRecordSize;

// Only an absolute path counts; an unset or relative value gives empty, so the caller tries the
// next choice.
std::string EnvOr(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v == '/' ? std::string(v) : std::string();
}

// mkdir -p, owner-only for what it creates.
void MakeFolders(const std::string& path) {
    // Starting at 1 skips the leading '/': "/a/b" makes "/a", then "/a/b". Failures, such as a
    // folder that already exists, are ignored.
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            ::mkdir(path.substr(0, i).c_str(), 0700);
        }
    }
}

// The shown date of each record in turn. The list is in time order, so
// records come an hour of recorder time after another: an hour whose first
// and last second are shown on the same day without a daylight change in
// between (shown time is then the recorder's plus a constant) is converted
// once; only the hours around a change of day or of daylight go record by
// record.
class ShownDays {
public:
    explicit ShownDays(const TimeManager& rules) : m_rules(rules) {}

    // Key packs year, month, day and hour; the all-ones start value matches no real hour, so the
    // first record always computes.
    CalendarTime Of(const packets::PackedDateTime& t) {
        const std::uint64_t hour = std::uint64_t{t.year} << 24 | std::uint64_t{t.month} << 16 |
                                   std::uint64_t{t.day} << 8 | t.hour;
        if (hour != m_hour) {
            m_hour = hour;
            const TimeManager::Shown first =
                m_rules.ToShown(CalendarTime{t.year, t.month, t.day, t.hour, 0, 0});
            const TimeManager::Shown last =
                m_rules.ToShown(CalendarTime{t.year, t.month, t.day, t.hour, 59, 59});
            // When true, every record of the hour gets m_day, the shown time of the hour's first
            // second rather than its own; BuildMonthIndex uses only valid, year, month and day.
            m_wholeHour = first.time.valid && last.time.valid && first.daylight == last.daylight &&
                          first.time.year == last.time.year &&
                          first.time.month == last.time.month && first.time.day == last.time.day;
            m_day = first.time;
        }
        return m_wholeHour ? m_day : m_rules.ToShown(ToCalendar(t)).time;
    }

private:
    const TimeManager& m_rules;
    std::uint64_t m_hour = ~std::uint64_t{0};
    bool m_wholeHour = false;
    CalendarTime m_day;
};

}  // namespace

// Time comes from the packed date at the start of the record, channel from byte 14, type from byte
// 15.
EventRecord ParseEventRecord(const std::uint8_t* record) {
    EventRecord r;
    r.time = packets::ReadPackedDateTime(record);
    r.channel = record[14];
    r.type = record[15];
    return r;
}

// Each day takes kDayIndexEntrySize bytes, with count, offset and size as little-endian 32-bit
// values at 0, 4 and 8; ReadMonthIndex reads the same layout back.
void WriteMonthIndex(const MonthIndex& index, std::uint8_t* out) {
    for (const DayIndexEntry& e : index) {
        WriteU32LE(out, e.count);
        WriteU32LE(out + 4, e.offset);
        WriteU32LE(out + 8, e.size);
        out += kDayIndexEntrySize;
    }
}

MonthIndex ReadMonthIndex(const std::uint8_t* in) {
    MonthIndex index{};
    for (DayIndexEntry& e : index) {
        e.count = ReadU32LE(in);
        e.offset = ReadU32LE(in + 4);
        e.size = ReadU32LE(in + 8);
        in += kDayIndexEntrySize;
    }
    return index;
}

// QVELNOR_CACHE_DIR is used as given; otherwise XDG_CACHE_HOME/QVelnor, then HOME/.cache/QVelnor,
// then a /tmp folder named after the user id, each with /QSearchEvent added.
std::string DefaultEventFolder() {
    std::string base = EnvOr("QVELNOR_CACHE_DIR");
    if (base.empty()) {
        if (std::string xdg = EnvOr("XDG_CACHE_HOME"); !xdg.empty()) {
            base = xdg + "/QVelnor";
        } else if (std::string home = EnvOr("HOME"); !home.empty()) {
            base = home + "/.cache/QVelnor";
        } else {
            base = "/tmp/QVelnor-" + std::to_string(::getuid());
        }
    }
    return base + "/QSearchEvent";
}

// Buffers are sized once here and reused by every build and page read.
EventManager::EventManager(std::string folder)
    : m_readBuffer(kPageBytes),
      m_inBuffer(kFileBufferSize),
      m_outBuffer(kFileBufferSize),
      m_folder(std::move(folder)) {
    MakeFolders(m_folder);
}

EventManager::~EventManager() {
    CloseFile();
}

void EventManager::CloseFile() {
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

std::string EventManager::MonthPath(int year, int month, const char* suffix) const {
    char name[64];
    std::snprintf(name, sizeof name, "/%s%04d_%02d.%s", kFilePrefix, year, month, suffix);
    return m_folder + name;
}

bool EventManager::WriteChunk(std::uint32_t chunkCount, const std::uint8_t* data,
                              std::size_t length) {
    // Refuses when no receive is open, the length is not exactly chunkCount records, the chunk
    // would pass the promised total, or data is null with bytes to write.
    if (m_file == nullptr || length / kEventRecordSize != chunkCount ||
        length % kEventRecordSize != 0 || chunkCount > m_expectedRecords - m_writtenRecords ||
        (length != 0 && data == nullptr)) {
        return false;
    }
    if (std::fwrite(data, 1, length, m_file) != length) {
        // Closing ends the receive: every further chunk is refused until WriteMonthFile starts
        // again.
        CloseFile();  // a disk that refuses leaves the list incomplete
        return false;
    }
    m_writtenRecords += chunkCount;
    if (m_writtenRecords < m_expectedRecords) {
        // False here means more records are still expected, not a failure; only the completing
        // chunk can return true.
        return false;
    }
    // Flushes the data; the rename happens only when the flush succeeds, otherwise the ".part"
    // file stays behind.
    const bool flushed = std::fclose(m_file) == 0;
    m_file = nullptr;
    const std::string part = m_receivingPath + kPartSuffix;
    return flushed && std::rename(part.c_str(), m_receivingPath.c_str()) == 0;
}

bool EventManager::WriteMonthFile(std::uint32_t total, std::uint32_t chunkCount, int year,
                                  int month, const std::uint8_t* data, std::size_t length) {
    CloseFile();
    // A total of 0 means the first chunk is the whole list. With a total of 250, chunks of 100,
    // 100 and 50 return false, false, true.
    m_expectedRecords = total != 0 ? total : chunkCount;
    m_writtenRecords = 0;
    m_receivingPath = MonthPath(year, month, "event");
    // The cap keeps the list's byte size within 32 bits; no file is opened and later chunks are
    // refused.
    if (m_expectedRecords > kMaxRecords) {
        m_expectedRecords = 0;
        return false;
    }
    // When fopen fails m_file stays null, and WriteChunk refuses the chunk.
    m_file = std::fopen((m_receivingPath + kPartSuffix).c_str(), "wb");
    return WriteChunk(chunkCount, data, length);
}

bool EventManager::AppendMonthChunk(std::uint32_t chunkCount, const std::uint8_t* data,
                                    std::size_t length) {
    return WriteChunk(chunkCount, data, length);
}

// Offsets in the table count bytes of the ".tmp" file, which holds only this month's records, not
// bytes of ".event".
bool EventManager::BuildMonthIndex(int year, int month) {
    CloseFile();
    std::FILE* in = std::fopen(MonthPath(year, month, "event").c_str(), "rb");
    if (in == nullptr) {
        return false;
    }
    std::FILE* work = std::fopen(MonthPath(year, month, "tmp").c_str(), "wb");
    if (work == nullptr) {
        std::fclose(in);
        return false;
    }
    // Larger stdio buffers of our own: far fewer system calls per month.
    std::setvbuf(in, m_inBuffer.data(), _IOFBF, m_inBuffer.size());
    std::setvbuf(work, m_outBuffer.data(), _IOFBF, m_outBuffer.size());
    MonthIndex table{};
    ShownDays days(m_time);
    std::uint32_t offset = 0;
    bool ok = true;
    std::size_t got = 0;
    // Blocks of kPageBytes are read until a short read, at end of file or on an error.
    do {
        got = std::fread(m_readBuffer.data(), 1, kPageBytes, in);
        std::size_t kept = 0;  // counted records move to the front of the block
        for (std::size_t at = 0; at + kEventRecordSize <= got; at += kEventRecordSize) {
            const std::uint8_t* record = m_readBuffer.data() + at;
            const CalendarTime shown = days.Of(packets::ReadPackedDateTime(record));
            // Near the start or end of a month the shown date can differ from the recorder's date,
            // so ".event" may hold records shown in the month next to it.
            if (!shown.valid || shown.year != year || shown.month != month) {
                continue;  // a neighbouring month's record: neither counted nor kept
            }
            DayIndexEntry& e = table[static_cast<std::size_t>(shown.day - 1)];
            // Offset is taken at the day's first record; later records of that day only add to
            // count and size.
            if (e.count == 0) {
                e.offset = offset;
            }
            // The list is in time order, so a day's records follow each other.
            ++e.count;
            e.size += kEventRecordSize;
            offset += kEventRecordSize;
            // Kept records are packed at the front of the buffer so that one fwrite per block
            // writes them all.
            if (kept != at) {
                std::memmove(m_readBuffer.data() + kept, record, kEventRecordSize);
            }
            kept += kEventRecordSize;
        }
        ok = ok && std::fwrite(m_readBuffer.data(), 1, kept, work) == kept;
    } while (got == kPageBytes);
    std::fclose(in);
    // This close flushes the buffered output, so its result counts as much as the writes.
    ok = std::fclose(work) == 0 && ok;
    if (!ok) {
        return false;
    }
    std::uint8_t bytes[kMonthIndexSize];
    WriteMonthIndex(table, bytes);
    std::FILE* idx = std::fopen(MonthPath(year, month, "idx").c_str(), "wb");
    if (idx == nullptr) {
        return false;
    }
    ok = std::fwrite(bytes, 1, sizeof bytes, idx) == sizeof bytes;
    ok = std::fclose(idx) == 0 && ok;
    // The table is stored even when writing the index fails; the ".tmp" file it points into is
    // complete by then.
    m_dayTable = table;
    return ok;
}

bool EventManager::LoadMonthIndex(int year, int month, MonthIndex* out) {
    if (out == nullptr) {
        return false;
    }
    CloseFile();
    bool loaded = false;
    // A stored index is used only when read in full; otherwise the month is built again from
    // ".event".
    if (std::FILE* idx = std::fopen(MonthPath(year, month, "idx").c_str(), "rb")) {
        std::uint8_t bytes[kMonthIndexSize];
        loaded = std::fread(bytes, 1, sizeof bytes, idx) == sizeof bytes;
        std::fclose(idx);
        if (loaded) {
            m_dayTable = ReadMonthIndex(bytes);
        }
    }
    if (!loaded && !BuildMonthIndex(year, month)) {
        return false;
    }
    // Remembered only on success; ReadDayPage reads from this month's ".tmp" file.
    m_currentYear = year;
    m_currentMonth = month;
    *out = m_dayTable;
    return true;
}

std::uint32_t EventManager::ReadDayPage(std::uint32_t page, int day, std::uint8_t* out) {
    // Pages count from 1. For a day of kPageBytes plus five records, page 1 returns a full page,
    // page 2 five records, page 3 none.
    if (page == 0 || day < 1 || day > kDaysInIndex || out == nullptr) {
        return 0;
    }
    const DayIndexEntry& e = m_dayTable[static_cast<std::size_t>(day - 1)];
    // Computed in 64 bits so a large page number cannot wrap around into the day's range.
    const std::uint64_t start = e.offset + std::uint64_t{page - 1} * kPageBytes;
    const std::uint64_t end = std::uint64_t{e.offset} + e.size;
    if (start >= end) {
        return 0;
    }
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(end - start, kPageBytes));
    CloseFile();
    m_file = std::fopen(MonthPath(m_currentYear, m_currentMonth, "tmp").c_str(), "rb");
    if (m_file == nullptr) {
        return 0;
    }
    // fseeko with off_t reaches offsets that a long could not hold.
    const bool ok = ::fseeko(m_file, static_cast<off_t>(start), SEEK_SET) == 0 &&
                    std::fread(out, 1, length, m_file) == length;
    CloseFile();
    return ok ? static_cast<std::uint32_t>(length / kEventRecordSize) : 0;
}

// Only the completed ".event" file counts; an unfinished ".part" file does not.
bool EventManager::HasMonthFile(int year, int month) const {
    std::FILE* f = std::fopen(MonthPath(year, month, "event").c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    std::fclose(f);
    return true;
}

void EventManager::DeleteAllEventFiles() {
    CloseFile();
    DIR* dir = ::opendir(m_folder.c_str());
    if (dir == nullptr) {
        return;
    }
    const std::size_t prefixLength = std::strlen(kFilePrefix);
    while (const dirent* entry = ::readdir(dir)) {
        // Every entry with the prefix goes, ".part", ".tmp" and ".idx" included; unlink failures
        // are ignored and the table in memory is kept.
        if (std::strncmp(entry->d_name, kFilePrefix, prefixLength) == 0) {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

}  // namespace search
