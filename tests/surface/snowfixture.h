#pragma once
// A small model for the snow model's unit tests: the host grid model
// (elevation 500 m, every cell of zone 1 unless changed) with
// "zonegrid_soilmodel", "albedo", "landuse1" and the forcing grids, and a
// control file with the section "[snow_model]" in its temporary directory.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/submodel_fixture.h"
#include "meteo/gridmodel.h"
#include "setup/hru.h"
#include "surface/snowmod.h"

namespace snowtest {

// The section "[snow_model]"; the defaults make method 1 with every output
// switched off.
struct SnowSection {
    int switchValue = 1;
    double timeStep = 1440;
    int method = 1;
    double transzone = 1, T0R = 0, T0 = 0, CWH = 0.1, CRFR = 0.5, C0 = 4, C1 = 2, C2 = 0.5,
           z0 = 0.01, RMFMIN = 1, RMFMAX = 3, ALBmin = 0.5, ALBmax = 0.9;
    int readgrid = 0;
    std::string statLine = " 0";   // file name suffix and statcode of every statistic
    int writecode = 0;
    std::string snowTempLine = "snowtemp.asc";
    double maxDepositionSlope = 55, maxDepositionFactor = 1, minSlideSlope = 30,
           slideMassFrac = 0.01, LWINcorr = 1, LWOUTcorr = 1;

    std::string Text() const {
        std::ostringstream s;
        const std::string w = std::to_string(writecode);
        auto grid = [&](const char* file) { s << file << ".asc\n" << w << "\n"; };
        auto stat = [&](const char* file) { s << file << ".stat" << statLine << "\n"; };
        s << "[snow_model]\n"
          << switchValue << "  switch\n"
          << timeStep << "  time step\n"
          << method << "\n"
          << transzone << "\n" << T0R << "\n" << T0 << "\n" << CWH << "\n" << CRFR << "\n"
          << C0 << "\n" << C1 << "\n" << C2 << "\n" << z0 << "\n" << RMFMIN << "\n" << RMFMAX
          << "\n" << ALBmin << "\n" << ALBmax << "\n";
        grid("rain"); stat("rain");
        grid("snow"); stat("snow");
        grid("days"); stat("days");
        grid("age"); stat("age");
        stat("albedo");
        grid("outflow"); stat("outflow");
        grid("melt"); stat("melt");
        grid("solid");
        grid("liquid");
        stat("total");
        grid("total");
        s << readgrid << "   readgrid\n";
        if (method > 4) {
            s << snowTempLine << "\n" << w << "\n";
            stat("snowtemp");
            grid("surftemp"); stat("surftemp");
            grid("inputmass"); stat("inputmass");
            grid("mobile"); stat("mobile");
            grid("deposition"); stat("deposition");
            s << maxDepositionSlope << "\n" << maxDepositionFactor << "\n" << minSlideSlope
              << "\n" << slideMassFrac << "\n" << LWINcorr << "\n" << LWOUTcorr << "\n";
        }
        return s.str();
    }
};

// Torn down as the application does: control file closed, teardown, deletion.
using SnowPtr = std::unique_ptr<schneemodellklasse, testutil::SubModelDeleter>;

class SnowModel : public GridModel {
public:
    SnowModel(int nc, int nr) : GridModel(nc, nr, 500) {
        zones[1].zoneCells = ncols * nrows;
        AddGrid("zonegrid_soilmodel", 1);
        albedo = AddGrid("albedo", 0.2);
        AddGrid("landuse1", 0);
        temperature = AddGrid("temperature", 0);
        precipitation = AddGrid("precipitation", 0);
        AddGrid("wind_speed", 2);
        AddGrid("temperature_night", 0);
    }
    ~SnowModel() { built.reset(); }

    // Writes the control file and builds the snow model, wired as the
    // application wires it (input "precipitation", initialised); null with
    // the code in error when construction fails.
    schneemodellklasse* Build(const std::string& sectionText, int& error,
                              const std::string& extraSections = "") {
        const std::string control = dir.Write("control.ini", sectionText + extraSections);
        error = 0;
        schneemodellklasse* m = nullptr;
        try {
            m = new schneemodellklasse(
                error, &diag, registry, kStatRegistryCount, "snow_model", 50.0, 10.0, 15.0, 0.0,
                0.0, 0.0, 1000.0, -9999.0, control.c_str(), 24, 0, nullptr, table,
                zoneIndex.data(), zones.data(), columns.data(),
                static_cast<int32_t>(zones.size()) - 1, static_cast<int32_t>(zoneIndex.size()) - 1,
                ncols, nrows, 1, nrows, 24,
                31, 12, 2021, 0.0, nullptr, nullptr, nullptr, false, false,
                outputDirectory.c_str(), outputDirectory.c_str(), nullptr, nullptr, nullptr, 0,
                hrus);
        } catch (int code) {
            error = code;
            return nullptr;
        }
        built.reset(m);
        if (error != 0) return nullptr;
        m->SelectInputGrid(false);
        m->SetQg(nullptr);
        return m;
    }

    // Puts cell (r, c) into zone 2 (made on first use).
    void SetZoneTwo(int r, int c) {
        if (zones.size() < 3) {
            zones.push_back(zonerecord{0, 0, 2, 0, 0});
            zoneIndex.push_back(2);
        }
        zoneGrid[r][c] = 2;
    }

    double** albedo = nullptr;
    double** temperature = nullptr;
    double** precipitation = nullptr;
    HRU* hrus = nullptr;   // the response units, when a test sets them
    SnowPtr built;
};

}  // namespace snowtest
