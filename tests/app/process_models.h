#pragma once
// The models of the process-model mutation tests, every file as text:
// - the example basin of examples/ over ten days, restarted from its start
//   state (state grids and storage content file), its outputs named with the
//   prefix "out_" in the run folder, with an external inflow from a dated
//   table at the outlet (snow, interception, evapotranspiration, soil,
//   land-use and soil tables, routing descriptions, a reservoir and its
//   rule);
// - the small soil basin of the soil tests with soil heat and two aquifer
//   layers of groundwater flow.
#include <dirent.h>

#include <string>

#include "app/app_test_util.h"
#include "app/reader_model.h"
#include "app/timed_run.h"
#include "frame/frame_test_util.h"
#include "soil/soilbasin.h"

namespace apptest {

const std::string kExampleFolder = std::string(FLUMO_TEST_DATA) + "/../../examples";

// Replaces the first from in text by to; a missing one fails the test.
inline void ReplaceFirst(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at == std::string::npos) {
        ADD_FAILURE() << "\"" << from << "\" not found";
        return;
    }
    text.replace(at, from.size(), to);
}

// The regular files of a directory by name (no subdirectories).
inline Files FilesOfFolder(const std::string& folder) {
    Files files;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return files;
    for (dirent* e = readdir(dir); e; e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        files[name] = frametest::ReadFile(folder + "/" + name);
    }
    closedir(dir);
    return files;
}

// The example over days firstDay..lastDay of January 2012, as "model.ctl"
// with the files it reads.  The example starts from the state in its
// state_* grids and its storage content file "state.txt_0": it is a
// restarted run.  With inflowTable the outlet also takes an inflow from a
// dated table; the routing's stored state then no longer fits, so the soil
// model and the routing start afresh (readgrid 0).
inline Files ExampleModel(int firstDay, int lastDay, bool inflowTable = false) {
    Files files;
    std::string ini = frametest::ReadFile(kExampleFolder + "/example.ini");
    ReplaceFirst(ini, "$set $outdir = output/", "$set $outdir = out_");
    ReplaceFirst(ini, "1       start day", std::to_string(firstDay) + "       start day");
    ReplaceFirst(ini, "31      end day\n12      end month\n2015",
                 std::to_string(lastDay) + "      end day\n1      end month\n2012");
    if (inflowTable) {
        // the soil model's readgrid is the third of the file
        const std::string readgrid = "1       readgrid\n";
        size_t at = ini.find(readgrid);
        for (int k = 1; k < 3 && at != std::string::npos; ++k) at = ini.find(readgrid, at + 1);
        if (at == std::string::npos)
            ADD_FAILURE() << "the soil model's readgrid is missing";
        else
            ini.replace(at, 1, "0");
        // an inflow from a dated table at the outlet: 2 to 4 m³/s through a short channel
        ReplaceFirst(ini, "TG 9 (A=1140, v=1)\n",
                     "TG 9 (A=1140, v=1)\nZL 1 = extern inflow.txt 1 5 (km=4, kf=12, bm=8, "
                     "bf=50, H=1.5, kstm=30, kstf=15, I=0.005, L=2000, A=10)\n");
        std::string inflow = "inflow at the outlet\n";
        for (int d = firstDay; d <= lastDay; ++d)
            inflow += "2012 1 " + std::to_string(d) + " 24 " + std::to_string(2 + d % 3) + "\n";
        files["inflow.txt"] = inflow;
    }
    files["model.ctl"] = ini;
    for (const auto& f : FilesOfFolder(kExampleFolder))
        if (f.first.rfind("state", 0) == 0 || f.first == "dem.asc" ||
            f.first == "lux_subbasins_1km.asc" || f.first == "soil_types.asc" ||
            f.first == "temperature.txt" ||
            f.first == "precipitation.txt" || f.first == "wind_speed.txt")
            files[f.first] = f.second;
    return files;
}

// The example's control file with its state grids written at every step
// under the names they are read from (the shipped example writes them only
// in its spin-up), so that a run leaves the whole state a continued run
// reads.  "state_soil_satt.asc", the saturation-excess grid, is an output
// that no run reads back and stays off.
inline void WriteExampleStateGrids(std::string& ini) {
    for (const char* grid : {"snow_solid", "snow_liquid", "snow_total", "snow_days", "snow_age",
                             "soil_theta", "soil_hh", "soil_hgeo", "soil_gwst", "soil_gwth",
                             "soil_gwlev", "soil_dgw"})
        ReplaceFirst(ini, std::string("state_") + grid + ".asc\n0\n",
                     std::string("state_") + grid + ".asc\n1\n");
    ReplaceFirst(ini, "state_interception.asc          interception storage grid\n0 ",
                 "state_interception.asc          interception storage grid\n1 ");
}

// The storage content file the example starts from; its runs write theirs
// as "out_" + this name.
const char kExampleStateFile[] = "state.txt_0";
// Processor time of a run of the example over a few days, with ample margin
// for the sanitizers.
constexpr double kExampleRunLimitSeconds = 120;

// Writes a model's files (such as those of ExampleModel) into dir and runs
// its "model.ctl" there, limited to limitSeconds of processor time.
inline TimedResult RunModelFiles(const Files& files, const frametest::TempDir& dir,
                                 double limitSeconds = kExampleRunLimitSeconds) {
    WriteFiles(files, dir);
    TimedRun run(dir.path(), {"model.ctl"}, limitSeconds);
    return run.Finish();
}

// The small soil basin with soil heat (explicit scheme) and groundwater flow
// in two aquifer layers, three days of air temperature from one station.
inline Files SoilHeatAndAquiferModel() {
    AppModel model;
    std::string aquifer;
    for (int n = 1; n <= 2; n++) {
        const std::string k = std::to_string(n);
        aquifer += soilbasin::DefaultGrid("aquifer_thickness_" + k, 5);
        aquifer += soilbasin::DefaultGrid("gw_k_x_" + k, 2e-5);
        aquifer += soilbasin::DefaultGrid("gw_k_y_" + k, 1e-5);
        aquifer += soilbasin::DefaultGrid("gw_storage_coeff_" + k, 0.15);
        aquifer += soilbasin::DefaultGrid("gw_boundary_fix_h_" + k, -9999);
        aquifer += soilbasin::DefaultGrid("gw_boundary_fix_q_" + k, -9999);
    }
    aquifer += soilbasin::DefaultGrid("gw_kolmation_1", 1e-8);
    soilbasin::SoilBasin(model, soilbasin::SoilSection("1 1"), aquifer);
    // switch, method, two unused values, the nineteen constants, the outputs
    model.Set("heat_transfer",
              "1\n1\n0\n0\n11\n-0.006\n800\n1500\n0.58\n1e-10\n0.5562\n2.33\n4187\n1940\n2090\n"
              "334000\n1000\n1.22\n0.5\n60\n1800\n1\n1\ntemper.txt\nthaw.stat 0\ntemper.stk\n0\n"
              "thaw.asc\n0\n");
    model.Set("groundwater_flow",
              "1\n1440\n1\n200\n1e-9\n1\n0\n0\n2\n1 1\ngwpoint.txt\n0\nhead1.asc\n0\nqx1.asc\n0\n"
              "qy1.asc\n0\nbal1.asc\n0\nhead2.asc\n0\nqx2.asc\n0\nqy2.asc\n0\nbal2.asc\n0\n");
    ThreeDailyTemperatureSteps(model, "2020 1 1 24 5\n2020 1 2 24 -2\n2020 1 3 24 1\n");
    model.WriteFiles();
    return FilesOfFolder(model.dir.path());
}

}  // namespace apptest
