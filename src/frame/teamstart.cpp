// Start of the OpenMP thread team and the report of a team that cannot be
// started.
#include "frame/teamstart.h"

#include <omp.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "frame/diagstrm.h"
#include "frame/runlock.h"

namespace {

// The environment variables that decide how many threads the runtime starts
// and how much stack each gets.
constexpr const char* kThreadSettings[] = {"OMP_NUM_THREADS", "OMP_STACKSIZE"};

cDiagStream* teamDiag = nullptr;
std::atomic<bool> endAllowed{false};

std::string ThreadSettingsText() {
    std::string text;
    for (const char* variable : kThreadSettings) {
        const char* value = std::getenv(variable);
        if (!text.empty()) text += ", ";
        text += std::string(variable) + "=" + (value ? value : "(not set)");
    }
    return text;
}

// Runs at exit(): an end the program did not choose is the runtime's.
void OnProgramExit() {
    if (endAllowed.load()) return;
    ReleaseRunLock();
    if (teamDiag) {
        *teamDiag << "FATAL: the OpenMP runtime could not start its " << omp_get_max_threads()
                  << " threads (" << ThreadSettingsText()
                  << "): the threads' stacks need more memory than the process may have; "
                     "run with fewer threads (OMP_NUM_THREADS) or a smaller stack "
                     "(OMP_STACKSIZE)"
                  << kEndEntry;
        *teamDiag << "FATAL: Program aborted with exit code " << kThreadStartFailureCode
                  << kEndEntry;
        teamDiag->Close();
    }
    std::_Exit(kThreadStartFailureCode);
}

}  // namespace

void StartThreadTeam(cDiagStream* diag) {
    teamDiag = diag;
    static const bool watching = std::atexit(OnProgramExit) == 0;
    (void)watching;
    // Every thread of the team comes to life here, before any run.  This
    // region has no work threshold on purpose: it does no work, runs once per
    // process, and must start the whole team, so that a team the runtime
    // cannot create fails here, where the failure is reported, and not in
    // the first per-cell loop that passes the threshold.
    int started = 0;
#pragma omp parallel
    {
#pragma omp atomic
        ++started;
    }
    (void)started;
}

void AllowProgramEnd() { endAllowed.store(true); }
