#pragma once
// Finding the segment of a descending lookup table that holds a value, in
// constant time.
//
// The soil's water-content tables t[1..n] fall from saturation to the
// residual content.  The soil model looks up hundreds of values per column
// and step, so a binary search per look-up costs more than the interpolation
// it serves.  `TableSegmentIndex` divides the table's range into equal
// buckets and remembers, for each bucket, the segment that holds the bucket's
// lower edge; a look-up starts there and walks at most a step or two.  It
// returns exactly the segment a binary search returns, so every interpolated
// value stays the same.

// Largest index 1..n whose value lies on the "upper" side of x, found by
// bisection; above(v) tells whether a table value counts as reached.
template <class Above>
int BisectTable(int n, Above above) {
    int lo = 1, hi = n;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        if (above(mid)) hi = mid - 1;
        else lo = mid + 1;
    }
    return hi;
}

class TableSegmentIndex {
public:
    // Builds the index of the table t[1..n] (n >= 2).  A table that does not
    // fall (nowhere rising, lower at n than at 1) gets no index: look-ups
    // then bisect.
    void Build(const double* t, int n);

    // The segment i (1 <= i < n) with t[i] > x >= t[i + 1]: the largest i
    // with t[i] > x, as bisection finds it.  x must be a number with
    // t[n] <= x < t[1].
    int Segment(const double* t, int n, double x) const {
        if (!usable_) {
            // A table with gaps or rises: bisection, kept inside the table.
            const int i = BisectTable(n, [&](int k) { return x >= t[k]; });
            return i < 1 ? 1 : (i > n - 1 ? n - 1 : i);
        }
        // 1. The bucket of x (rounding may put x at the edge of its
        //    neighbour; the walk below corrects that).
        int b = static_cast<int>((x - low_) * scale_);
        b = b < 0 ? 0 : (b >= kBuckets ? kBuckets - 1 : b);
        // 2. Walk down the table while the next point is still above x,
        //    then up while the point itself is not above x.
        int i = start_[b];
        while (t[i + 1] > x) ++i;
        while (t[i] <= x) --i;
        return i;
    }

private:
    // Buckets over the table's range: about four per table segment.
    static constexpr int kBuckets = 128;
    double low_ = 0;
    double scale_ = 0;
    bool usable_ = false;
    int start_[kBuckets] = {};
};
