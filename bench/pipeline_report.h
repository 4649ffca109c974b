#pragma once
// What a pipeline client (bench_pipeline_client.cpp) tells the pipeline
// benchmark (bench_pipeline.cpp) on its standard output: kPainting, alone,
// once its first picture is painted; then, when its standard input closes,
// its report, a line each:
//   cpu_ms MS                     CPU time of the measured time
//   stage NAME NS                 CPU time of each stage (platform/stage_costs.h)
//   allocations DECODE DISPLAY    on those threads, from the first picture on
//   frame TS PAINTED_NS DECODE_NS each picture painted, by its time stamp

#include "platform/stage_costs.h"

namespace bench {

// What a client writes, alone, once its first picture is painted.
constexpr const char* kPainting = "painting\n";
constexpr int kStages = static_cast<int>(stage_costs::Stage::kCount);

}  // namespace bench
