#pragma once
// Collects the first failure of evaluations that run inside an OpenMP
// parallel region, so that no exception leaves the region: the loop records
// the failure and finishes, and the calling thread reports it and throws.
//
//   ParallelEvalErrors errors;
//   #pragma omp parallel for
//   for (int row = first; row <= last; ++row) {
//       ... if (!entry.EvaluateByJulianDay(..., value, err)) errors.Record(err);
//   }
//   errors.ReportAndThrow(diag);   // on the calling thread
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
    int code = 0;
    std::vector<std::string> messages;
};
