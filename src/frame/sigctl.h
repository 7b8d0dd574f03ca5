#pragma once
// Signal handling of the program: the Ctrl-C (SIGINT) request to the running
// model, the report of floating-point errors (SIGFPE), and the operations
// through which file readers and writers switch the Ctrl-C handling off and on.
//
// The handlers only set flags and write with write(2), so they are safe on any
// thread, including the OpenMP workers of a parallel loop.
#include <atomic>
#include <csignal>

#include <cstdint>

// What the signal handlers may touch of the running model: its Ctrl-C request
// and the floating-point-error flags of its parts.  The application derives
// from it and registers itself, so the frame never needs to know the
// application's own type.
class RunSignalTarget {
public:
    // 0 when no Ctrl-C is pending; set to 1 by the SIGINT handler, then the
    // dialogue's answer.  Written from signal handlers, hence volatile.
    volatile int32_t ctrlCRequest = 0;

    // Called by the SIGFPE handler: sets the floating-point-error flag of the
    // parts that report it; returns false when the first flag (the soil
    // model's) was already set, so that the error is reported only once.
    bool FlagFloatingPointError() {
        if (fpeFlagCount == 0) return true;
        if (*fpeFlags[0] != 0) return false;
        for (int32_t i = 0; i < fpeFlagCount; i++) *fpeFlags[i] = 1;
        return true;
    }

protected:
    // Flags of the parts that report floating-point errors; entry 0 is the
    // soil model's.
    static constexpr int32_t kMaxFpeFlags = 8;
    volatile int32_t* fpeFlags[kMaxFpeFlags] = {nullptr};
    int32_t fpeFlagCount = 0;
};

// The model of the current run; null before the first set-up has finished
// and between two runs.  The handlers reach the model only through it.
extern std::atomic<RunSignalTarget*> runningApplication;
// Result of the last run of a model; 0 at program start and when a run begins.
extern int runResult;

// Exit statuses of a process that a signal ended are 128 + the signal number
// (what shells and batch systems report for it).
constexpr int kSignalStatusBase = 128;
// Exit status after an arithmetic fault of the program itself (a SIGFPE raised
// by the processor).
constexpr int kArithmeticFaultCode = kSignalStatusBase + SIGFPE;
// Exit statuses of a run ended in order by SIGTERM (a batch system's time
// limit, kill) or SIGHUP (the terminal went away): 143 and 129.  Such a run
// ends as the Ctrl-C choice 1 does: the time step under way becomes the last
// one, every table and output is written, so is the storage content file,
// and the run lock and the diagnostics file are closed.
constexpr int kTerminatedStatus = kSignalStatusBase + SIGTERM;
constexpr int kHangUpStatus = kSignalStatusBase + SIGHUP;
// The other signals by which batch systems end or warn a job end the run in
// the same order: SIGXCPU (the soft processor-time limit, 152), SIGUSR1 and
// SIGUSR2 (warnings before a time limit, 138 and 140) and SIGALRM (142).
constexpr int kCpuLimitStatus = kSignalStatusBase + SIGXCPU;
constexpr int kUserSignal1Status = kSignalStatusBase + SIGUSR1;
constexpr int kUserSignal2Status = kSignalStatusBase + SIGUSR2;
constexpr int kAlarmStatus = kSignalStatusBase + SIGALRM;

// SIGINT handler: ignores further Ctrl-C, sets ctrlCRequest of the running
// application to 1 and tells the user to wait.
void on_sigint(int signalNumber);
// SIGFPE handler (installed with SA_SIGINFO).  A signal sent by a process flags
// the floating-point error in the sub-models; a fault of the program's own
// arithmetic is reported and ends the process with kArithmeticFaultCode,
// because returning would repeat the faulting instruction forever.
void on_sigfpe(int signalNumber, siginfo_t* info, void* context);

// Handler of the termination signals (SIGTERM, SIGHUP, SIGXCPU, SIGUSR1,
// SIGUSR2, SIGALRM): it only records the first of them; the run loop ends the
// run at its next step boundary and reports it.  Every later one is ignored,
// so that a second SIGTERM during the shutdown cannot cut a file short
// (SIGKILL still ends the process at once).
void on_sigterm(int signalNumber);
// The termination signal received, 0 while none was.
int PendingTerminationSignal();
// Exit status of the termination signal received (128 + its number); 0 while
// none was.
int TerminationStatus();
// The name of the signal received ("SIGTERM", "SIGXCPU" ...), "" while none was.
const char* TerminationSignalName();

// Waits until standard input has a byte to read (true) or a termination
// signal has arrived (false); a Ctrl-C dialogue waits here, so that a run
// whose question nobody answers still ends on SIGTERM.  True also at the end
// of the input or on a read error: the read that follows tells which.
bool WaitForInputOrTermination();

// Sets SIGPIPE to be ignored: a console piped into a program that has ended
// ("flumo x.ini | head -1") makes the writes to it fail instead of ending the
// run; the diagnostics file and the outputs are the run's record.
void IgnoreBrokenPipe();

// Installs on_sigint for SIGINT.
void arm_sigint();
// Sets SIGINT to the default action: Ctrl-C ends the process at once.
void disarm_sigint();
// Sets SIGINT to be ignored (around file accesses).
void ignore_sigint();
// Installs on_sigfpe for SIGFPE.
void arm_sigfpe();

// Makes app the running application.  Also installs on_sigterm for every
// termination signal, so that from the first call on (the program makes it
// before the first set-up) these signals end a run in order.
void SetRunningApplication(RunSignalTarget* app);
// Clears runningApplication and waits until no handler still works on the
// application it designated; afterwards the application may be deleted.
// Returns the application that was running.
RunSignalTarget* DetachRunningApplication();

// Sleeps for the given wall-clock time without using the processor; resumes
// after interruptions by signals, except after a termination signal, which
// ends the sleep at once.
void SleepMilliseconds(long milliseconds);
