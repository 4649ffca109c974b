// The stage-cost counters: nothing counted while off, and a scope inside
// another taken out of the outer one, so the stages add up.

#include <gtest/gtest.h>

#include "platform/stage_costs.h"

namespace {

using stage_costs::Stage;
using stage_costs::StageScope;

constexpr std::int64_t kMs = 1'000'000;

// Spends the given amount of this thread's CPU time.
void Burn(std::int64_t ns) {
    const std::int64_t end = stage_costs::ThreadCpuNs() + ns;
    volatile std::uint64_t sink = 0;
    while (stage_costs::ThreadCpuNs() < end) {
        for (int i = 0; i < 1000; ++i)
            sink = sink + static_cast<std::uint64_t>(i);
    }
}

class StageCosts : public testing::Test {
protected:
    void SetUp() override { stage_costs::Reset(); }
    void TearDown() override {
        stage_costs::SetEnabled(false);
        stage_costs::Reset();
    }
};

TEST_F(StageCosts, NothingCountedWhileOff) {
    {
        const StageScope s(Stage::kDecode);
        Burn(kMs);
    }
    EXPECT_EQ(stage_costs::Read(Stage::kDecode).calls, 0u);
    EXPECT_EQ(stage_costs::Read(Stage::kDecode).cpuNs, 0);
}

TEST_F(StageCosts, InnerScopesAreTakenOutOfOuterOnes) {
    stage_costs::SetEnabled(true);
    const std::int64_t start = stage_costs::ThreadCpuNs();
    {
        const StageScope paint(Stage::kPaint);
        Burn(10 * kMs);
        {
            const StageScope scale(Stage::kScale);
            Burn(30 * kMs);
        }
        for (int i = 0; i < 2; ++i) {
            const StageScope text(Stage::kText);
            Burn(10 * kMs);
        }
    }
    const std::int64_t total = stage_costs::ThreadCpuNs() - start;
    const auto paint = stage_costs::Read(Stage::kPaint);
    const auto scale = stage_costs::Read(Stage::kScale);
    const auto text = stage_costs::Read(Stage::kText);
    EXPECT_EQ(paint.calls, 1u);
    EXPECT_EQ(scale.calls, 1u);
    EXPECT_EQ(text.calls, 2u);
    EXPECT_GE(scale.cpuNs, 30 * kMs);
    EXPECT_GE(text.cpuNs, 20 * kMs);
    EXPECT_GE(paint.cpuNs, 10 * kMs);
    EXPECT_LT(paint.cpuNs, 30 * kMs);  // the inner 50 ms are not in it
    EXPECT_LE(paint.cpuNs + scale.cpuNs + text.cpuNs, total);

    stage_costs::Reset();
    EXPECT_EQ(stage_costs::Read(Stage::kText).calls, 0u);
}

}  // namespace
