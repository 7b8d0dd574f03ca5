#pragma once
// routstatistic: the statistic table of the routed discharge of every
// subbasin.  It is the frame's zone statistic with four differences: no total
// column; a second registry entry "observed Runoff" for the observed values;
// its own step finish; and the efficiency tables that compare routed with
// observed discharge for the lags -10..+10, appended at the end of a run.
#include <cstdint>
#include <vector>

#include "frame/zonestat.h"

// Six sums of one subbasin and lag: pairs, sum of d, sum of d², pairs, sum
// of o, sum of o² (d = sim - obs or ln sim - ln obs, o = obs or ln obs).
struct efficiencyrecord {
    double pairs = 0, sumD = 0, sumD2 = 0, pairs2 = 0, sumO = 0, sumO2 = 0;
};
// [lag index 0..20][subbasin 1..N]
using efficiencysums = std::vector<std::vector<efficiencyrecord>>;

// Written for a measure that cannot be computed (too few pairs, no variance).
constexpr double kEfficiencyUndefined = -9999.0;

// Nash-Sutcliffe form and explained variance of one record.
double EfficiencyRSquare(const efficiencyrecord& r);
double EfficiencyCoeffVar(const efficiencyrecord& r);

class routstatistic : public zonalstatistic {
public:
    routstatistic(int32_t& result, cDiagStream* diag, statregistryrecord* registry,
                  int32_t registryCount, int32_t statcode, zonestatrecord*& zoneRecords,
                  int32_t subbasins, int32_t precision, char* fileName, const char* outputDirectory,
                  int32_t selectedCount, int32_t* selectedCodes);

    // Header without a total column; returns the registry slot of the
    // observed-runoff entry (-1 when it has none).
    int64_t WriteStatHeader(const char* quantity, const char* partName,
                            statregistryrecord* registry, int32_t registryCount) override;
    void DeleteStatistic() override;
    // End of one step, after the routing model added one value per subbasin.
    void FinishRoutStep(int64_t y, int64_t m, int64_t d, int64_t h);
    // Appends the four efficiency tables to the file.
    void WriteEfficiency(const efficiencysums& linear, const efficiencysums& logarithmic);

    // The observed-runoff entry: one value per column.
    std::vector<double> observedValues, observedSecond, observedShares;
    std::vector<int64_t> observedCodes;
    char observedTitle[32] = "observed Runoff";
    statregistryrecord* observedRecord = nullptr;

private:
    int32_t ZoneColumns() const;
    int32_t ZoneOf(int32_t column) const;
};
