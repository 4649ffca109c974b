#pragma once
// A pre-encoded H.264 Annex-B file played in a loop, one access unit per
// frame, so that a recorder can stream pictures without composing or
// encoding them: load tests then measure the clients, not the encoder.
//
// The file is read whole and cut into access units once (bench/annexb.h). Its
// first unit must be a key frame (an IDR with its parameter sets), so that
// the loop back to the start decodes on its own.
//
// Not thread-safe: the stream source's thread owns it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/annexb.h"

namespace recorder {

class ReplayFile {
public:
    struct Unit {
        const std::uint8_t* data = nullptr;
        std::size_t size = 0;
        bool key = false;
    };

    // False with *error when the file cannot be read, holds no access unit,
    // or does not begin with a key frame.
    bool Load(const std::string& path, std::string* error);

    // The next unit of the loop; after the last, the first again.
    Unit Next();
    // Moves on so that Next returns the next key frame.
    void SkipToKey();

    std::size_t UnitCount() const { return m_units.size(); }

private:
    std::vector<std::uint8_t> m_bytes;
    std::vector<bench::AccessUnit> m_units;
    std::size_t m_next = 0;
};

}  // namespace recorder
