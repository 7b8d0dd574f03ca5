// schneemodellklasse: the section "[snow_model]" of the storage content file,
// which carries the three glacier linear storages of every subbasin from one
// run to the next.  The snow cover itself travels in the storage grids.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/outfile.h"
#include "frame/stateset.h"
#include "frame/storagefile.h"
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
    if (controlSwitch <= 0) return;
    const bool glacierHeld = qiceStorage && qfirnStorage && qsnowStorage;
    // 1. Without a soil model no file is named: the glacier storages and
    // ice are still a state, kept in a file of the snow model's own and read
    // back with the dynamic glaciers' grids, or with the snow cover.
    // Without a glacier part there is nothing to keep.
    if (!fileName) {
        if (!glacierHeld) return;
        const int32_t ownMode = IsDynamicGlacier(glacierMethod) ? glacierReadGrid : readInitialStates;
        const StorageFileChoice own = ChooseStorageFile(fileName, readMode, ownMode);
        fileName = own.fileName;
        readMode = own.readMode;
    }
    // a mode without stored state: nothing now nor at the end
    if (readMode == kNoStorageModeA || readMode == kNoStorageModeB || readMode == 0) {
        // a continued glacier run that reads no saved ice says so
        if (glacierHeld && glacierReadGrid == 1 && IsDynamicGlacier(glacierMethod))
            *diag << "WARNING: in snow/glacier model: the glacier grids are read back, but the "
                     "storage content file is not (read mode "
                  << readMode
                  << "): the glacier runoff storages start from [ice_firn] and every glacier "
                     "with the ice of its area"
                  << kEnd;
        if (readMode != 0) return;
    }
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
    if (readMode == 0 || !glacierHeld) return;
    char path[kPathBufferSize];
    std::strcpy(path, fileName);
    PrependDirectory(InitialStateDirectory, path);
    cStoredFile file(diag, path, kSnowStorageMismatchCode);
    // 3.2 the section; a run told to continue needs the file
    if (readMode == 1) file.RequireOpen("snow/glacier model");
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
    // 3.5 the dynamic glaciers' ice and the shares the storages refer to
    if (IsDynamicGlacier(glacierMethod) && processNumber == 0) ReadGlacierState(file);
}

void schneemodellklasse::ReadGlacierState(cStoredFile& file) {
    // A file of an earlier version ends the section after the storages: the
    // glaciers keep the ice of their area, as at a start.
    if (!file.MoreValues()) {
        *diag << "WARNING: in snow/glacier model: the storage content file " << file.Path()
              << " holds no glacier ice (a file of an earlier version): every glacier starts "
                 "with the ice of its area"
              << kEnd;
        return;
    }
    // 1. the glaciers in the order of the run that wrote them; one that has
    // no cell left keeps its record
    const int64_t count = file.Integer("the number of glaciers", IntegerRange::AtLeast(0));
    file.SkipLine();
    std::vector<std::unique_ptr<glacierrecord>> stored;
    std::vector<double> iceWater;
    for (int64_t k = 0; k < count; k++) {
        const int64_t code = file.Integer("a glacier code");
        const double volume = file.Number("the volume of a glacier", StoredKind::Value);
        const double area = file.Number("the area of a glacier", StoredKind::Value);
        const double water = file.Number("the ice water of a glacier", StoredKind::Value);
        file.SkipLine();
        const auto found = glacierIndex.find(static_cast<int32_t>(code));
        if (found != glacierIndex.end() && glaciers[found->second]) {
            stored.push_back(std::move(glaciers[found->second]));
        } else {
            stored.push_back(std::make_unique<glacierrecord>(
                static_cast<int32_t>(code), numElevBands, extraWeightFactorBand0, 0, VAscaling,
                VAexponent, 0.0, 0.0, cellsize));
        }
        stored.back()->referenceVolume = volume;
        stored.back()->referenceArea = area;
        iceWater.push_back(water);
    }
    // 2. a glacier of the grids that the file does not know
    for (const auto& glacier : glaciers) {
        if (!glacier) continue;
        file.RefuseOtherSetUp("glacier " + std::to_string(glacier->code),
                              "the glacier is in GlacierCodes but not in the storage file");
    }
    glaciers = std::move(stored);
    glacierIndex.clear();
    for (size_t l = 0; l < glaciers.size(); l++) glacierIndex[glaciers[l]->code] = l;
    // 3. the shares the linear storages refer to, and whether a subbasin
    // has had glacier (its storages drain when the glacier is gone)
    for (int32_t i = 1; i <= subbasinCount; i++) {
        const int64_t code = file.Integer("subbasin code");
        if (code != i) StorageValueError("subbasin code", i, static_cast<double>(code));
        glacierStorageShare[static_cast<size_t>(i)] =
            file.Number("the glacierized share of a subbasin", StoredKind::Share);
        subbasinGlacierShares[static_cast<size_t>(i)].hasGlacier =
            file.Integer("the glacier flag of a subbasin", IntegerRange::Between(0, 1)) == 1;
        file.SkipLine();
    }
    // 4. the ice of each glacier and the ice melt it allows in the next step
    CountGlacierIce();
    for (size_t l = 0; l < glaciers.size(); l++) {
        glaciers[l]->iceWater = iceWater[l];
        glaciers[l]->SetIceMeltLimit();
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
    if (!StateFileSet::Current().OpenStorageSection(file, path, append)) {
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
        file.Print("%d\t%.17g(TG code and Qice_slr value)\n", i, valueOf(qiceStorage, i));
        file.Print("%d\t%.17g(TG code and Qfirn_slr value)\n", i, valueOf(qfirnStorage, i));
        file.Print("%d\t%.17g(TG code and Qsnow_slr value)\n", i, valueOf(qsnowStorage, i));
    }
    // the dynamic glaciers: the volume and area of the last update and the
    // ice each holds now, then the glacierized share each subbasin's storages refer to
    if (IsDynamicGlacier(glacierMethod) && !glacierStorageShare.empty() &&
        !subbasinGlacierShares.empty()) {
        file.Print("%zu (number of glaciers)\n", glaciers.size());
        for (const auto& glacier : glaciers)
            file.Print("%d\t%.17g\t%.17g\t%.17g(glacier code, volume, area and ice water)\n",
                       glacier->code, glacier->referenceVolume, glacier->referenceArea,
                       glacier->iceWater);
        for (int32_t i = 1; i <= subbasinCount; i++)
            file.Print("%d\t%.17g\t%d(TG code, glacierized share of the storages and glacier "
                       "flag)\n",
                       i, glacierStorageShare[static_cast<size_t>(i)],
                       subbasinGlacierShares[static_cast<size_t>(i)].hasGlacier ? 1 : 0);
    }
    file.Put("\n");
    file.CloseOrFail(diag);
}
