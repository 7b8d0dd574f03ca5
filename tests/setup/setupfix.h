#pragma once
// Test fixture of the set-up tests: a temporary directory with a control file
// and grids, a diagnostics stream whose console output is captured, a
// memory-grid table and the defaultini object under test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/frame_test_util.h"
#include "frame/memgrid.h"
#include "setup/defltuzr.h"

namespace setuptest {

constexpr double kND = -9999.0;   // nodata of the test grids

using frametest::FileExists;
using frametest::ReadFile;

inline void WriteText(const std::string& path, const std::string& text) {
    frametest::WriteFile(path, text);
}

// ASCII grid file; rows[0] is the northernmost row.
inline void WriteAsciiGrid(const std::string& path, const std::vector<std::vector<double>>& rows,
                           double xll = 0, double yll = 0, double cellsize = 1000,
                           double nodata = kND) {
    std::ostringstream s;
    s << "ncols " << rows[0].size() << "\nnrows " << rows.size() << "\nxllcorner " << xll
      << "\nyllcorner " << yll << "\ncellsize " << cellsize << "\nnodata_value " << nodata
      << "\n";
    for (const auto& row : rows) {
        for (double v : row) s << v << " ";
        s << "\n";
    }
    WriteText(path, s.str());
}

// A defaultini over its own temporary directory.  The object is built on
// Construct(); teardown frees what the application would free.
class SetupHarness {
public:
    SetupHarness() : diag(dir + "/diag.xml", 5) {
        diag.SetConsole(&console);
        table = AllocateMemoryGridTable();
    }
    ~SetupHarness() {
        TearDown();
        FreeMemoryGridTable(table);
    }
    SetupHarness(const SetupHarness&) = delete;
    SetupHarness& operator=(const SetupHarness&) = delete;

    std::string Path(const std::string& file) const { return dir + "/" + file; }

    // Frees what the application would free, then the object's teardown.
    void TearDown() {
        if (!ini) return;
        FreeHandedOver();
        ini->DeleteModule();
        delete ini;
        ini = nullptr;
    }

    // Builds the object over the control file named file (in the directory).
    int32_t Construct(const std::string& file = "model.ctl") {
        int32_t error = -1;
        const std::string path = Path(file);
        ini = new defaultini(error, &diag, path.c_str(), nullptr, 200, 2, &table);
        return error;
    }

    // Runs InitStep until the step counter reaches step (exclusive) or the
    // set-up completes; returns the int code thrown, 0 when none.
    int RunStepsUntil(int32_t step) {
        try {
            bool done = false;
            while (!done && ini->setupStep < step) ini->InitStep(done);
        } catch (int code) {
            return code;
        }
        return 0;
    }
    int RunAll(int* calls = nullptr) {
        int count = 0;
        try {
            bool done = false;
            while (!done) {
                ini->InitStep(done);
                ++count;
            }
        } catch (int code) {
            if (calls) *calls = count;
            return code;
        }
        if (calls) *calls = count;
        return 0;
    }

    std::string Console() const { return console.str(); }

    // A model grid of the given size with the zone values in record 1, ranked;
    // no file is read.
    void InstallZoneGrid(const std::vector<std::vector<double>>& rows, double cellsize = 1000,
                         double xll = 0, double yll = 0, const char* path = "zone.asc") {
        ini->nrows = static_cast<int32_t>(rows.size());
        ini->ncols = static_cast<int32_t>(rows[0].size());
        ini->cellsize = cellsize;
        ini->xllcorner = xll;
        ini->yllcorner = yll;
        ini->nodata = kND;
        double** zone = MakeGrid(rows);
        ini->RegisterGrid(1, Path(path).c_str(), zone, nullptr, 0, "[zone_grid]", 0, 1, ini->nrows);
        ini->zoneGridData = zone;
        ini->standardGridCount = 0;
    }

    // A matrix of the object's geometry holding the given rows.
    double** MakeGrid(const std::vector<std::vector<double>>& rows) {
        double** m = ini->matrix(1, static_cast<int64_t>(rows.size()), 1,
                                 static_cast<int64_t>(rows[0].size()),
                                 static_cast<int64_t>(rows.size()));
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c) m[r + 1][c + 1] = rows[r][c];
        return m;
    }

    // Registers a listed grid (counted as standard grid) in the next record.
    int32_t AddStandardGrid(const char* name, const std::vector<std::vector<double>>& rows,
                            const char* file) {
        const int32_t index = ini->standardGridCount + 3;
        ini->RegisterGrid(index, Path(file).c_str(), MakeGrid(rows), nullptr, 0, name, 0, 1,
                          ini->nrows);
        ++ini->standardGridCount;
        return index;
    }

    void FreeHandedOver() {
        if (ini->meteoNames) {
            for (int32_t k = 1; k <= ini->meteoInputCount; ++k) std::free(ini->meteoNames[k]);
            std::free(ini->meteoNames);
            ini->meteoNames = nullptr;
        }
        std::free(ini->outputList);
        ini->outputList = nullptr;
        std::free(ini->cellCountPerInstance);
        std::free(ini->decompositionList1);
        std::free(ini->decompositionList2);
        ini->cellCountPerInstance = nullptr;
        ini->decompositionList1 = ini->decompositionList2 = nullptr;
    }

    frametest::TempDir tempDir;   // removed after the diagnostics stream is closed
    const std::string dir = tempDir.path();
    std::ostringstream console;
    cDiagStream diag;
    memorygrid* table = nullptr;
    defaultini* ini = nullptr;
};

// The sections every control file of the tests needs, with the given
// replacements of single sections.
struct ControlFile {
    std::string outputInterval = "[output_interval]\n24\n0\n0\n0\n\n";
    std::string outputList = "[output_list]\n0\n";
    std::string coordinates = "[coordinates]\n50.0\n8.0\n15.0\n1.0\n";
    std::string meteo = "[meteo_data_count]\n1\n[meteo_names]\ntemperature\n";
    std::string gridLists =
        "[zone_grid]\nzone.asc\n[elevation_model]\ndem.asc\n[standard_grids]\n0\n"
        "[variable_grids]\n0\n";
    std::string modelTime = "[model_time]\n1\n1\n1\n2019\n24\n31\n12\n2020\n";
    std::string tables = "[landuse_table]\n0\n[soil_table]\n0\n[irrigation]\n0\n";
    std::string radiation = "[radiation_correction]\n0\n";
    std::string transition = "[region_transition_distance]\n5000\n";
    std::string extra;

    std::string Text() const {
        return outputInterval + outputList + coordinates + meteo + gridLists + modelTime +
               tables + radiation + transition + extra;
    }
};

}  // namespace setuptest
