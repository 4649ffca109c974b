// qvelnor-bench search: a month of events received, stored, indexed and paged
// by the EventManager, against plain file calls on the same bytes.
//
//   received+stored  the month list handed over in chunks as the recorder
//                    sends it (500 records each), written to the month file
//   indexed          the day index and work file built from it
//   page             one page of 100 events read back (mean over every page)
//   floor            plain fwrite of the same bytes, then fread of them
//   send             the same bytes through a loopback TCP connection, and
//                    at 100 Mbit/s, a recorder's network port at best
//
// It prints `ratio X` = (received+stored + indexed) / floor; the goal is
// X <= 2. Memory: the resident set's peak may not grow with the month, so the
// month is run at a tenth and at the full size, and both peaks shown. Times
// are the best of --passes runs (default 5).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_modes.h"
#include "search/event_manager.h"
#include "search/search_rules.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

long PeakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Records first .. first + n - 1 of `count` events spread evenly over March
// 2009, in time order. Made a chunk at a time, so the bench itself holds no
// month: what grows with the month is the manager's.
void FillRecords(std::uint8_t* out, std::uint32_t first, std::uint32_t n, std::uint32_t count) {
    const std::uint64_t seconds = 31ull * 86400;
    for (std::uint32_t i = first; i < first + n; ++i) {
        const std::uint64_t t = seconds * i / count;
        std::uint8_t* r = out + std::size_t{i - first} * search::kEventRecordSize;
        std::memset(r, 0, search::kEventRecordSize);
        packets::PackedDateTime d;
        d.year = 2009;
        d.month = 3;
        d.day = static_cast<std::uint8_t>(1 + t / 86400);
        d.hour = static_cast<std::uint8_t>(t / 3600 % 24);
        d.minute = static_cast<std::uint8_t>(t / 60 % 60);
        d.second = static_cast<std::uint8_t>(t % 60);
        packets::WritePackedDateTime(r, d);
        r[14] = static_cast<std::uint8_t>(i % 16);
        r[15] = static_cast<std::uint8_t>(i % 3);
    }
}

constexpr std::uint32_t kChunk = 500;

struct Figures {
    double store = 0, index = 0, page = 0, floor = 0;
    std::uint64_t bytesWritten = 0;
    std::uint32_t pages = 0;
    bool ok = false;
};

Figures RunMonth(const std::string& folder, std::uint32_t count) {
    Figures f;
    std::vector<std::uint8_t> chunk(kChunk * search::kEventRecordSize);
    search::EventManager events(folder);
    events.DeleteAllEventFiles();

    // Making the records is not the manager's work: only the calls are timed.
    Clock::duration stored{};
    bool done = false;
    for (std::uint32_t first = 0; first < count; first += kChunk) {
        const std::uint32_t n = std::min(kChunk, count - first);
        FillRecords(chunk.data(), first, n, count);
        const std::size_t bytes = std::size_t{n} * search::kEventRecordSize;
        const auto c0 = Clock::now();
        done = first == 0 ? events.WriteMonthFile(count, n, 2009, 3, chunk.data(), bytes)
                          : events.AppendMonthChunk(n, chunk.data(), bytes);
        stored += Clock::now() - c0;
    }
    const auto t1 = Clock::now();
    search::MonthIndex index{};
    const bool indexed = events.LoadMonthIndex(2009, 3, &index);
    const auto t2 = Clock::now();

    std::vector<std::uint8_t> page(search::kPageBytes);
    std::uint64_t rows = 0;
    for (int day = 1; day <= 31; ++day) {
        for (std::uint32_t p = 1; p <= search::PageCount(index[day - 1].count); ++p) {
            rows += events.ReadDayPage(p, day, page.data());
            ++f.pages;
        }
    }
    const auto t3 = Clock::now();

    namespace fs = std::filesystem;
    for (const char* suffix : {"event", "tmp", "idx"}) {
        f.bytesWritten += fs::file_size(events.MonthPath(2009, 3, suffix));
    }
    events.DeleteAllEventFiles();

    // The floor: the same bytes written in the same chunks, then read.
    const std::string plain = folder + "/plain.bin";
    Clock::duration floor{};
    std::FILE* out = std::fopen(plain.c_str(), "wb");
    for (std::uint32_t first = 0; first < count; first += kChunk) {
        const std::uint32_t n = std::min(kChunk, count - first);
        FillRecords(chunk.data(), first, n, count);
        const auto c0 = Clock::now();
        std::fwrite(chunk.data(), 1, std::size_t{n} * search::kEventRecordSize, out);
        floor += Clock::now() - c0;
    }
    const auto p0 = Clock::now();
    std::fclose(out);
    std::FILE* in = std::fopen(plain.c_str(), "rb");
    std::size_t got = 0;
    while (std::size_t n = std::fread(page.data(), 1, page.size(), in)) {
        got += n;
    }
    std::fclose(in);
    floor += Clock::now() - p0;
    std::remove(plain.c_str());

    f.store = std::chrono::duration<double>(stored).count();
    f.index = Seconds(t1, t2);
    f.page = f.pages != 0 ? Seconds(t2, t3) / f.pages : 0;
    f.floor = std::chrono::duration<double>(floor).count();
    f.ok = done && indexed && rows == count && got == std::size_t{count} * search::kEventRecordSize;
    return f;
}

