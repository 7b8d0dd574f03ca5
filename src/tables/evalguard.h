#pragma once
// Collects the first failure of evaluations that run inside an OpenMP
// parallel region, so that no exception leaves the region: the loop records
// the failure and finishes, and the calling thread reports it and throws.
//
//   ParallelEvalErrors errors;
//   #pragma omp parallel for
//   for (int row = first; row <= last; ++row) {
//       ... if (!entry.EvaluateByJulianDay(..., value, err)) errors.Record(err);
//       (or errors.RecordAt(row, col, err) to keep the first cell's failure)
//   }
//   errors.ReportAndThrow(diag);   // on the calling thread
#include <atomic>
#include <climits>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "frame/memhand.h"
#include "tables/landuse.h"

class cDiagStream;

class ParallelEvalErrors {
public:
    // Keeps the first failure recorded; later ones are dropped.  Thread-safe.
    void Record(const LanduseEvalError& err);
    void Record(int code);
    // Keeps the failure of the first cell (lowest row, then lowest column)
    // whatever thread records it first, so that the message is the same for
    // any thread count.  Thread-safe.
    void RecordAt(int32_t row, int32_t col, const LanduseEvalError& err);
    // True when a failure was recorded at a cell before the given row: the
    // row need not be computed.  Rows up to the recorded one still are, since
    // a lower row may fail too.
    bool SkipsRow(int32_t row) const { return row > firstRow.load(std::memory_order_relaxed); }
    // Runs body and records an int code it throws, or a failed allocation
    // (kOutOfMemoryCode), instead of letting it escape.
    template <class Body>
    void Guard(Body&& body) {
        try {
            body();
        } catch (int code) {
            Record(code);
        } catch (const std::bad_alloc&) {
            Record(kOutOfMemoryCode);
        }
    }
    bool Failed() const { return code != 0; }
    int Code() const { return code; }
    // When a failure was recorded: writes its messages and throws its code.
    void ReportAndThrow(cDiagStream* diag) const;

private:
    static constexpr int64_t kNoPlace = INT64_MAX;
    int code = 0;
    int64_t firstPlace = kNoPlace;   // row * 2^32 + column of the kept failure
    std::atomic<int32_t> firstRow{INT32_MAX};
    std::vector<std::string> messages;
};
