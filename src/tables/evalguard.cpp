/*
 * Keeps one failure out of many threads. Both ways of recording enter the same named critical
 * section, so code, messages and place change together; ReportAndThrow reads them without it and
 * belongs after the parallel loop.
 */
#include "tables/evalguard.h"

#include "tables/blocktext.h"

void ParallelEvalErrors::Record(const LanduseEvalError& err) {
#pragma omp critical(flumo_parallel_eval_errors)
    {
        if (code == 0) {
            code = err.code;
            messages = err.messages;
        }
    }
}

void ParallelEvalErrors::RecordAt(int32_t row, int32_t col, const LanduseEvalError& err) {
    // The row fills the upper half, so row 3, column 900 sorts before row 4, column 1.
    const int64_t place = (static_cast<int64_t>(row) << 32) + static_cast<int64_t>(col);
#pragma omp critical(flumo_parallel_eval_errors)
    {
        if (code == 0 || place < firstPlace) {
            code = err.code;
            messages = err.messages;
            firstPlace = place;
            firstRow.store(row, std::memory_order_relaxed);
        }
    }
}

void ParallelEvalErrors::Record(int c) {
    LanduseEvalError err;
    err.code = c;
    Record(err);
}

void ParallelEvalErrors::ReportAndThrow(cDiagStream* diag) const {
    if (code == 0) return;
    for (const std::string& m : messages) Report(diag, m);
    if (code == kOutOfMemoryCode && messages.empty())
        Report(diag, "FATAL: memory allocation error: out of memory while the cells were evaluated");
    throw code;
}
