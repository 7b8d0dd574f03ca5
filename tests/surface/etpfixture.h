#pragma once
// A small model for the evapotranspiration and interception tests: the host
// grid model (elevation 0) with the input grids a test adds, and the modules
// built from their sections written to a control file in its temporary
// directory.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "meteo/gridmodel.h"
#include "setup/hru.h"
#include "surface/etpetr.h"
#include "surface/interzep.h"
#include "tables/landuse.h"
#include "tables/multilayer.h"

namespace etptest {

// The values of the section after switch and time step; the defaults are
// valid for every method.
struct EtSection {
    int method = 1;
    std::string pec = "1 1 1 1 1 1 1 1 1 1 1 1";
    std::string fh = "0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2";
    std::string fk = "0.5";
    std::string etpName = "etp.asc", etrName = "etr.asc", eipName = "eip.asc";
    std::string etpStat = "etp.stat 0", etrStat = "etr.stat 0", eipStat = "eip.stat 0";
    int etpWrite = 0;
    std::string coefficients = "0.2 0.3 0.25 0.25";
    std::string cs = "0.072 -0.808 1.749 -0.239";
    std::string transmissivity = "0.7 0.05";
    std::string heightScale = "1000";
    std::string amplitudes = "5 6 7 8 9 10 10 9 8 7 6 5";
    std::string shares = "0.6 0.1";
    std::string cloudiness = "cloud.stat 0";

    std::string Text(int etSwitch, double stepMinutes) const {
        std::ostringstream s;
        s << "[evapotranspiration]\n"
          << etSwitch << "   switch\n"
          << stepMinutes << "   time step\n"
          << method << "   method\n"
          << pec << "   PEC\n"
          << fh << "   fh\n"
          << fk << "   fk\n"
          << etpName << "\n" << etpWrite << "\n" << etpStat << "\n"
          << etrName << "\n0\n" << etrStat << "\n"
          << "evap.asc\n0\nevap.stat 0\n"
          << "evar.asc\n0\nevar.stat 0\n"
          << "evrs.asc\n0\nevrs.stat 0\n"
          << eipName << "\n0\n" << eipStat << "\n"
          << "rgex.stat 0\n"
          << coefficients << "   c0..c3\n"
          << cs << "   CS\n"
          << transmissivity << "   transmissivity\n"
          << heightScale << "   height scale\n"
          << amplitudes << "   amplitudes\n"
          << shares << "   day share, annual variation\n"
          << cloudiness << "\n";
        return s.str();
    }
};

// Tears a part down as the application does: its teardown, then deletion.
template <class Part>
struct PartDeleter {
    void operator()(Part* part) const {
        if (!part) return;
        part->DeleteModule();
        delete part;
    }
};
using ModulePtr = std::unique_ptr<verdunstungsmodellklasse, PartDeleter<verdunstungsmodellklasse>>;
using InterceptionPtr =
    std::unique_ptr<interzeptionsmodellklasse, PartDeleter<interzeptionsmodellklasse>>;

// The "[interception_model]" section: switch, step, method, the three grids
// with writecodes and statistics, the water layer per unit of leaf area and
// the readgrid switch.
inline std::string InterceptionSection(int interceptionSwitch, int method,
                                       double maxWaterLayer = 0.5,
                                       const std::string& statcodes = "0",
                                       int readgrid = 0) {
    return "[interception_model]\n" + std::to_string(interceptionSwitch) + "\n1440\n" +
           std::to_string(method) + "\nthroughfall.asc\n0\ntf.stat " + statcodes +
           "\nievap.asc\n0\nievap.stat " + statcodes + "\nistor.asc\n0\nistor.stat " +
           statcodes + "\n" + std::to_string(maxWaterLayer) + "\n" + std::to_string(readgrid) +
           "\n";
}

class EtModel : public GridModel {
public:
    EtModel(int nc = 2, int nr = 1) : GridModel(nc, nr, 0) {}
    ~EtModel() {
        interception.reset();
        module.reset();
        delete[] multilayer;
        delete[] landuse;
    }

