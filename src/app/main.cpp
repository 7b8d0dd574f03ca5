// Program entry: reads the command line, creates the diagnostics stream,
// prints the banner and runs every control file of the command line, one
// complete model run after another.  An int code thrown anywhere ends the
// program with that code as exit status.
#include <fcntl.h>
#include <omp.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <string>

#include "frame/diagstrm.h"
#include "frame/parallel.h"
#include "app/modapuzr.h"
#include "app/runfolders.h"
#include "frame/outputpaths.h"
#include "frame/runlock.h"
#include "frame/sigctl.h"
#include "frame/stateset.h"
#include "frame/teamstart.h"
#include "version.h"

namespace {

// Command-line options; every other argument is a control file.
const char kDiagLevelOption[] = "-diaglevel:";
const char kDiagFileOption[] = "-diagfile:";
const char kDumpModeOption[] = "-dumpmode";
const char kCloseAfterDumpOption[] = "-closeAfterDump";
// Either asks for the usage text and nothing else.
const char kHelpOption[] = "--help";
const char kShortHelpOption[] = "-h";

// The usage text; without arguments it is reported as FATAL, on request as a
// plain message.
const char kUsageLines[] =
    "\nusage: flumo <1-st cntrl-file> [<2-nd cntrl-file> ... [n-th "
    "cntrl-file]] [-diagfile:<diagnostics_file> [-diaglevel:<FATAL|ERROR|WARNING|INFO|DEBUG>]] "
    "[-dumpmode [-closeAfterDump]]\n"
    "       flumo -h | --help   (this text)\n";

// Code of a command line the program cannot work with (no arguments, an
// unknown option, a control-file path that is too long).
constexpr int kCommandLineErrorCode = 2;
// Code of a control file that cannot be opened (the set-up's code for it).
constexpr int kControlFileOpenCode = 28;
// Exit code when something other than an int code ends the program
// (the code the constructors use for such exceptions).
constexpr int kUnexpectedExceptionCode = 103;
// Where the messages go when the diagnostics file named is a control file.
const char kNoDiagFile[] = "/dev/null";
// Longest control-file path the set-up takes.
constexpr size_t kMaxControlFilePathLength = 1200;

// Lengths of the dash lines of the banner.
constexpr size_t kBannerTopDashes = 76;
constexpr size_t kBannerBottomDashes = 75;

// Version text as stored: variant, version, revision keyword, compile time.
// The keyword's dollar signs are removed before printing.
const char kStoredVersionText[] = "Flumo-KPX OpenMP, version " FLUMO_VERSION_NUMBER
                                  ", $Revision: " FLUMO_GIT_DESCRIBE "$, compiled at " __DATE__
                                  " " __TIME__;

const char kModelDescription[] =
    "Flumo-KPX: distributed grid-based runoff and water-balance simulation model\n"
    "developed and maintained by the Flumo-KPX developers\n"
    "this program comes without any warranty; check every result before use\n";

// How the idle OpenMP workers wait between parallel loops.
//
// The runtime's default lets them spin for some milliseconds before they
// sleep.  On a machine shared with other work that spinning takes processor
// time from the threads that compute, and a run with more threads becomes
// slower than one with fewer.  Workers that sleep at once (the passive
// policy) cost nothing while they wait, but waking them through the kernel
// takes some hundred microseconds per parallel loop on a virtual machine, more
// than a time step of a few thousand cells has work per loop.
//
// So the program looks at the machine as it starts.  When every thread of the
// run finds a processor that no other runnable thread wants, the workers spin
// briefly (about half a millisecond, the gaps between the loops of one time
// step) and then sleep: the loops of a step find them awake.  Otherwise they
// sleep at once, since a spinning worker that shares its processor with
// another process holds up every loop of the team until it runs again.
//
// The runtime reads these settings from the environment before main starts,
// so when the user has chosen neither a wait policy nor a spin count, the
// program starts itself again with them.  The user's own settings stay as
// they are.  A failed restart is harmless: the run goes on with the runtime's
// defaults.
constexpr char kWaitPolicy[] = "passive";
// Spins of an idle worker before it sleeps; 30000 spins took 0.6 to 0.8 ms
// on the development machine (8 virtual Intel Xeon cores).
constexpr char kSpinCount[] = "30000";
// The machine's runnable threads are sampled this often, this far apart
// (microseconds); the second highest of the samples counts.  Another run
// that computes shows its team in several samples (even one whose workers
// sleep through its serial parts), while a thread that runs only for a moment
// (the kernel freeing the files or memory of the run before, in a
// calibration's series of runs) must not send the workers to sleep for the
// whole run.
constexpr int kRunnableSamples = 5;
constexpr useconds_t kRunnableSampleGap = 2000;

// Runnable threads of the whole machine now, this one included (the fourth
// field of /proc/loadavg, "runnable/total"); -1 when it cannot be read.
int RunnableThreads() {
    FILE* file = std::fopen("/proc/loadavg", "r");
    if (file == nullptr) return -1;
    double average[3];
    int runnable = -1, total = 0;
    if (std::fscanf(file, "%lf %lf %lf %d/%d", &average[0], &average[1], &average[2], &runnable,
                    &total) != 5)
        runnable = -1;
    std::fclose(file);
    return runnable;
}

// True when the run's threads, with every other thread that wants to run
// now, fit on the processors this process may use.
bool ProcessorsFreeForTheTeam() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return false;
    const int processors = CPU_COUNT(&allowed);
    int runnable[kRunnableSamples];
    for (int sample = 0; sample < kRunnableSamples; ++sample) {
        if (sample > 0) usleep(kRunnableSampleGap);
        runnable[sample] = RunnableThreads();
        if (runnable[sample] < 1) return false;
    }
    std::sort(runnable, runnable + kRunnableSamples);
    const int others = runnable[kRunnableSamples - 2] - 1;
    return others + omp_get_max_threads() <= processors;
}

