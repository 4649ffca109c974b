// qvelnor-bench <mode> args...: the project's benchmarks, one mode each.

#include <cstdio>
#include <cstring>

#include "bench/bench_modes.h"

namespace {

// One benchmark mode. `name` is matched against the first argument, `usage` is printed by Usage,
// and `run` receives only the arguments after the mode name.
struct Mode {
    const char* name;
    const char* usage;
    int (*run)(int argc, char** argv);
};

// Usage lists the modes in this order, and main runs the first entry whose name matches.
constexpr Mode kModes[] = {
    {"decode", "decode FILE.h264 [--passes N]", bench::RunDecode},
    {"sample", "sample OUT.h264 [--frames N] [--size WxH] [--fps F] [--gop G] [--split]",
     bench::RunSample},
    {"deinterlace", "deinterlace [--seconds S]", bench::RunDeinterlace},
    {"pipeline",
     "pipeline [--views N] [--seconds S] [--fps F] [--replay FILE] [--stall-ms MS] [--rounds R]\n"
     "                         [--shared-recorder]",
     bench::RunPipeline},
    {"pipeline-reference", "pipeline-reference --file FILE.h264 [--fps F] [--size WxH]",
     bench::RunPipelineReference},
    {"pipeline-client", "pipeline-client --port P   (started by pipeline)",
     bench::RunPipelineClient},
    {"machine", "machine [--views N] [--cost-ms C] [--seconds S] [--fps F]", bench::RunMachine},
    {"search", "search [--events N] [--passes P]", bench::RunSearch},
    {"av", "av [--seconds S] [--skew-ms N] [--fps F]", bench::RunAv},
    {"language", "language [--megabytes M] [--lines N]", bench::RunLanguage},
    {"sites", "sites [--sites N] [--runs R]", bench::RunSites},
};

// Prints every mode's usage line and returns 2, the same code the modes use for a bad command
// line.
int Usage() {
    std::fprintf(stderr, "usage:\n");
    for (const Mode& m : kModes)
        std::fprintf(stderr, "  qvelnor-bench %s\n", m.usage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    // argv + 2 skips the program name and the mode, so each mode sees its own options starting at
    // index 0.
    for (const Mode& m : kModes) {
        if (std::strcmp(argv[1], m.name) == 0)
            return m.run(argc - 2, argv + 2);
    }
    // An unknown mode also prints the full usage so the valid names are shown.
    std::fprintf(stderr, "unknown mode '%s'\n", argv[1]);
    return Usage();
}
