#pragma once
// A small model for the interpolator tests: the host grid model with
// "RelCellArea", "CoordX" and "CoordY" added, a control file and station
// files in its temporary directory.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "diaglog.h"
#include "gridmodel.h"
#include "meteo/meteoint.h"

// One control-file section of an input; the defaults make a plain IDW input.
struct InputSection {
    std::string name = "temperature";
    int method = 1;
    std::string stationLine = "stations.txt";
    std::string methodLine = "none";  // regression file, or the method-12 line
    int writecode = 0;
    double scaling = 1.0;
    std::string statLine = "stat_temperature.txt 0";
    double stationNodata = 9998;
    double idwWeight = 2;
    double idwFraction = 0;
    double maxDistance = 100000;
    double slope = 0;
    double ratio = 1;
    double lowerLimit = -100, lowerReplacement = -100;
    double upperLimit = 100, upperReplacement = 100;
    int szenUse = 0;
    std::string scenario;    // the scenario entries after SzenUse, when it is 1
    std::string resultFile;  // empty: result_<name>.asc

    std::string Text() const {
        std::ostringstream s;
        s << "[" << name << "]\n"
          << method << "   interpolation method\n"
          << stationLine << "\n"
          << methodLine << "\n"
          << (resultFile.empty() ? "result_" + name + ".asc" : resultFile) << "   result grid\n"
          << writecode << "   write code\n"
          << scaling << "   scaling\n"
          << statLine << "\n"
          << stationNodata << "\n"
          << idwWeight << "\n"
          << idwFraction << "\n"
          << maxDistance << "\n"
          << slope << "\n"
          << ratio << "\n"
          << lowerLimit << "\n"
          << lowerReplacement << "\n"
          << upperLimit << "\n"
          << upperReplacement << "\n"
          << szenUse << "\n"
          << scenario;
        return s.str();
    }
};

class MeteoModel : public GridModel {
public:
    // Grid of ncols x nrows cells of cellsize metres with its lower-left
    // corner at (xll, yll); every cell belongs to zone 1.
    MeteoModel(int ncols, int nrows, double cellsize, double xll = 0, double yll = 0);

    // Writes the control file of the sections and builds the interpolator of
    // the first; returns it, or null with the thrown code in error.
    std::unique_ptr<meteointerpol> Build(const std::string& controlText, const std::string& name,
                                         int& error, int64_t startDay = 1, int64_t stopDay = 31,
                                         int64_t month = 1);

    // Messages of a level in the diagnostics file that contain snippet.
    int Count(int level, const std::string& snippet) const {
        return CountDiagMessages(dir.File("diag.xml"), level, snippet);
    }
    std::string Text(int level) const { return DiagText(dir.File("diag.xml"), level); }

    double cellsize, xll, yll;
    double** coordX = nullptr;
    double** coordY = nullptr;
    std::vector<meteointerpol*> built;
};
