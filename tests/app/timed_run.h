#pragma once
// Runs of the built program with a time limit, for tests that feed it broken
// input: standard output and standard error are kept apart (sanitizer reports
// go to standard error), a run that uses up its processor time (or outlives
// the wall-clock guard, see child_limits.h) is killed, and several runs may
// go on at once.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/child_limits.h"
#include "frame/frame_test_util.h"

namespace apptest {

struct TimedResult {
    int status = -1;        // exit status, -1 when the program did not exit normally
    int signal = 0;         // the signal that ended it (SIGXCPU at the limit), 0 when none
    bool timedOut = false;  // ended by one of its limits (processor time or wall-clock guard)
    bool wallGuard = false; // of them the wall-clock guard: waited without computing
    double cpuSeconds = 0;  // processor time the run used
    std::string console;    // standard output
    std::string errors;     // standard error
    std::string diag;       // the diagnostics file "diag.xml"
};

// Further settings of a run: a limit of its address space in bytes (as
// `ulimit -v` sets it; 0 for none) and variables set in its environment.
struct RunSettings {
    rlim_t addressSpace = 0;
    std::vector<std::pair<std::string, std::string>> environment;
};

// One run of the program in directory dir with the given arguments (the
// diagnostics file "diag.xml" is added) and OMP_NUM_THREADS=1 (unless the
// settings give it), limited to cpuLimitSeconds of processor time;
// kWallGuardFactor times as much wall-clock time is the last guard.
class TimedRun {
public:
    TimedRun(const std::string& dir, const std::vector<std::string>& args, double cpuLimitSeconds,
             const RunSettings& settings = RunSettings())
        : dir_(dir), cpuLimit_(cpuLimitSeconds) {
        start_ = std::chrono::steady_clock::now();
        pid_ = fork();
        if (pid_ == 0) {
            if (!LimitProcessorTime(cpuLimitSeconds)) _exit(126);
            if (settings.addressSpace > 0) {
                const rlimit space{settings.addressSpace, settings.addressSpace};
                if (setrlimit(RLIMIT_AS, &space) != 0) _exit(126);
            }
            const int out = open((dir + "/stdout.txt").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
            const int err = open((dir + "/stderr.txt").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
            const int in = open("/dev/null", O_RDONLY);
            if (out < 0 || err < 0 || in < 0 || dup2(out, STDOUT_FILENO) < 0 ||
                dup2(err, STDERR_FILENO) < 0 || dup2(in, STDIN_FILENO) < 0 ||
                chdir(dir.c_str()) != 0)
                _exit(127);
            setenv("OMP_NUM_THREADS", "1", 1);
            for (const auto& variable : settings.environment)
                setenv(variable.first.c_str(), variable.second.c_str(), 1);
            std::vector<std::string> all = args;
            all.push_back("-diagfile:diag.xml");
            std::vector<char*> argv{const_cast<char*>(FLUMO_BIN)};
            for (const std::string& a : all) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(FLUMO_BIN, argv.data());
            _exit(125);
        }
    }
    ~TimedRun() {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    TimedRun(const TimedRun&) = delete;
    TimedRun& operator=(const TimedRun&) = delete;

    // True once the run has ended (or was killed by one of its limits).
    bool Poll() {
        if (done_) return true;
        int status = 0;
        rusage usage{};
        pid_t ended = pid_ > 0 ? wait4(pid_, &status, WNOHANG, &usage) : -1;
        if (ended == 0) {
            const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start_;
            if (wall.count() < kWallGuardFactor * cpuLimit_) return false;
            kill(pid_, SIGKILL);
            ended = wait4(pid_, &status, 0, &usage);
            result_.wallGuard = true;
        }
        if (ended == pid_) {
            result_.cpuSeconds = ProcessorSeconds(usage);
            if (WIFEXITED(status)) result_.status = WEXITSTATUS(status);
            if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
            // SIGXCPU at the limit, SIGKILL a second later when it was ignored
            const bool cpuLimit = result_.signal == SIGXCPU ||
                                  (result_.signal == SIGKILL && result_.cpuSeconds >= cpuLimit_);
            result_.timedOut = cpuLimit || result_.wallGuard;
        }
        done_ = true;
        result_.console = frametest::ReadFile(dir_ + "/stdout.txt");
        // a run that reached a step boundary after SIGXCPU ended itself in
        // order: still a run that used up its processor time
        if (result_.status == 128 + SIGXCPU &&
            result_.console.find("SIGXCPU received") != std::string::npos)
            result_.timedOut = true;
        result_.errors = frametest::ReadFile(dir_ + "/stderr.txt");
        // (a diagnostics file replaced by a device, /dev/full say, is not read)
        const std::string diag = dir_ + "/diag.xml";
        struct stat info {};
        if (stat(diag.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            result_.diag = frametest::ReadFile(diag);
        return true;
    }

    // Sends a signal to the run while it goes (SIGTERM as a batch system's
    // time limit, SIGKILL as a node that fails).
    void Send(int signalNumber) const {
        if (pid_ > 0 && !done_) kill(pid_, signalNumber);
    }

    // Waits for the end of the run.
    const TimedResult& Finish() {
        while (!Poll()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return result_;
    }
    const TimedResult& Result() const { return result_; }

private:
    std::string dir_;
    double cpuLimit_;
    std::chrono::steady_clock::time_point start_;
    pid_t pid_ = -1;
    bool done_ = false;
    TimedResult result_;
};

// The descriptions of the FATAL lines (level 0) of a diagnostics file.
inline std::vector<std::string> FatalLines(const std::string& diagXml) {
    static const std::string kStart = "<line level=\"0\" description= \"";
    std::vector<std::string> lines;
    for (size_t pos = diagXml.find(kStart); pos != std::string::npos;
         pos = diagXml.find(kStart, pos + 1)) {
        const size_t from = pos + kStart.size();
        const size_t to = diagXml.find("\"/>", from);
        lines.push_back(diagXml.substr(from, to == std::string::npos ? std::string::npos : to - from));
    }
    return lines;
}

// True when a FATAL line names a cause: every line but those with which the
// application and the program entry pass an error on.
inline bool HasCauseMessage(const std::string& diagXml) {
    static const char* const kPassedOn[] = {
        "exceptions in ModellApplication::init() caught!",
        "Exception in Modellapplication::run() caught!",
        "Exception in Modellapplication::ClearMemory() caught!",
        "Exception in Modellapplication::WaitForFile() caught!",
        " caught at top level!",
        "Program aborted with exit code ",
    };
    for (const std::string& line : FatalLines(diagXml)) {
        bool passedOn = false;
        for (const char* text : kPassedOn)
            if (line.find(text) != std::string::npos) passedOn = true;
        if (!passedOn) return true;
    }
    return false;
}

// True when standard error holds a report of AddressSanitizer,
// LeakSanitizer or UndefinedBehaviorSanitizer.
inline bool HasSanitizerReport(const std::string& errors) {
    return errors.find("Sanitizer") != std::string::npos ||
           errors.find("runtime error:") != std::string::npos;
}

}  // namespace apptest
