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
