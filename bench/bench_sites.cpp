// qvelnor-bench sites: how long the launcher's site list takes to read a site
// file of N sites (LoadSiteList, as the site list dialog does before it opens).
//
// The file is written by SaveSiteList into a temporary folder, every field
// filled, then read --runs times (default 5); the median is the figure.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_modes.h"
#include "bench/percentile.h"
#include "launcher/site_registry.h"
#include "platform/textconv.h"

namespace bench {
namespace {

// Measures how long LoadSiteList takes to read a site file of N sites. MakeSites builds N records
// with every field filled. RunSites parses its options, has SaveSiteList write those records into
// a fresh mkdtemp folder, then calls LoadSiteList --runs times, timing each call with
// steady_clock. The folder is deleted before any result is printed. The run fails unless every
// load returns all N sites; otherwise it prints the file's size, the min and max, and the median
// as "load_ms".
std::vector<SiteRecord> MakeSites(int count) {
    std::vector<SiteRecord> sites(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        SiteRecord& s = sites[static_cast<std::size_t>(i)];
        const std::string n = std::to_string(i + 1);
        SetFieldText(s.address, FromUtf8("10." + std::to_string(i / 250) + "." +
                                         std::to_string(i % 250) + ".1"));
        SetFieldText(s.location, FromUtf8("Branch office " + n));
        SetFieldText(s.userId, u"admin");
        SetFieldText(s.password, FromUtf8("pass" + n));
        SetFieldText(s.ddnsMember, FromUtf8("member" + n));
        SetFieldText(s.ddnsName, FromUtf8("recorder" + n));
        // Ports cycle through 50000 to 50099, and the type alternates 0, 1, 0, ...
        s.port = 50000 + i % 100;
        s.type = static_cast<std::uint8_t>(i % 2);
    }
    return sites;
}

}  // namespace

int RunSites(int argc, char** argv) {
    int count = 1000;
    int runs = 5;
    // Options are read as name/value pairs from argv[0], since main passes only what follows the
    // mode. A trailing name with no value is ignored because i + 1 < argc fails.
    for (int i = 0; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--sites") == 0) {
            // atoi gives 0 for a value that is not a number, so the check at 59 refuses it.
            count = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--runs") == 0) {
            runs = std::atoi(argv[i + 1]);
        } else {
            std::fprintf(stderr, "sites: unknown option '%s'\n", argv[i]);
            return 2;
        }
    }
    if (count < 1 || runs < 1) {
        std::fprintf(stderr, "sites: --sites and --runs must be at least 1\n");
        return 2;
    }
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array and
    // not a string literal.
    char folderTemplate[] = "/tmp/qvelnor-bench-sites-XXXXXX";
    const char* folder = ::mkdtemp(folderTemplate);
    if (folder == nullptr) {
        std::fprintf(stderr, "sites: no temporary folder\n");
        return 1;
    }
    std::string error;
    if (!SaveSiteList(folder, MakeSites(count), &error)) {
        std::fprintf(stderr, "sites: %s\n", error.c_str());
        std::filesystem::remove_all(folder);
        return 1;
    }
    // Read once after saving, only for the report line.
    const auto bytes = std::filesystem::file_size(SiteFilePath(folder));

    std::vector<double> ms;
    bool whole = true;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<SiteRecord> sites = LoadSiteList(folder);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        // Any single short load marks the whole benchmark failed, but the remaining runs still
        // happen.
        whole = whole && sites.size() == static_cast<std::size_t>(count);
    }
    // The folder is removed before the check so that both the failing and the passing exits leave
    // nothing behind.
    std::filesystem::remove_all(folder);
    if (!whole) {
        std::fprintf(stderr, "sites: the list did not come back whole\n");
        return 1;
    }
    std::printf("site file: %d sites, %llu bytes\n", count, static_cast<unsigned long long>(bytes));
    // Percentile at 0 and 1 picks the smallest and largest time.
    std::printf("LoadSiteList over %d runs: min %.3f ms, max %.3f ms\n", runs, Percentile(ms, 0),
                Percentile(ms, 1));
    // With the default 5 runs the median is sorted index lround(0.5 * 4) = 2. With 4 runs
    // lround(1.5) = 2 picks the upper of the two middle values.
    std::printf("load_ms %.3f\n", Percentile(ms, 0.5));
    return 0;
}

}  // namespace bench
