#include "frame/sigctl.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>

#include "frame/diagstrm.h"
#include "frame/runlock.h"

std::atomic<RunSignalTarget*> runningApplication{nullptr};
int runResult = 0;

namespace {

// Number of handlers currently working on the application they found in
// runningApplication; DetachRunningApplication waits for it to drop to 0.
std::atomic<int> handlersActive{0};
static_assert(std::atomic<RunSignalTarget*>::is_always_lock_free,
              "the handlers need a lock-free application pointer");
static_assert(std::atomic<int>::is_always_lock_free, "the handlers need a lock-free counter");

const char kCtrlCMessage[] = "\nCntr-C pressed! please wait...\n\n";

// The first termination signal received; 0 while none was.
volatile sig_atomic_t terminationSignal = 0;

// The signals that end a run in order, with the names its report gives them.
struct TerminationSignal {
    int number;
    const char* name;
};
const TerminationSignal kTerminationSignals[] = {
    {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},   {SIGXCPU, "SIGXCPU"},
    {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"},
};
const char kFloatingPointMessage[] = "floating point error\n";
// The fault report; the same text, free of characters XML would escape, ends
// the diagnostics file.
#define FLUMO_ARITHMETIC_FAULT_TEXT \
    "arithmetic fault (SIGFPE) in a computation of the program, program aborted with exit code 136"
const char kArithmeticFaultMessage[] = "\nFATAL: " FLUMO_ARITHMETIC_FAULT_TEXT "\n";
const char kArithmeticFaultDiagText[] = FLUMO_ARITHMETIC_FAULT_TEXT;
#undef FLUMO_ARITHMETIC_FAULT_TEXT
static_assert(kArithmeticFaultCode == 136, "keep the fault message in line with the code");

// Writes a message to standard output without the C or C++ stream buffers
// (async-signal-safe).
void WriteRaw(const char* text, size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, text, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text += written;
        length -= static_cast<size_t>(written);
    }
}

void SetAction(int signalNumber, void (*handler)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, nullptr);
}

// Holds a handler's claim on the running application for its lifetime.
class HandlerScope {
public:
    HandlerScope() { handlersActive.fetch_add(1); }
    ~HandlerScope() { handlersActive.fetch_sub(1); }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;
};

}  // namespace

void on_sigint(int) {
    const int savedErrno = errno;
    ignore_sigint();
    bool noApplication = false;
    {
        HandlerScope scope;
        RunSignalTarget* app = runningApplication.load();
        if (app == nullptr) {
            noApplication = true;
        } else if (app->ctrlCRequest == 0) {
            app->ctrlCRequest = 1;
            WriteRaw(kCtrlCMessage, sizeof kCtrlCMessage - 1);
        }
    }
    if (noApplication) {
        // No model to ask: Ctrl-C acts as it does before the first set-up.
        // The signal stays blocked until this handler returns, then ends the process.
        disarm_sigint();
        raise(SIGINT);
    }
    errno = savedErrno;
}

void on_sigfpe(int, siginfo_t* info, void*) {
    if (info != nullptr && info->si_code > 0) {
        // Raised by the processor for an instruction of this program: returning
        // would execute the same instruction again.
        WriteRaw(kArithmeticFaultMessage, sizeof kArithmeticFaultMessage - 1);
        cDiagStream::CloseAfterFault(kArithmeticFaultDiagText);
        ReleaseRunLock();
        _exit(kArithmeticFaultCode);
    }
    const int savedErrno = errno;
    arm_sigfpe();
    {
        HandlerScope scope;
        RunSignalTarget* app = runningApplication.load();
        if (app != nullptr && app->FlagFloatingPointError())
            WriteRaw(kFloatingPointMessage, sizeof kFloatingPointMessage - 1);
    }
    errno = savedErrno;
}

void on_sigterm(int signalNumber) {
    if (terminationSignal == 0) terminationSignal = signalNumber;
}

int PendingTerminationSignal() { return terminationSignal; }

int TerminationStatus() {
    return terminationSignal == 0 ? 0 : kSignalStatusBase + terminationSignal;
}

const char* TerminationSignalName() {
    for (const TerminationSignal& s : kTerminationSignals)
        if (s.number == terminationSignal) return s.name;
    return "";
}

bool WaitForInputOrTermination() {
    // The termination signals are blocked while the flag is tested and
    // unblocked by ppoll itself, so one that arrives between the test and the
    // wait interrupts the wait instead of being missed.
    sigset_t termination, previous;
    sigemptyset(&termination);
    for (const TerminationSignal& s : kTerminationSignals) sigaddset(&termination, s.number);
    pthread_sigmask(SIG_BLOCK, &termination, &previous);
    bool ready = false;
    while (terminationSignal == 0) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int events = ppoll(&input, 1, nullptr, &previous);
        if (events > 0 || (events < 0 && errno != EINTR)) {
            ready = true;
            break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ready;
}

void IgnoreBrokenPipe() { SetAction(SIGPIPE, SIG_IGN); }

void arm_sigint() { SetAction(SIGINT, on_sigint); }

void disarm_sigint() { SetAction(SIGINT, SIG_DFL); }

void ignore_sigint() { SetAction(SIGINT, SIG_IGN); }

void arm_sigfpe() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = on_sigfpe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigaction(SIGFPE, &action, nullptr);
}

void SetRunningApplication(RunSignalTarget* app) {
    // A signal the process was started with ignored stays ignored: "nohup"
    // starts a run with SIGHUP ignored so that the end of the session does
    // not end the run.  The dispositions are looked at once, before this
    // program installs its own handlers.
    static bool inheritedLooked = false;
    static bool inheritedIgnored[std::size(kTerminationSignals)] = {};
    if (!inheritedLooked) {
        for (size_t i = 0; i < std::size(kTerminationSignals); ++i) {
            struct sigaction current;
            inheritedIgnored[i] = sigaction(kTerminationSignals[i].number, nullptr, &current) == 0 &&
                                  current.sa_handler == SIG_IGN;
        }
        inheritedLooked = true;
    }
    // SA_RESTART (SetAction): a signal during a write of an output file must
    // not cut that write short.
    for (size_t i = 0; i < std::size(kTerminationSignals); ++i)
        if (!inheritedIgnored[i]) SetAction(kTerminationSignals[i].number, on_sigterm);
    runningApplication.store(app);
}

RunSignalTarget* DetachRunningApplication() {
    RunSignalTarget* app = runningApplication.exchange(nullptr);
    constexpr long kHandlerPollMilliseconds = 1;
    while (handlersActive.load() != 0) SleepMilliseconds(kHandlerPollMilliseconds);
    return app;
}

void SleepMilliseconds(long milliseconds) {
    if (milliseconds <= 0) return;
    struct timespec remaining;
    remaining.tv_sec = milliseconds / 1000;
    remaining.tv_nsec = (milliseconds % 1000) * 1000000L;
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR && terminationSignal == 0) {
    }
}
