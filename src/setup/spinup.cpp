// defaultini: the section "[SpinUp]" and the hydrologic response units.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "frame/ctlwords.h"
#include "frame/diagstrm.h"
#include "frame/exitcodes.h"
#include "frame/inputfile.h"
#include "setup/defltuzr.h"
#include "setup/hru.h"

namespace {

// Most passes of a spin-up over the model period.
constexpr int64_t kMaxSpinUpRepeats = 100000;

const char kUnitGridName[] = "HydrologicResponseUnits";
const char kUnitGridPath[] = "All_HydrologicResponseUnits";
const char kMasterGridName[] = "MasterHydrologicResponseUnits";
const char kMasterGridPathWithClasses[] = "Master_HydrologicResponseUnits";
// Largest class of one grid.
constexpr double kMaxHruClass = 9999.0;
constexpr int32_t kCodeNoFreeRecord = 12;
constexpr int32_t kCodeUnitGridMissing = 1030;
constexpr int32_t kCodeClassTooLarge = 1031;
constexpr size_t kGridNameBytes = 1201;

// One class grid of the HRU definitions.
struct classgrid {
    std::string name;
    double width;
    bool squareRoot;
    double** data;
};

// The file-name part of a path (after its last "/").
std::string FileNamePart(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace

// The growing list of units with its key map; entry 0 is the placeholder.
class hrubuilder {
public:
    hrubuilder() { units.push_back(HRU{0, Duplicate(""), 0, 0}); }
    ~hrubuilder() {
        for (HRU& unit : units) std::free(unit.key);
    }
    // The unit of key; a new key makes a new unit whose master cell is (row, col).
    uint64_t UnitOf(const std::string& key, int32_t row, int32_t col) {
        const auto found = numbers.find(key);
        if (found != numbers.end()) return found->second;
        const uint64_t number = units.size();
        units.push_back(HRU{number, Duplicate(key), row, col});
        numbers[key] = number;
        return number;
    }
    bool IsNew(const std::string& key) const { return numbers.find(key) == numbers.end(); }
    // Moves the records into one C array owned by the caller.
    void HandOut(HRU*& list, int32_t& count) {
        list = static_cast<HRU*>(std::calloc(units.size(), sizeof(HRU)));
        if (!list) throw static_cast<int>(81);
        for (size_t i = 0; i < units.size(); i++) list[i] = units[i];
        count = static_cast<int32_t>(units.size());
        units.clear();
    }

private:
    static char* Duplicate(const std::string& text) {
        char* copy = static_cast<char*>(std::calloc(text.size() + 1, 1));
        if (!copy) throw static_cast<int>(81);
        std::memcpy(copy, text.c_str(), text.size());
        return copy;
    }
    std::vector<HRU> units;
    std::map<std::string, uint64_t> numbers;
};

void defaultini::InitSpinUp(int32_t& spinUpSwitchOut, int32_t& doTemperaturePreSpinUpOut,
                            int32_t& repeatCntOut, HRU*& list, int32_t& count) {
    // 1. the list with its placeholder
    *diag << "DEBUG: Creating HRUs" << "[end-entry]";
    hrubuilder units;
    spinUpSwitchOut = doTemperaturePreSpinUpOut = repeatCntOut = 0;

    // 2. the control file
    std::string failure;
    controlFile = OpenInputFile(controlFilePath, "rt", failure);
    if (!controlFile) Fatal(("FATAL: Error opening " + failure).c_str(),
                            kCodeOpen);

    // 3. the optional section
    int32_t numGrids = 0;
    if (FindSection("[SpinUp]", false)) {
        // 4. switch, pre-SpinUp, repetitions, class grids
        ReadValue(controlFile, "%d", &spinUpSwitchOut, "SpinUp-switch not found", lineBufferA);
        if (spinUpSwitchOut != 0) {
            ReadValue(controlFile, "%d", &doTemperaturePreSpinUpOut,
                      "doTemperaturePreSpinUp not found", lineBufferA);
            // below 1 runs no step; far more passes over the period than any
            // spin-up needs are a typing error that no run could finish
            ReadValue(controlFile, "%d", &repeatCntOut, "repeatCnt not found", lineBufferA);
            CheckControlInteger("repeatCnt", repeatCntOut,
                                IntegerRange::Int32().UpTo(kMaxSpinUpRepeats));
            ReadValue(controlFile, "%d", &numGrids, "numGrids not found", lineBufferA);
            if (numGrids > 0)
                BuildUnitsFromClasses(units, numGrids);
            else
                BuildUnitsFromUnitGrid(units);
        }
    }
    if (controlFile) CloseControlFileOrFail();
    units.HandOut(list, count);
}

void defaultini::CloseControlFileOrFail() {
    FILE* file = controlFile;
    controlFile = nullptr;
    if (std::fclose(file) != 0)
        Fatal((std::string("FATAL: error closing ") + controlFilePath).c_str(), kCodeClose);
}

int32_t defaultini::CreateUnitGrid(const char* path, const char* gridName, int32_t after,
                                   const char* what) {
    int32_t index = kMemoryGridFull;
    for (int32_t r = after + 1; r < kMemoryGridFull; r++) {
        if (!memoryGrids[r].path && !memoryGrids[r].name) {
            index = r;
            break;
        }
    }
    if (index == kMemoryGridFull) {
        *diag << "FATAL: when trying to create " << what
              << " grid: no free grid found in memory (max position " << kMemoryGridFull << ")"
              << "[end-entry]";
        throw static_cast<int>(kCodeNoFreeRecord);
    }
    double** data = CreateDerivedGrid(index, path, gridName);
    for (int32_t r = 1; r <= nrows; r++)
        for (int32_t c = 1; c <= ncols; c++) data[r][c] = nodata;
    return index;
}

void defaultini::BuildUnitsFromClasses(hrubuilder& units, int32_t numGrids) {
    // 5.1 the class grids
    std::vector<classgrid> grids;
    for (int32_t g = 0; g < numGrids; g++) {
        // a definition's line: the grid's name, the class width and the mode;
        // the width of a class divides the grid's values: above 0
        std::string line;
        std::vector<std::string> words;
        if (ReadWordLine(controlFile, line)) words = LineWords(line);
        double width = 0.0;
        if (words.size() < 3 || words[0].size() >= kGridNameBytes ||
            !TextNumber(words[1].c_str(), width, "class width of an HRU definition",
                        ValueRange::Positive()))
            ControlFileError(" error reading HRU defintions ", name);
        const std::string& gridName = words[0];
        const std::string bracketed = "[" + gridName + "]";
        const int32_t index = RequireGridOf3(gridName.c_str(), bracketed.c_str(), gridName.c_str());
        grids.push_back(classgrid{gridName, width, words[2].find("sqrt") != std::string::npos,
                                  memoryGrids[index].data});
    }

    // 5.2 the unit grid and the master grid
    const int32_t unitIndex = CreateUnitGrid(kUnitGridPath, kUnitGridName, 0, "HRU");
    const int32_t masterIndex =
        CreateUnitGrid(kMasterGridPathWithClasses, kMasterGridName, unitIndex, "HRU");
    double** unitGrid = memoryGrids[unitIndex].data;
    double** masterGrid = memoryGrids[masterIndex].data;

    // 5.3, 5.4 the key of every cell and its unit
    char classText[64];
    for (int32_t r = 1; r <= nrows; r++) {
        const int32_t first = validColumns ? validColumns[r].first : 1;
        const int32_t last = validColumns ? validColumns[r].last : ncols;
        for (int32_t c = first; c <= last; c++) {
            std::string key;
            unitGrid[r][c] = nodata;
            masterGrid[r][c] = nodata;
            const bool ownCell = zoneGridData[r][c] != nodata &&
                                 (!mpiRegionsData || mpiRegionsData[r][c] == processNumber);
            if (!ownCell || grids[0].data[r][c] == nodata) continue;
            for (const classgrid& grid : grids) {
                double v = grid.data[r][c];
                if (v == nodata) break;
                unitGrid[r][c] = 0;
                if (grid.squareRoot) v = v == 0.0 ? 0.0 : std::sqrt(std::fabs(v));
                const double cls = std::floor(v / grid.width);
                if (cls > kMaxHruClass) {
                    *diag << "FATAL: Creating HRUs resulted in a re-classify result of " << cls
                          << " for grid " << grid.name << " at row=" << r << " and col=" << c
                          << ". Only 10'000 Classes are allowed for each grid. Choose a larger "
                             "class width or use lg2 spacing to reduce the amount of HRUs."
                          << "[end-entry]";
                    throw static_cast<int>(kCodeClassTooLarge);
                }
                std::snprintf(classText, sizeof classText, "%04.0lf'", cls);
                key += classText;
            }
            if (unitGrid[r][c] != 0) continue;
            const bool isNew = units.IsNew(key);
            const uint64_t number = units.UnitOf(key, r, c);
            unitGrid[r][c] = static_cast<double>(number);
            if (isNew) masterGrid[r][c] = static_cast<double>(number);
        }
    }
    CloseControlFileOrFail();

    // 7. both grids into the output directory
    WriteGrid(memoryGrids[unitIndex].path, unitGrid, WriteAsciiGrids, WriteDoubleGrids);
    WriteGrid(memoryGrids[masterIndex].path, masterGrid, WriteAsciiGrids, WriteDoubleGrids);
}

void defaultini::BuildUnitsFromUnitGrid(hrubuilder& units) {
    // 6.1 the unit grid of the grid list
    CloseControlFileOrFail();
    const int32_t unitIndex = FindGrid(kUnitGridName);
    if (unitIndex <= 0) {
        *diag << "FATAL: standard grid with identifier " << kUnitGridName
              << " not found (Hydrologic Respond Units, HRU; used for SpinUp mode)"
              << "[end-entry]";
        throw static_cast<int>(kCodeUnitGridMissing);
    }
    double** unitGrid = memoryGrids[unitIndex].data;

    // 6.2 the master grid
    const int32_t masterIndex = CreateUnitGrid(kMasterGridName, kMasterGridName, 0, "HRUMaster");
    double** masterGrid = memoryGrids[masterIndex].data;

    // 6.3 units by the grid's values; cells outside the domain and nodata
    //     cells belong to no unit
    char keyText[64];
    for (int32_t r = firstRow; r <= lastRow; r++) {
        const int32_t first = validColumns ? validColumns[r].first : 1;
        const int32_t last = validColumns ? validColumns[r].last : ncols;
        for (int32_t c = first; c <= last; c++) {
            masterGrid[r][c] = nodata;
            if (zoneGridData[r][c] == nodata || unitGrid[r][c] == nodata) continue;
            std::snprintf(keyText, sizeof keyText, "%0.lf", unitGrid[r][c]);
            const bool isNew = units.IsNew(keyText);
            const uint64_t number = units.UnitOf(keyText, r, c);
            unitGrid[r][c] = static_cast<double>(number);
            if (isNew) masterGrid[r][c] = static_cast<double>(number);
        }
    }

    // 7. both grids into the output directory; the renumbered unit grid under
    //    the file name of its source, so that an input file is never replaced
    const std::string unitFile = FileNamePart(memoryGrids[unitIndex].path);
    WriteGrid(unitFile.c_str(), unitGrid, WriteAsciiGrids, WriteDoubleGrids);
    WriteGrid(memoryGrids[masterIndex].path, masterGrid, WriteAsciiGrids, WriteDoubleGrids);
}