    // Releases the record of name; returns its index (0 when there is none).
    int32_t Remove(const std::string& name) {
        for (int32_t i = 1; i < kMemoryGridFull; ++i) {
            if (table[i].name && name == table[i].name) {
                registrar->ReleaseGrid(i);
                return i;
            }
        }
        return 0;
    }

    // The land-use and land-use parameter grids of the layers 1..layers, all
    // cells alike.
    struct Layer {
        double lai = 3, vcf = 1, rsc = 80, rsi = 20, z0 = 0.5;
    };
    void AddLayers(const std::vector<Layer>& layers) {
        for (size_t i = 0; i < layers.size(); i++) {
            const std::string k = std::to_string(i + 1);
            AddGrid("landuse" + k, 1);
            AddGrid("leaf_area_index" + k, layers[i].lai);
            AddGrid("vegetation_coverage_degree" + k, layers[i].vcf);
            AddGrid("SurfaceCanopyResistance" + k, layers[i].rsc);
            AddGrid("SurfaceIntercepResistance" + k, layers[i].rsi);
            AddGrid("RoughnessLength" + k, layers[i].z0);
        }
    }
    // The inputs of a Penman-Monteith cell with the given layers.
    void PenmanInputs(const std::vector<Layer>& layers) {
        AddGrid("temperature", 20);
        AddGrid("wind_speed", 2);
        AddGrid("air_humidity", 0.5);
        AddGrid("global_radiation", 3000);
        AddGrid("albedo", 0.2);
        AddGrid("SurfaceEvaporationResistance", 200);
        AddLayers(layers);
    }
    // A multilayer table of one entry with n layers.
    void MultilayerTable(int n, double kExtinct = 0.3, double laiScale = 10) {
        multilayer = new multilayer_landuse_class[2];
        multilayer[0].code = 1;
        multilayer[1].code = 1;
        multilayer[1].layer_count = n;
        multilayer[1].k_extinct = kExtinct;
        multilayer[1].LAI_scale = laiScale;
        AddGrid("landuse", 1);
    }

    // Builds the module from the section; error gets its code.
    verdunstungsmodellklasse* Build(const EtSection& section, double stepMinutes, int& error,
                                    int etSwitch = 1, const std::string& extra = "") {
        const std::string control =
            dir.Write("control.ini", section.Text(etSwitch, stepMinutes) + extra);
        module.reset(Construct<verdunstungsmodellklasse>("evapotranspiration", control, error,
                                                         nullptr, hrus));
        return module.get();
    }

    // Builds the interception module from its section; error gets its code.
    interzeptionsmodellklasse* BuildInterception(const std::string& sectionText, int& error) {
        const std::string control = dir.Write("interception.ini", sectionText);
        interception.reset(Construct<interzeptionsmodellklasse>("interception_model", control,
                                                                error, landuse, nullptr));
        return interception.get();
    }

    // Constructs a part from the control file as the application does, with
    // the land-use table and response units given; error gets its code.
    template <class Part>
    Part* Construct(const char* name, const std::string& control, int& error,
                    landuse_class* landuseTable, HRU* units) {
        error = 0;
        return new Part(error, &diag, registry, kStatRegistryCount, name, latitude, longitude,
                        15.0, 0.0, 0.0, 0.0, 1000.0, -9999.0, control.c_str(), 24, 0, nullptr,
                        table, zoneIndex.data(), zones.data(), columns.data(), 1, 1, ncols, nrows,
                        1, nrows, 24, 31, 12, 2030, 0.0, landuseTable, nullptr, multilayer, false,
                        false, outputDirectory.c_str(), outputDirectory.c_str(), nullptr, nullptr,
                        nullptr, 0, units);
    }

    double latitude = 50, longitude = 15;
    multilayer_landuse_class* multilayer = nullptr;
    landuse_class* landuse = nullptr;
    HRU* hrus = nullptr;   // non-null: hydrologic response units are on
    ModulePtr module;
    InterceptionPtr interception;
};

}  // namespace etptest
