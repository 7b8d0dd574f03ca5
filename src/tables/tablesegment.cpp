// The bucket index of a descending lookup table.
#include "tables/tablesegment.h"

#include <cmath>

void TableSegmentIndex::Build(const double* t, int n) {
    usable_ = false;
    // 1. Only a falling table of numbers can be walked.
    if (n < 2 || !(t[n] < t[1])) return;
    for (int i = 1; i < n; ++i)
        if (!(t[i] >= t[i + 1])) return;
    low_ = t[n];
    scale_ = kBuckets / (t[1] - t[n]);
    if (!std::isfinite(scale_)) return;
    // 2. Per bucket the segment that holds its lower edge (1..n-1).
    for (int b = 0; b < kBuckets; ++b) {
        const double edge = low_ + b / scale_;
        int i = 1;
        while (i + 1 < n && t[i + 1] > edge) ++i;
        start_[b] = i;
    }
    usable_ = true;
}
