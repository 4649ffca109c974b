#pragma once
// What the fuzz targets of local files share: a private scratch folder, and
// writing the input into a file there.

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace fuzz_files {

// One folder per process, made on first use: in memory (/dev/shm) where
// there is one, since the writers sync every file they write; else in /tmp.
inline const std::string& ScratchFolder() {
    static const std::string folder = [] {
        char inMemory[] = "/dev/shm/qv-fuzz-XXXXXX";
        char onDisk[] = "/tmp/qv-fuzz-XXXXXX";
        const char* made = ::mkdtemp(inMemory);
        if (made == nullptr)
            made = ::mkdtemp(onDisk);
        if (made == nullptr)
            __builtin_trap();
        return std::string(made);
    }();
    return folder;
}

inline void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        __builtin_trap();
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        __builtin_trap();
    std::fclose(f);
}

}  // namespace fuzz_files
