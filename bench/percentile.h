#pragma once
// The p-quantile (0 to 1) of a sample, the nearest of its values; 0 for none.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace bench {

inline double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const double last = static_cast<double>(v.size() - 1);
    return v[std::min(v.size() - 1, static_cast<std::size_t>(std::lround(p * last)))];
}

}  // namespace bench
