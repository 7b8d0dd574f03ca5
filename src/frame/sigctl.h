#pragma once
// Signal handling of the program: the Ctrl-C (SIGINT) request to the running
// model, the report of floating-point errors (SIGFPE), and the operations
// through which file readers and writers switch the Ctrl-C handling off and on.
//
// The handlers only set flags and write with write(2), so they are safe on any
// thread, including the OpenMP workers of a parallel loop.
#include <atomic>
#include <csignal>

class ModellApplication;

// The application of the current run; null before the first set-up has
// finished and between two runs.  The handlers reach the model only through it.
extern std::atomic<ModellApplication*> runningApplication;
// Result of the last ModellApplication::run; 0 at program start and when a run begins.
extern int runResult;

// Exit status after an arithmetic fault of the program itself (a SIGFPE raised
// by the processor): 128 + SIGFPE, the status shells report for that signal.
constexpr int kArithmeticFaultCode = 128 + SIGFPE;

// SIGINT handler: ignores further Ctrl-C, sets ctrlCRequest of the running
// application to 1 and tells the user to wait.
void on_sigint(int signalNumber);
// SIGFPE handler (installed with SA_SIGINFO).  A signal sent by a process flags
// the floating-point error in the sub-models; a fault of the program's own
// arithmetic is reported and ends the process with kArithmeticFaultCode,
// because returning would repeat the faulting instruction forever.
void on_sigfpe(int signalNumber, siginfo_t* info, void* context);

// Installs on_sigint for SIGINT.
void arm_sigint();
// Sets SIGINT to the default action: Ctrl-C ends the process at once.
void disarm_sigint();
// Sets SIGINT to be ignored (around file accesses).
void ignore_sigint();
// Installs on_sigfpe for SIGFPE.
void arm_sigfpe();

// Makes app the running application.
void SetRunningApplication(ModellApplication* app);
// Clears runningApplication and waits until no handler still works on the
// application it designated; afterwards the application may be deleted.
// Returns the application that was running.
ModellApplication* DetachRunningApplication();

// Sleeps for the given wall-clock time without using the processor; resumes
// after interruptions by signals.
void SleepMilliseconds(long milliseconds);
