#pragma once
// The OpenMP thread team, started once at the program's start.
//
// When the runtime cannot create a thread (the stacks of OMP_NUM_THREADS
// threads of OMP_STACKSIZE each do not fit a memory limit), it prints its own
// line on standard error and ends the process with exit status 1: no FATAL
// message, and the lock of a running run would stay.  The program starts its
// team before any run, so that a failure shows at once, and watches every
// end through exit(): such an end that the program did not ask for
// (AllowProgramEnd) is the runtime's, and becomes a FATAL naming the thread
// settings, the lock removed and kThreadStartFailureCode.
#include <cstdint>

class cDiagStream;

// Exit code of a thread team that the OpenMP runtime could not start.
constexpr int32_t kThreadStartFailureCode = 83;

// Starts the team (one empty parallel region with every thread) after
// arming the watch; diag receives the FATAL message and must live until
// AllowProgramEnd.
void StartThreadTeam(cDiagStream* diag);
// The program ends by its own choice from now on (returning from main).
void AllowProgramEnd();
