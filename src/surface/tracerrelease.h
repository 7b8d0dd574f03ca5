#pragma once
// The per-tracer record array of a sub-model outlives the base's tracer
// teardown, which frees what each record holds but not the array: the
// surface parts free it after that teardown.
#include <cstdlib>

#include "frame/teilmod.h"

inline void ReleaseTracerRecords(teilmodellklasse& part) {
    std::free(part.tracerRecords);
    part.tracerRecords = nullptr;
    part.tracerCount = 0;
}