void ChooseWaitPolicy(char** argv) {
    if (std::getenv(kWaitPolicyVariable) != nullptr || std::getenv(kSpinCountVariable) != nullptr)
        return;
    if (setenv(kWaitPolicyVariable, kWaitPolicy, 0) != 0) return;
    if (omp_get_max_threads() > 1 && ProcessorsFreeForTheTeam() &&
        setenv(kSpinCountVariable, kSpinCount, 0) != 0)
        return;
    execv("/proc/self/exe", argv);
}

// Opens every standard descriptor (input, output, error) that the program
// was started without ("flumo x.ini >&-") on /dev/null.  Otherwise the first
// file the program opens, the diagnostics file say, would get its number and
// receive every console line.  An open takes the lowest free number, so the
// descriptors are taken in order.
void OpenClosedStandardDescriptors() {
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != descriptor) {
            dup2(opened, descriptor);
            close(opened);
        }
    }
}

// Options gathered from the whole command line; the last of a kind counts.
struct CommandLineOptions {
    std::string diagFileName;
    int diagLevel = kLevelDebug;
    // The level word of the last "-diaglevel:" when it names no level (it
    // means DEBUG then); unknownLevel tells whether there is one.
    bool unknownLevel = false;
    std::string unknownLevelWord;
    bool help = false;   // "-h" or "--help" anywhere on the line
    // "-spinupstate": a start state of another step taken on purpose
    bool anyStartStep = false;
};

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool IsDiagLevelOption(const char* arg) { return StartsWith(arg, kDiagLevelOption); }

bool IsDiagFileOption(const char* arg) {
    return !IsDiagLevelOption(arg) && StartsWith(arg, kDiagFileOption);
}

bool IsHelpOption(const char* arg) {
    return std::strcmp(arg, kHelpOption) == 0 || std::strcmp(arg, kShortHelpOption) == 0;
}

// True for every argument that is not a control file.
bool IsOption(const char* arg) {
    return IsDiagLevelOption(arg) || IsDiagFileOption(arg) ||
           std::strcmp(arg, kDumpModeOption) == 0 || std::strcmp(arg, kCloseAfterDumpOption) == 0 ||
           std::strcmp(arg, kSpinUpStateOption) == 0 || IsHelpOption(arg);
}

// Level word of "-diaglevel:", upper-cased (a to z only); known is false for
// a word that names no level, which means DEBUG.
int DiagLevelFromWord(std::string word, bool& known) {
    for (char& c : word)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    known = true;
    if (word == "FATAL") return kLevelFatal;
    if (word == "ERROR") return kLevelError;
    if (word == "WARNING") return kLevelWarning;
    if (word == "INFO") return kLevelInfo;
    if (word == "DEBUG") return kLevelDebug;
    known = false;
    return kLevelDebug;
}

