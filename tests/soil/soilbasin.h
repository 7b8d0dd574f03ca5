#pragma once
// The basin of the soil model's program tests: a 3 x 3 grid with two
// subbasins, land use 5 and a four-layer loam on every cell, the grids the
// soil model binds from the switched-off parts made by the set-up from
// default values, and the section "[unsatzon_model]" with every output off.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_test_util.h"

namespace soilbasin {

constexpr double kNoData = -9999;

// The per-subbasin block of the two subbasins: codes, then the parameters
// of each.
const char* const kTwoSubbasins = "1 2\n12 12\n24 24\n1 1\n100 100\n5 5\n0.5 0.5\n";

// "[unsatzon_model]": switch 1, a daily step, the method, no river exchange,
// ponding, drainage or clay layer, every statistic and grid off, the control
// point, the per-subbasin block, readgrid and the storage file.
inline std::string SoilSection(const std::string& controlPoint = "0 0", int methode = 2,
                               const std::string& block = kTwoSubbasins,
                               const std::string& iniGwLevel = "2", int readgrid = 0) {
    std::string s = "1\n1440\n" + std::to_string(methode) + "\n0\n0\n0\n0\n1e-8\n" + iniGwLevel +
                    "\n";
    const char* stats[] = {"qdrain", "gwstand", "gwn", "sb1", "sb2", "root", "infex", "pond",
                           "qd",     "qi",      "qb",  "qg",  "gwin", "gwex", "macro", "infilt"};
    for (const char* st : stats) s += std::string(st) + ".stat 0\n";
    const char* grids[] = {"sb05", "sb1",  "wurz", "theta", "hh",    "hgeo",  "qu",   "gwst",
                           "gwth", "gwn",  "gwlev", "qdrain", "satt", "infex", "qd",  "qi",
                           "dgw",  "gwin", "gwex", "pond",  "upr",   "perc",  "macro", "irrig"};
    for (const char* g : grids) s += std::string(g) + ".asc\n0\n";
    return s + controlPoint + "\nqbot.txt\ntheta.txt\nhhyd.txt\nother.txt\netr.txt\ninter.txt\n" +
           block + std::to_string(readgrid) + "\nstorage.txt\n";
}

// Sets the statcode of a statistic ("qg.stat") or the writecode of a grid
// ("dgw.asc") in a section made by SoilSection.
inline void SetCode(std::string& section, const std::string& entry, const std::string& code) {
    const bool stat = entry.size() > 5 && entry.compare(entry.size() - 5, 5, ".stat") == 0;
    const std::string from = entry + (stat ? " 0\n" : "\n0\n");
    const std::string to = entry + (stat ? " " : "\n") + code + "\n";
    section.replace(section.find(from), from.size(), to);
}

// Writes the state grids and stacks at every step under their own names
// (writecode 1), so that a later run can start from them (readgrid 1), and
// the total-runoff table every step (statcode 2001).
inline void WriteStateEveryStep(std::string& section) {
    for (const char* g : {"theta", "hh", "hgeo", "gwst", "gwth", "gwlev", "dgw"})
        SetCode(section, std::string(g) + ".asc", "1");
    SetCode(section, "qg.stat", "2001");
}

// A line of the grid list: the set-up makes the grid from a default value.
inline std::string DefaultGrid(const std::string& name, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return name + ".asc " + name + " fillcode=0 readcode=0 defaultValue=" + text + "\n";
}

// The grid list of the basin: land use and soil from "lu.asc" and
// "soil.asc", the soil model's zones from the zone grid, the grids of the
// switched-off parts from default values (the precipitation too unless
// precipitationGrid is false: then it comes from a meteo input) and the
// further lines moreGrids.
inline std::string GridList(bool precipitationGrid = true, const std::string& moreGrids = "") {
    std::string grids = "lu.asc landuse fillcode=0\nsoil.asc soil_types fillcode=0\n"
                        "zone.asc zonegrid_soilmodel fillcode=0\n";
    for (const char* g : {"albedo", "pot_transpiration0", "pot_transpiration1",
                          "real_transpiration0", "real_transpiration1", "potential_evaporation",
                          "real_evaporation", "slope_angle", "precipitation"})
        if (precipitationGrid || std::string(g) != "precipitation") grids += DefaultGrid(g, 0);
    grids += moreGrids;
    int count = 0;
    for (char ch : grids) count += ch == '\n';
    return std::to_string(count) + "\n" + grids;
}

// The soil table of soil 3: a loam of four 0.2 m layers with the saturated
// conductivity ksat (m/s).
inline std::string LoamTable(const std::string& ksat = "1e-5") {
    return "1\n3 loam method = MultipleHorizons; {\n  layers = 4; thickness = 0.2; ksat = " + ksat +
           "; theta_sat = 0.45; theta_res = 0.05;\n  alpha = 2; Par_n = 2;\n}\n";
}

// Land use 5 (meadow) and soil 3 (LoamTable) on every cell of the model's
// zone grid, with the tables that hold them.
inline void LandUseAndSoil(apptest::AppModel& model) {
    std::vector<std::vector<double>> landuse = model.zone, soil = model.zone;
    for (auto& row : landuse)
        for (double& v : row) v = v == kNoData ? kNoData : 5;
    for (auto& row : soil)
        for (double& v : row) v = v == kNoData ? kNoData : 3;
    model.WriteGrid("lu.asc", landuse);
    model.WriteGrid("soil.asc", soil);
    model.Set("landuse_table",
              "1\n5 meadow 0.2 50 55 60 65 70 75 80 85 90 95 100 105 80 120 240 300 1 2 3 4 "
              "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.3 0.4 0.5 0.6 0.9 40\n");
    model.Set("soil_table", LoamTable());
}

// Writes the basin's grids and sets its sections (see GridList for
// moreGrids and precipitationGrid).
inline void SoilBasin(apptest::AppModel& model, const std::string& section = SoilSection(),
                      const std::string& moreGrids = "", bool precipitationGrid = true) {
    const double ND = kNoData;
    model.zone = {{1, 1, 2}, {1, 2, 2}, {1, 1, ND}};
    model.dem = {{500, 510, 520}, {530, 540, 550}, {560, 570, ND}};
    LandUseAndSoil(model);
    model.Set("standard_grids", GridList(precipitationGrid, moreGrids));
    model.Set("unsatzon_model", section);
}

// A run that must end with the given exit status and print text.
inline void ExpectRunEnds(const apptest::RunResult& run, int status, const std::string& text) {
    EXPECT_EQ(run.status, status) << run.console;
    EXPECT_NE(run.console.find(text), std::string::npos) << run.console;
}

// The values of a grid or stack the model wrote in binary doubles (write
// code 1 with "WriteDoubleGrids = 1"): a header of twelve doubles, then the
// cells row by row, a stack with its levels 0..n per cell.
inline std::vector<double> BinaryValues(const std::string& path) {
    constexpr size_t kHeaderValues = 12;
    const std::string bytes = apptest::ReadFile(path);
    std::vector<double> values(bytes.size() / sizeof(double));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
    EXPECT_GT(values.size(), kHeaderValues) << path;
    if (values.size() <= kHeaderValues) return {};
    return {values.begin() + kHeaderValues, values.end()};
}

// The soil water (m3) of a binary theta stack of the four-layer loam (levels
// 1..4, 0.2 m each) over cells of cellM2.
inline double SoilWaterM3(const std::string& thetaPath, double cellM2) {
    constexpr size_t kLevels = 5;
    constexpr double kLayerM = 0.2;
    const std::vector<double> theta = BinaryValues(thetaPath);
    double sum = 0;
    for (size_t cell = 0; cell + kLevels <= theta.size(); cell += kLevels)
        for (size_t k = 1; k < kLevels; k++)
            if (theta[cell + k] != kNoData) sum += theta[cell + k] * kLayerM * cellM2;
    return sum;
}

}  // namespace soilbasin
