// qvelnor-bench language: the cost of a status line's translation with a
// large language file, read for every line (the profile lookup on the file)
// against read once (the client's Translate, which reads again only when the
// file changes).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_modes.h"
#include "client/config_files.h"
#include "platform/profile.h"

namespace bench {
namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A file of about `megabytes` MB: many sections of filler, [VIEW] last, so
// that every lookup walks the whole file.
std::string WriteLanguageFile(const std::string& folder, int megabytes) {
    const std::string path = folder + "/LangQVelnorClient.inf";
    std::ofstream out(path, std::ios::binary);
    const std::size_t target = static_cast<std::size_t>(megabytes) * 1000 * 1000;
    std::size_t written = 0;
    for (int section = 0; written < target; ++section) {
        const std::string head = "[FILLER" + std::to_string(section) + "]\r\n";
        out << head;
        written += head.size();
        for (int key = 0; key < 100 && written < target; ++key) {
            const std::string line =
                "KEY" + std::to_string(key) + "=SOME TRANSLATED TEXT OF A STATUS LINE\r\n";
            out << line;
            written += line.size();
        }
    }
    out << "[VIEW]\r\nDISCONNECTED=GETRENNT\r\n";
    return path;
}

}  // namespace

int RunLanguage(int argc, char** argv) {
    int megabytes = 15;
    int lines = 1000;
    for (int i = 0; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--megabytes") == 0) {
            megabytes = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--lines") == 0) {
            lines = std::atoi(argv[i + 1]);
        } else {
            std::fprintf(stderr, "language: unknown option '%s'\n", argv[i]);
            return 2;
        }
    }
    if (megabytes < 1 || lines < 1) {
        std::fprintf(stderr, "language: --megabytes and --lines must be at least 1\n");
        return 2;
    }
    const std::string folder =
        (std::filesystem::temp_directory_path() / "qvelnor-bench-language").string();
    std::filesystem::create_directories(folder);
    const std::string path = WriteLanguageFile(folder, megabytes);
    const auto size = std::filesystem::file_size(path);

    // Read for every line: a few lines are enough to see the cost.
    constexpr int kFileLookups = 5;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFileLookups; ++i) {
        if (GetPrivateProfileString(u"VIEW", u"DISCONNECTED", u"DISCONNECTED", 260, path) !=
            u"GETRENNT")
            return 1;
    }
    const double perFileLookup = SecondsSince(start) / kFileLookups;

    start = std::chrono::steady_clock::now();
    if (config_files::Translate(path, u"VIEW", u"DISCONNECTED") != u"GETRENNT")
        return 1;
    const double firstLine = SecondsSince(start);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < lines; ++i) {
        if (config_files::Translate(path, u"VIEW", u"DISCONNECTED") != u"GETRENNT")
            return 1;
    }
    const double perCachedLine = SecondsSince(start) / lines;

    std::printf("language file: %.1f MB\n", static_cast<double>(size) / 1e6);
    std::printf("read for every line: %.3f s per line\n", perFileLookup);
    std::printf("read once: first line %.3f s, then %.1f us per line (%d lines, %zu reads)\n",
                firstLine, perCachedLine * 1e6, lines, config_files::LanguageFileReads());
    std::filesystem::remove_all(folder);
    return 0;
}

}  // namespace bench
