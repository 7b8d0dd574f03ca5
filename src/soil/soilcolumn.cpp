// One soil column through one model sub-step.
#include "soil/soilcolumn.h"

#include "tables/soiltab.h"

SoilColumn::SoilColumn(int layers, int landuseLayers) : n(layers), L(landuseLayers) {}

void SoilColumn::Bind(const soil_class& s, const ColumnSettings& settings,
                      const ColumnForcing& forcing, ColumnState& state) {
    soil = &s;
    set = &settings;
    in = &forcing;
    st = &state;
}

double SoilColumn::Liquid(int k) const { return in && in->liquid_fraction ? in->liquid_fraction[k] : 1.0; }

int RunColumnSubstep(SoilColumn&, const ColumnPlace&, ColumnOutputs&) { return kColumnOk; }
int WaterStepCount(const SoilColumn&) { return 1; }
void ReportCloseAfterDump(cDiagStream*) {}
void ReportLogOpenError(cDiagStream*, const std::string&) {}
int GroundwaterLevelFromScan(int top, int layers) { return top <= 0 ? layers : (top > 1 ? top - 1 : 1); }
int GroundwaterTableLayer(const soil_class&, const double*, int) { return 1; }
double DepthIntegral(const soil_class&, const double*, int, double, double, double) { return 0; }
double RootZoneWaterContent(const soil_class&, const double*, double, double) { return 0; }
std::string CheckColumnSoil(const soil_class&) { return ""; }