CommandLineOptions ScanOptions(int argc, char** argv) {
    CommandLineOptions options;
    for (int i = 1; i < argc; ++i) {
        if (IsDiagLevelOption(argv[i])) {
            const char* word = argv[i] + std::strlen(kDiagLevelOption);
            bool known = true;
            options.diagLevel = DiagLevelFromWord(word, known);
            options.unknownLevel = !known;
            options.unknownLevelWord = known ? "" : word;
        } else if (IsDiagFileOption(argv[i])) {
            options.diagFileName = argv[i] + std::strlen(kDiagFileOption);
        } else if (IsHelpOption(argv[i])) {
            options.help = true;
        } else if (std::strcmp(argv[i], kSpinUpStateOption) == 0) {
            options.anyStartStep = true;
        }
    }
    return options;
}

std::string VersionText() {
    std::string text = kStoredVersionText;
    std::string printed;
    for (char c : text)
        if (c != '$') printed += c;
    return printed;
}

void PrintBanner(cDiagStream& diag) {
    diag << std::string(kBannerTopDashes, '-').c_str() << kEndEntry;
    diag << "Flumo-KPX (OpenMP) " << kEndEntry;
    diag << "64-bit Version on Linux " << kEndEntry;
    diag << "Version: " << VersionText() << kEndEntry;
    const std::string description =
        std::string(kModelDescription) + std::string(kBannerBottomDashes, '-');
    diag << description.c_str() << kEndEntry;
}

// Opens the control file (and closes it again) and reads its first byte;
// returns 0 when that works, else the errno of the failure.
int ControlFileReadError(const char* path) {
    errno = 0;
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) return errno != 0 ? errno : EIO;
    std::fgetc(file);   // a directory opens, but cannot be read
    const int error = std::ferror(file) ? (errno != 0 ? errno : EIO) : 0;
    std::fclose(file);
    return error;
}

// Checks the whole command line before any run starts, so that a mistake in
// its last argument does not show only after the runs before it: every
// argument that begins with "-" must be an option, and every control file
// must be short enough for the set-up and readable.  The first fault found,
// from left to right, ends the program.
void CheckCommandLine(cDiagStream& diag, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (IsOption(argv[i])) continue;
        if (argv[i][0] == '-') {
            diag << "FATAL: unknown option " << std::string(argv[i])
                 << " (flumo --help lists the options)" << kEndEntry;
            throw kCommandLineErrorCode;
        }
        const size_t length = std::strlen(argv[i]);
        if (length > kMaxControlFilePathLength) {
            diag << "FATAL: path of control file no. " << i << " has " << static_cast<long>(length)
                 << " characters, more than the "
                 << static_cast<long>(kMaxControlFilePathLength) << " allowed" << kEndEntry;
            throw kCommandLineErrorCode;
        }
        const int error = ControlFileReadError(argv[i]);
        if (error != 0) {
            diag << "FATAL: error opening control file " << std::string(argv[i]) << ": "
                 << std::strerror(error) << kEndEntry;
            throw kControlFileOpenCode;
        }
    }
}

// The control file of the command line that the diagnostics file would
// replace, or nullptr.  Compared as files, so that "./run.ctl" or a link to
// the control file is found too.
const char* ControlFileAsDiagFile(const std::string& diagFile, int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (!IsOption(argv[i]) && SameFile(diagFile, argv[i])) return argv[i];
    return nullptr;
}

// Says on the console (and in the diagnostics file) that a level word which
// names no level means DEBUG.
void WarnUnknownLevel(cDiagStream& diag, const CommandLineOptions& options) {
    if (!options.unknownLevel) return;
    diag << "WARNING: " << kDiagLevelOption << options.unknownLevelWord
         << " names no level (FATAL, ERROR, WARNING, INFO, DEBUG); DEBUG is used" << kEndEntry;
}

// One complete model run of the control file at argv[position].
void RunControlFile(cDiagStream& diag, int argc, char** argv, int position) {
    ModellApplication* app = new ModellApplication();
    app->init(&diag, argc, argv, position);
    SetRunningApplication(app);
    runResult = 0;
    arm_sigint();
    arm_sigfpe();
    runResult = app->run();
    app->ClearMemory();
    ReleaseRunLock();
    // Ctrl-C between runs ends the process, as before the first set-up; the
    // handlers must be done with the application before it goes.
    disarm_sigint();
    DetachRunningApplication();
    delete app;
}

// Ends the process at once with the code as exit status, after the two fatal
// reports and the closing of the diagnostics file.  Nothing of the model is
// torn down.
[[noreturn]] void AbortProgram(std::unique_ptr<cDiagStream>& diag, int code) {
    ReleaseRunLock();
    if (diag) {
        // the status is the code's even when the memory is gone
        try {
            *diag << "FATAL: Exception " << code << " caught at top level!" << kEndEntry;
            *diag << "FATAL: Program aborted with exit code " << code << kEndEntry;
        } catch (...) {
        }
        diag.reset();
    }
    std::cout.flush();
    std::_Exit(code);
}

