/*
 * Loads an Annex-B file into memory, checks it, splits it into access units and hands them out one
 * per call in an endless loop. A Unit points into m_bytes, so it stays valid only until a later
 * successful Load replaces those bytes.
 */
#include "recorder/replay_file.h"

#include <cstdio>
#include <memory>

namespace recorder {

namespace {

// A frame the client could not take anyway (its payload buffer is 1 MiB).
constexpr std::size_t kMaxUnitBytes = 1u << 20;

}  // namespace

bool ReplayFile::Load(const std::string& path, std::string* error) {
    // Prefixes the path to the reason and returns false, so each check can end with return
    // fail(...).
    auto fail = [&](const std::string& why) {
        if (error) {
            *error = path + ": " + why;
        }
        return false;
    };
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) {
        return fail("cannot open");
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    // Reads 64 KiB at a time until a short read; ferror then tells a read error apart from end of
    // file.
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (n < sizeof chunk) {
            break;
        }
    }
    if (std::ferror(file.get())) {
        return fail("cannot read");
    }
    std::vector<bench::AccessUnit> units = bench::SplitAccessUnits(bytes.data(), bytes.size());
    if (units.empty()) {
        return fail("no H.264 access unit in it");
    }
    if (!units.front().idr) {
        return fail("does not begin with a key frame");
    }
    for (const bench::AccessUnit& u : units) {
        if (u.size > kMaxUnitBytes) {
            return fail("an access unit of more than 1 MiB");
        }
    }
    // Members change only after every check has passed, so a failed Load keeps the file loaded
    // before.
    m_bytes = std::move(bytes);
    m_units = std::move(units);
    m_next = 0;
    return true;
}

ReplayFile::Unit ReplayFile::Next() {
    // With nothing loaded, a null, zero-size, non-key unit.
    if (m_units.empty()) {
        return {};
    }
    const bench::AccessUnit& u = m_units[m_next];
    m_next = (m_next + 1) % m_units.size();
    return {m_bytes.data() + u.offset, u.size, u.idr};
}

void ReplayFile::SkipToKey() {
    // At most one pass round the loop; Load requires unit 0 to be a key frame, so a loaded file
    // always has one to stop on.
    for (std::size_t i = 0; i < m_units.size() && !m_units[m_next].idr; ++i) {
        m_next = (m_next + 1) % m_units.size();
    }
}

}  // namespace recorder