// Bytes through a loopback TCP connection, written in 16,000-byte blocks.
double LoopbackSeconds(std::size_t bytes) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return 0;
    }
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return 0;
    }
    const int server = ::accept(listener, nullptr, nullptr);
    const auto t0 = Clock::now();
    std::thread sender([&] {
        std::vector<char> block(16000, 'x');
        for (std::size_t sent = 0; sent < bytes;) {
            const ssize_t n =
                ::send(server, block.data(), std::min(block.size(), bytes - sent), MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
    });
    std::vector<char> buffer(65536);
    for (std::size_t received = 0; received < bytes;) {
        const ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
            break;
        }
        received += static_cast<std::size_t>(n);
    }
    const auto t1 = Clock::now();
    sender.join();
    ::close(server);
    ::close(client);
    ::close(listener);
    return Seconds(t0, t1);
}

}  // namespace

namespace bench {

int RunSearch(int argc, char** argv) {
    std::uint32_t events = 100000;
    int passes = 5;
    for (int i = 0; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--events") == 0) {
            events = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
        } else if (std::strcmp(argv[i], "--passes") == 0) {
            passes = std::atoi(argv[i + 1]);
        }
    }
    if (events == 0 || passes < 1) {
        std::fprintf(stderr, "search: --events and --passes must be positive\n");
        return 2;
    }
    char folderTemplate[] = "/tmp/qvelnor-bench-search-XXXXXX";
    const char* folder = ::mkdtemp(folderTemplate);
    if (folder == nullptr) {
        std::fprintf(stderr, "search: no temporary folder\n");
        return 1;
    }
    const Figures small = RunMonth(folder, std::max<std::uint32_t>(events / 10, 1));
    const long smallPeak = PeakRssKb();
    // The best of several passes: the machine's other work only adds time.
    Figures full = RunMonth(folder, events);
    for (int pass = 1; pass < passes; ++pass) {
        const Figures f = RunMonth(folder, events);
        full.ok = full.ok && f.ok;
        full.store = std::min(full.store, f.store);
        full.index = std::min(full.index, f.index);
        full.page = std::min(full.page, f.page);
        full.floor = std::min(full.floor, f.floor);
    }
    const long fullPeak = PeakRssKb();
    std::filesystem::remove_all(folder);
    if (!small.ok || !full.ok) {
        std::fprintf(stderr, "search: the month did not come back whole\n");
        return 1;
    }
    const std::size_t listBytes = std::size_t{events} * search::kEventRecordSize;
    double send = LoopbackSeconds(listBytes);
    for (int pass = 1; pass < passes; ++pass) {
        send = std::min(send, LoopbackSeconds(listBytes));
    }
    std::printf("events %u (%zu bytes), chunks of 500, best of %d passes\n", events, listBytes,
                passes);
    std::printf("received+stored %.2f ms\n", full.store * 1e3);
    std::printf("indexed %.2f ms\n", full.index * 1e3);
    std::printf("page %.1f us (mean of %u pages)\n", full.page * 1e6, full.pages);
    std::printf("bytes written %llu\n", static_cast<unsigned long long>(full.bytesWritten));
    std::printf("floor (plain write + read) %.2f ms\n", full.floor * 1e3);
    std::printf("loopback send %.2f ms; index / send %.2f\n", send * 1e3,
                send > 0 ? full.index / send : 0.0);
    // A recorder sends over its network port, at best 100 Mbit/s.
    const double link = static_cast<double>(listBytes) * 8 / 100e6;
    std::printf("100 Mbit/s send %.1f ms; index / send %.3f\n", link * 1e3, full.index / link);
    std::printf("peak rss %ld KiB after %u events, %ld KiB after %u\n", smallPeak, events / 10,
                fullPeak, events);
    std::printf("ratio %.2f\n", (full.store + full.index) / full.floor);
    return 0;
}

}  // namespace bench