// The code a run ends with after a failure: a failure that followed a failed
// allocation (a part that took it for another exception, a reader that could
// not hold a line) is the memory's, and ends with kOutOfMemoryCode.
int OutOfMemoryAware(cDiagStream* diag, int code) {
    if (!RanOutOfMemory() || code == kOutOfMemoryCode) return code;
    if (diag)
        *diag << "FATAL: memory allocation error: the program ran out of memory; the failure "
                 "above (code "
              << code << ") followed from it" << kEndEntry;
    return kOutOfMemoryCode;
}

}  // namespace

int main(int argc, char** argv) {
    // before anything opens a file, and before the restart below
    OpenClosedStandardDescriptors();
    IgnoreBrokenPipe();
    const CommandLineOptions options = ScanOptions(argc, argv);
    // A request for help writes the usage text and nothing else: no
    // diagnostics file, no run.
    if (options.help) {
        std::cout << (kUsageLines + 1) << std::flush;
        return 0;
    }
    ChooseWaitPolicy(argv);
    InstallOutOfMemoryNote();
    StateFileSet::Current().AllowAnyStartStep(options.anyStartStep);
    std::unique_ptr<cDiagStream> diag;
    try {
        // The diagnostics file is opened, and truncated, only once the run
        // holds the lock of its output folder (or at the end, when no run
        // came that far): a run refused because another one writes there
        // must not empty that run's diagnostics file, which has the same
        // name when both use the default or the same "-diagfile:".
        // A diagnostics file that is one of the control files is not opened
        // at all (that would empty the control file): the messages reach the
        // console only, and the FATAL below ends the program.
        const std::string diagFile =
            options.diagFileName.empty() ? kDefaultDiagFileName : options.diagFileName;
        const char* replacedControlFile = ControlFileAsDiagFile(diagFile, argc, argv);
        diag = std::make_unique<cDiagStream>(replacedControlFile ? kNoDiagFile : diagFile,
                                             options.diagLevel,
                                             /*holdFile=*/replacedControlFile == nullptr);
        SetRunningApplication(nullptr);
        PrintBanner(*diag);
        if (replacedControlFile) {
            *diag << "FATAL: the diagnostics file " << diagFile << " is the control file "
                  << std::string(replacedControlFile)
                  << "; writing it would replace the control file: name another diagnostics "
                     "file (-diagfile:<file.xml>)"
                  << kEndEntry;
            throw kCommandLineErrorCode;
        }
        StartThreadTeam(diag.get());
        if (argc < 2) {
            *diag << "FATAL: " << kUsageLines << kEndEntry;
            throw kCommandLineErrorCode;
        }
        WarnUnknownLevel(*diag, options);
        CheckCommandLine(*diag, argc, argv);
        CheckOutputFolders(*diag, argc, argv, IsOption);
        for (int position = 1; position < argc; ++position) {
            if (IsOption(argv[position])) continue;
            // SIGTERM or SIGHUP: no further control file is run
            if (PendingTerminationSignal() != 0) {
                runResult = TerminationStatus();
                *diag << "WARNING: " << TerminationSignalName() << " received: the control file "
                      << argv[position] << " and those after it are not run; exit status "
                      << runResult << kEndEntry;
                break;
            }
            RunControlFile(*diag, argc, argv, position);
        }
        // A run whose diagnostics file lost messages does not end as a
        // success: a batch job would find nothing to read afterwards.
        diag->OpenHeldFile();
        if (diag->WriteFailed() && runResult == 0) runResult = kDiagFileWriteErrorCode;
        *diag << "exitcode " << runResult << kEndEntry;
        *diag << "o.k.\n\nthe end." << kEndEntry;
        if (!diag->Close() && runResult == 0) runResult = kDiagFileWriteErrorCode;
    } catch (int code) {
        AbortProgram(diag, OutOfMemoryAware(diag.get(), code));
    } catch (const std::bad_alloc&) {
        if (diag) *diag << "FATAL: memory allocation error: the program ran out of memory" << kEndEntry;
        AbortProgram(diag, kOutOfMemoryCode);
    } catch (const std::exception& e) {
        if (diag) *diag << "FATAL: unexpected exception caught at top level: " << e.what() << kEndEntry;
        AbortProgram(diag, kUnexpectedExceptionCode);
    }
    AllowProgramEnd();
    diag.reset();
    return runResult;
}
