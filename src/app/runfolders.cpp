// The output folders of the control files of one command line.
#include "app/runfolders.h"

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <streambuf>
#include <vector>

#include "app/modapuzr.h"
#include "frame/diagstrm.h"
#include "frame/memgrid.h"
#include "frame/outputpaths.h"
#include "frame/runlock.h"
#include "frame/zonestat.h"
#include "setup/defltuzr.h"

namespace {

// A console that drops what it is given: reading the settings a second time
// must not repeat their messages.
class cDiscardBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};

// The diagnostics of that reading go nowhere; the run reports its faults.
constexpr char kDiscardFile[] = "/dev/null";

struct RunFolder {
    const char* controlFile;
    std::string folder;
};

}  // namespace

// The names of the meteorological inputs and the output list that the
// set-up's first step reads belong to the application of a run; a set-up
// that only looks at the settings gives them back itself.
static void FreeRunSettings(defaultini* settings) {
    if (!settings || !settings->meteoNames) return;
    for (int32_t k = 0; k <= settings->meteoInputCount; ++k) std::free(settings->meteoNames[k]);
    std::free(settings->meteoNames);
    settings->meteoNames = nullptr;
    std::free(settings->outputList);
    settings->outputList = nullptr;
}

std::string OutputFolderOf(const char* controlFile, bool& known) {
    known = false;
    cDiscardBuffer discard;
    std::ostream silentConsole(&discard);
    std::string folder;
    memorygrid* gridTable = nullptr;
    statregistryrecord* registry = nullptr;
    defaultini* settings = nullptr;
    try {
        cDiagStream silent(kDiscardFile, kLevelFatal);
        silent.SetConsole(&silentConsole);
        gridTable = AllocateMemoryGridTable();
        registry = AllocateStatRegistry(kStatRegistryCount);
        if (gridTable && registry) {
            int32_t error = 0;
            settings = new defaultini(error, &silent, controlFile, registry, kStatRegistryCount,
                                      kModelVariant, &gridTable);
            if (settings) settings->copyOnlyInMemory = true;
            bool done = false;
            // set-up step 0: the control file and its model-wide settings
            if (error == 0) settings->InitStep(done);
            if (error == 0) {
                const char* directory = settings->DefaultOutputDirectory;
                folder = directory && directory[0] ? directory : ".";
                known = true;
            }
        }
        if (settings) {
            FreeRunSettings(settings);
            settings->DeleteModule();
            delete settings;
            settings = nullptr;
        }
        silent.Close();
    } catch (...) {
        known = false;
    }
    FreeRunSettings(settings);
    delete settings;
    if (gridTable) FreeMemoryGridTable(gridTable);
    if (registry) FreeStatRegistry(registry);
    return folder;
}

void CheckOutputFolders(cDiagStream& diag, int argc, char** argv,
                        bool (*isOption)(const char*)) {
    std::vector<RunFolder> runs;
    for (int i = 1; i < argc; ++i) {
        if (isOption(argv[i])) continue;
        bool known = false;
        const std::string folder = OutputFolderOf(argv[i], known);
        if (!known) continue;
        for (const RunFolder& earlier : runs) {
            if (!SameFile(earlier.folder, folder)) continue;
            diag << "FATAL: the control files " << std::string(earlier.controlFile) << " and "
                 << std::string(argv[i]) << " both write into the output folder " << folder
                 << ": the second run would replace the first one's files; give each its own "
                    "DefaultOutputDirectory"
                 << kEndEntry;
            throw static_cast<int>(kCodeOutputFolderInUse);
        }
        runs.push_back({argv[i], folder});
    }
}
