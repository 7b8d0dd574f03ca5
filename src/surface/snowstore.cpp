// schneemodellklasse: the section "[snow_model]" of the storage content file,
// which carries the three glacier linear storages of every subbasin from one
// run to the next.  The snow cover itself travels in the storage grids.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "frame/diagstrm.h"
#include "frame/outfile.h"
#include "frame/inputfile.h"
#include "frame/storedvalue.h"
#include "frame/valuecheck.h"
#include "surface/snowmod.h"

namespace {

const char kEnd[] = "[end-entry]";
const char kColdStart[] = "WARNING: glacier model will be run with cold start initialization values";
// Read modes of the soil model that ask for no stored state at all.
constexpr int32_t kNoStorageModeA = 2;
constexpr int32_t kNoStorageModeB = 4;
// Relative difference above which a stored value differs from the current one.
constexpr double kStorageTolerance = 1e-5;

std::string NumberText(double value) {
    std::ostringstream s;
    s << value;
    return s.str();
}

}  // namespace

void schneemodellklasse::StorageValueError(const char* label, double controlValue,
                                           double storedValue) {
    if (storageFile) std::fclose(storageFile);
    storageFile = nullptr;
    *diag << "FATAL: (snow model) error in storage file content reading " << label
          << ":\nvalue in actual control is:   " << NumberText(controlValue)
          << "\nbut value in storage file is: " << NumberText(storedValue) << "\nFlumo throws..."
          << kEnd;
    throw kSnowStorageMismatchCode;
}

int32_t schneemodellklasse::ReadStorageValue(double currentValue, const char* label) {
    // one whole word: "1,5" or "12abc" is no value, not 1 or 12
    double stored = 0;
    std::string word;
    const int32_t count =
        storageFile && ScanFileWord(storageFile, word) && ParseNumberWord(word, stored) ? 1 : 0;
    if (count != 1) StorageValueError(label, currentValue, nodata);
    const bool differs = stored != 0 ? std::fabs((stored - currentValue) / stored) > kStorageTolerance
                                     : currentValue != 0;
    if (differs) StorageValueError(label, currentValue, stored);
    return count;
}

void schneemodellklasse::ReadStorageSection(const char* fileName, int32_t readMode) {
    // 1. no name, or a mode without stored state: nothing now nor at the end
    if (controlSwitch <= 0 || !fileName || readMode == kNoStorageModeA ||
        readMode == kNoStorageModeB)
        return;
    // 2. the name of the section written at the end
    if (std::strlen(fileName) > static_cast<size_t>(kMaxPathLength)) {
        *diag << "FATAL: storage content file name longer than " << kMaxPathLength
              << " characters: " << fileName << kEnd;
        throw kCodeControlFile;
    }
    if (!storageFileName)
        storageFileName = static_cast<char*>(alloc_buffer(kPathBufferSize, 1));
    std::strcpy(storageFileName, fileName);

    // 3. the stored glacier storages, when the glacier part holds them
    if (readMode == 0 || !qiceStorage || !qfirnStorage || !qsnowStorage) return;
    char path[kPathBufferSize];
    std::strcpy(path, fileName);
    PrependDirectory(InitialStateDirectory, path);
    cStoredFile file(diag, path, kSnowStorageMismatchCode);
    // 3.2 the section
    if (!file.FindPartSection("snow_model", "[snow_model]", "snow/glacier model", "", kColdStart))
        return;
    // A count or code of the section must equal the run's own value; it is
    // read as 64 bits, so that a value beyond 32 bits is refused instead of
    // cut to one that matches.
    auto readCount = [&](int32_t current, const char* label) {
        const int64_t stored = file.Integer(label);
        if (stored != current) StorageValueError(label, current, static_cast<double>(stored));
    };
    // 3.3 the subbasin count
    readCount(subbasinCount, "number of subbasins");
    file.SkipLine();
    // 3.4 three lines per subbasin
    double* const storages[3] = {qiceStorage, qfirnStorage, qsnowStorage};
    for (int32_t i = 1; i <= subbasinCount; i++) {
        for (double* storage : storages) {
            readCount(i, "subbasin code");
            storage[i] = file.Number("the content of a glacier storage", StoredKind::Water);
            file.SkipLine();
        }
    }
}

void schneemodellklasse::WriteStorageSection(bool append) {
    // 1. no name stored: no section
    if (!storageFileName) return;
    // 2. open; a file that cannot be opened is skipped with a warning
    char path[kPathBufferSize];
    std::strcpy(path, storageFileName);
    PrependDirectory(DefaultOutputDirectory, path);
    cOutputFile file;
    if (!file.Open(path, append ? "a" : "w")) {
        *diag << "WARNING: in snow/glacier model: cannot open storage content file " << path
              << " for writing" << file.ReasonText() << ", section [snow_model] not written"
              << kEnd;
        return;
    }
    // 3. the section; a storage the glacier part does not hold is written as 0;
    // a failed write ends the run
    auto valueOf = [](const double* storage, int32_t i) { return storage ? storage[i] : 0.0; };
    file.Put("[snow_model]\n");
    file.Print("%d (number of subasins)\n", subbasinCount);
    for (int32_t i = 1; i <= subbasinCount; i++) {
        file.Print("%d\t%lf(TG code and Qice_slr value)\n", i, valueOf(qiceStorage, i));
        file.Print("%d\t%lf(TG code and Qfirn_slr value)\n", i, valueOf(qfirnStorage, i));
        file.Print("%d\t%lf(TG code and Qsnow_slr value)\n", i, valueOf(qsnowStorage, i));
    }
    file.Put("\n");
    file.CloseOrFail(diag);
}
