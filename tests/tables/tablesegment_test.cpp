// The bucket index of descending lookup tables: the segment it finds is the
// one that holds the value, for tables with steep, flat and uneven parts, and
// a table that rises somewhere still gives a segment inside the table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tables/tablesegment.h"

namespace {
// The segment that holds x, by looking at every segment: the largest i with
// t[i] > x (t[i] > x >= t[i + 1] in a falling table).
int SegmentByScan(const std::vector<double>& t, int n, double x) {
    int found = 0;
    for (int i = 1; i < n; ++i)
        if (t[i] > x) found = i;
    return found;
}

// Values to look up: every table point, its neighbours in double precision,
// and points spread evenly over the range.
std::vector<double> Probes(const std::vector<double>& t, int n) {
    std::vector<double> x;
    for (int i = 1; i <= n; ++i)
        for (double v : {t[i], std::nextafter(t[i], -1.0), std::nextafter(t[i], 2.0)}) x.push_back(v);
    for (int k = 0; k <= 1000; ++k) x.push_back(t[n] + (t[1] - t[n]) * k / 1000.0);
    return x;
}

TEST(TableSegmentIndex, FindsTheSegmentThatHoldsTheValue) {
    const struct {
        const char* label;
        std::vector<double> t;  // t[0] unused
    } cases[] = {
        {"van Genuchten loam", {0, 0.45, 0.4499, 0.4497, 0.449, 0.44, 0.43, 0.41, 0.38, 0.33, 0.25,
                                0.2, 0.15, 0.1, 0.08, 0.06, 0.051, 0.05}},
        {"flat parts and a step", {0, 0.5, 0.5, 0.5, 0.3, 0.3, 0.29999999, 0.1, 0.1, 0.1}},
        {"two points", {0, 1.0, 0.0}},
        {"almost all of the fall in one segment", {0, 1.0, 0.0001, 0.00005, 0.00001, 0.0}},
    };
    for (const auto& c : cases) {
        const int n = static_cast<int>(c.t.size()) - 1;
        TableSegmentIndex index;
        index.Build(c.t.data(), n);
        for (double x : Probes(c.t, n)) {
            if (!(x >= c.t[n] && x < c.t[1])) continue;
            EXPECT_EQ(index.Segment(c.t.data(), n, x), SegmentByScan(c.t, n, x))
                << c.label << " at " << x;
        }
    }
}

TEST(TableSegmentIndex, TablesThatRiseOrHoldNaNStayInside) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<double>> tables = {
        {0, 0.4, 0.3, 0.35, 0.2, 0.1},  // rises between points 2 and 3
        {0, 0.4, nan, 0.2, 0.1},        // a hole in the table
        {0, nan, 0.3, 0.2, nan},        // holes at both ends
    };
    for (const auto& t : tables) {
        const int n = static_cast<int>(t.size()) - 1;
        TableSegmentIndex index;
        index.Build(t.data(), n);
        for (double x : {-1.0, 0.0, 0.15, 0.25, 0.33, 0.39, 0.5, nan}) {
            const int i = index.Segment(t.data(), n, x);
            EXPECT_GE(i, 1) << x;
            EXPECT_LE(i, n - 1) << x;
        }
    }
}
}  // namespace
