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

    // Called by the SIGFPE handler: sets the floating-point-error flag of the
    // sub-models that report it; returns false when the soil model's flag was
    // already set (nothing to report again).  Kept inline because the handler
    // lives in the frame library, which is linked after the application.
    // No sub-models exist yet, so there is nothing to flag.
    bool FlagFloatingPointError() { return true; }

    // 0 when no Ctrl-C is pending; set to 1 by the SIGINT handler, then the
    // dialogue's answer.  Written from signal handlers, hence volatile.
    volatile int32_t ctrlCRequest = 0;
};
