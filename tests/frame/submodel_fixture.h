#pragma once
// Test helpers of the sub-model base, the zone statistics and the tracer
// list: a private scratch directory, file helpers, a diagnostics stream whose
// console output is captured, and the construction of a sub-model from a
// control-file text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "frame/diagstrm.h"
#include "frame/frame_test_util.h"
#include "frame/teilmod.h"

namespace testutil {

// A directory of its own for one test, removed with everything in it.
using ScratchDir = frametest::TempDir;

using frametest::FileExists;
using frametest::ReadFile;
using frametest::WriteFile;

// Diagnostics stream whose console output lands in a string.
struct CapturedDiag {
    explicit CapturedDiag(const ScratchDir& dir) : stream(dir.File("diag.xml"), 4) {
        stream.SetConsole(&console);
    }
    std::string Text() const { return console.str(); }
    std::ostringstream console;
    cDiagStream stream;
};

using frametest::CodeOf;

// The settings a sub-model receives from the application, with defaults of a
// small grid.
struct SubModelSettings {
    std::string name = "snow_model";
    std::string controlFile;
    int32_t reportInterval = 24;
    double latitude = 50, longitude = 10, referenceMeridian = 15;
    double minToIntEnd = 0;
    double cellsize = 1000, nodata = -9999;
    int32_t outputListCount = 0;
    int32_t* outputList = nullptr;
    memorygrid* table = nullptr;
    int32_t* zoneIndexOfCode = nullptr;
    zonerecord* zoneRecords = nullptr;
    columnrange* validColumns = nullptr;
    int32_t zoneCount = 0, largestZoneCode = 0;
    int32_t ncols = 3, nrows = 2;
    std::string outputDirectory;
    int32_t subSteps = 1;
    bool sectionRequired = true;
};

inline teilmodellklasse* MakeSubModel(cDiagStream* diag, const SubModelSettings& s) {
    return new teilmodellklasse(
        diag, s.name.c_str(), s.controlFile.c_str(), 0, s.reportInterval, s.latitude, s.longitude,
        s.referenceMeridian, s.minToIntEnd, 0.0, 0.0, s.cellsize, s.nodata, s.outputListCount,
        s.outputList, s.table, s.zoneIndexOfCode, s.zoneRecords, s.validColumns, s.zoneCount,
        s.largestZoneCode, s.ncols, s.nrows, 1, s.nrows, 24, 31, 12, 2001, 0.0, nullptr, nullptr,
        nullptr, false, false, nullptr,
        s.outputDirectory.empty() ? nullptr : s.outputDirectory.c_str(), nullptr, nullptr,
        nullptr, 0, nullptr, s.subSteps, s.sectionRequired);
}

// Tears a sub-model down as the application does: its teardown, then deletion.
struct SubModelDeleter {
    void operator()(teilmodellklasse* part) const {
        if (!part) return;
        if (part->controlFile) std::fclose(part->controlFile);
        part->controlFile = nullptr;
        part->DeleteModule();
        delete part;
    }
};
using SubModelPtr = std::unique_ptr<teilmodellklasse, SubModelDeleter>;

}  // namespace testutil
