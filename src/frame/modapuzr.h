#pragma once
// ModellApplication: builds one model per control file, runs its time-step
// loop and tears it down.
#include <cstdint>

#include "frame/memhand.h"

class cDiagStream;

class ModellApplication : public memory_handling {
public:
    ModellApplication() = default;
    // Builds the model from the control file at argv[position]; throws an int code on failure.
    void init(cDiagStream* diagStream, int argc, char** argv, int position);
    // Runs the time-step loop; returns 0, 99 after Ctrl-C choice 1, 1 for an unanswered request.
    int run();
    // Flushes and tears down every part.
    void ClearMemory();

    volatile int32_t ctrlCRequest = 0;
};
