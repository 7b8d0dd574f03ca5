/*
 * Writes the table of one value per zone and time row, keeps the current values reachable through
 * a shared registry, and closes a run with goodness-of-fit tables. The constructor sizes the
 * arrays of the observed entry, and the header call then publishes pointers to them, so those
 * arrays must not be resized later. The step finish gathers zone sums over the interval, turns
 * them into a buffered row and refreshes the current values. The efficiency tables come last,
 * since they flush the buffered rows and append behind them.
 */
#include "routing/routstat.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/diagstrm.h"
#include "frame/sigctl.h"

namespace {
// Lag index i stands for lag i - 10, so 0 is lag -10, 10 is lag 0 and 20 is lag +10. The sums
// passed to WriteEfficiency must be indexed the same way.
constexpr int32_t kLags = 21;
constexpr int32_t kLagZero = 10;
constexpr int32_t kTitleBytes = 1200;
constexpr const char* kSeparator = "----------------------\n";
}  // namespace

// One minus the mean squared error over the variance of o, both divided by n - 1. With o = 1, 2, 3
// and sim = 1, 2, 4, sumD2 is 1 and V is (14 - 36/3) / 2 = 1, which gives 1 - 0.5 = 0.5.
double EfficiencyRSquare(const efficiencyrecord& r) {
    const double n = r.pairs;
    if (!(n > 2)) return kEfficiencyUndefined;
    const double V = (r.sumO2 - r.sumO * r.sumO / n) / (n - 1);
    // Constant observations give V = 0, and rounding can push it slightly below; the negated test
    // also catches NaN.
    if (!(V > 0)) return kEfficiencyUndefined;
    return 1 - (r.sumD2 / (n - 1)) / V;
}

// Differs from EfficiencyRSquare in taking the mean of d out of the error, so a constant offset
// costs nothing: d = 1, 1, 1 gives E = (3 - 9/3) / 2 = 0 and a result of 1.
double EfficiencyCoeffVar(const efficiencyrecord& r) {
    const double n = r.pairs;
    if (!(n > 2)) return kEfficiencyUndefined;
    const double V = (r.sumO2 - r.sumO * r.sumO / n) / (n - 1);
    if (!(V > 0)) return kEfficiencyUndefined;
    const double E = (r.sumD2 - r.sumD * r.sumD / n) / (n - 1);
    return 1 - E / V;
}

routstatistic::routstatistic(int32_t& result, cDiagStream* diagStream, statregistryrecord* registry,
                             int32_t registryCount, int32_t statcode, zonestatrecord*& zoneRecords,
                             int32_t subbasins, int32_t decimals, char* fileName,
                             const char* outputDirectory, int32_t selectCount, int32_t* selectCodes)
    : zonalstatistic(result, diagStream, registry, registryCount, nullptr, 0, 0, zoneRecords,
                     subbasins, statcode, decimals, fileName, outputDirectory, selectCount,
                     selectCodes) {
    if (result != 0 || !IsActive()) return;
    // no total column; the observed entry has the same columns
    columnCount--;
    // Columns count from 1, so index 0 stays unused and one spare element follows the last column.
    const size_t size = static_cast<size_t>(columnCount) + 2;
    observedValues.assign(size, 0.0);
    observedSecond.assign(size, 0.0);
    observedShares.assign(size, 0.0);
    observedCodes.assign(size, 0);
}

int32_t routstatistic::ZoneColumns() const {
    if (type == 2 || type == 4) return zoneCount;
    if (type == 5 || type == 6) return selectedCount;
    return 0;
}

// Maps a 1-based output column to its index in zones; for the selecting types 5 and 6 the two
// differ.
int32_t routstatistic::ZoneOf(int32_t column) const {
    return (type == 5 || type == 6) ? selectedIndex[column] : column;
}

int64_t routstatistic::WriteStatHeader(const char* quantity, const char* partName,
                                       statregistryrecord* registry, int32_t registryCount) {
    if (!IsActive()) return kStatInactive;
    PlanStatFile(quantity, partName);
    ignore_sigint();
    // 1. a new file
    OpenStatFile("wt");
    const int32_t columns = ZoneColumns();
    std::snprintf(title, kTitleBytes, "%s_submodel:%s", quantity ? quantity : "",
                  partName ? partName : "");
    for (int32_t c = 1; c <= columns; c++) {
        const zonestatrecord& z = zones[ZoneOf(c)];
        codes[c] = observedCodes[c] = std::llround(z.code);
        shares[c] = observedShares[c] = z.share;
        currentValues[c] = 0;
    }

    // 2. registry: the own entry, and the observed entry right after it
    int64_t observedSlot = -1;
    const int32_t own = FindFreeStatRecord(registry, registryCount);
    if (own >= 0) {
        registry[own] =
            statregistryrecord{lastYear,      lastMonth,         lastDay, lastHour, columnCount,
                               currentValues, accumulatedValues, shares,  title,    codes};
        // The observed entry must directly follow the own one. If that slot is taken or lies past
        // the registry's end, observedRecord is left unset here and the result is -1.
        if (own + 1 < registryCount && !registry[own + 1].currentValues) {
            observedRecord = &registry[own + 1];
            *observedRecord = statregistryrecord{0,
                                                 0,
                                                 0,
                                                 0,
                                                 columnCount,
                                                 observedValues.data(),
                                                 observedSecond.data(),
                                                 observedShares.data(),
                                                 observedTitle,
                                                 observedCodes.data()};
            observedSlot = own + 1;
        }
    }

    // 3.-5. codes, title and area shares
    file.Print("YY\tMM\tDD\tHH");
    for (int32_t c = 1; c <= columns; c++) file.Print("\t\"%.0lf\"", zones[ZoneOf(c)].code);
    file.Print("\n%s\n", title);
    file.Print("--\t--\t--\t--");
    for (int32_t c = 1; c <= columns; c++) file.Print("\t%.7lf", shares[c]);
    file.Print("\n");
    // 6. closed again
    CloseStatFile();
    disarm_sigint();
    return observedSlot;
}

void routstatistic::FinishRoutStep(int64_t y, int64_t m, int64_t d, int64_t h) {
    if (!IsActive()) return;
    const bool sums = type == 3 || type == 4 || type == 6;
    // 1. collect the step into the interval
    stepsInInterval = stepsInInterval < 1 ? 1 : stepsInInterval;
    if (interval >= 2) {
        for (int32_t z = 1; z <= zoneCount; z++) {
            intervalSum[z] += zones[z].sum;
            if (!sums) {
                intervalCount[z] += zones[z].count;
                intervalArea[z] += zones[z].area;
            }
        }
        if (stepsInInterval < interval) return;
    }
    // 2. the row: one value per column
    row& current = rows[rowsUsed++];
    current.year = lastYear = y;
    current.month = lastMonth = m;
    current.day = lastDay = d;
    current.hour = lastHour = h;
    if (observedRecord) {
        observedRecord->year = y;
        observedRecord->month = m;
        observedRecord->day = d;
        observedRecord->hour = h;
    }
    const int32_t columns = ZoneColumns();
    for (int32_t c = 1; c <= columns; c++) {
        const int32_t z = ZoneOf(c);
        const double sum = interval >= 2 ? intervalSum[z] : zones[z].sum;
        const double count = interval >= 2 && !sums ? intervalCount[z] : zones[z].count;
        const double area = interval >= 2 && !sums ? intervalArea[z] : zones[z].area;
        // Sum types report the plain sum, the others divide by the area gathered over the same
        // steps: sums 6 and 10 over areas of 2 each give 16 / 4 = 4. A zone without count or area
        // yields 0 instead of a division by zero.
        const double value = sums ? sum : (count > 0 && area > 0 ? sum / area : 0.0);
        // The row's values count from 0, while currentValues, which the registry entry points to,
        // counts from 1.
        current.values[c - 1] = value;
        currentValues[c] = value;
    }
    valuesInRow = columns;
    // 3. a new interval
    if (interval >= 2)
        for (int32_t z = 0; z <= zoneCount; z++)
            intervalCount[z] = intervalSum[z] = intervalArea[z] = 0;
    stepsInInterval = 0;
    // The row index above is taken without a bounds check, so a full buffer has to be written out
    // before the next step.
    if (rowsUsed >= rowCapacity) WriteStatBuffer();
}

void routstatistic::WriteEfficiency(const efficiencysums& linear,
                                    const efficiencysums& logarithmic) {
    if (!IsActive()) return;
    // 1. rows first
    WriteStatBuffer();
    ignore_sigint();
    OpenStatFile("a+");
    const int32_t columns = ZoneColumns();
    struct Table {
        const char* label;
        const char* zeroLabel;
        const efficiencysums* sums;
        bool rSquare;
    };
    const Table tables[] = {{"lin. R-square", "LIN. R-SQUARE", &linear, true},
                            {"log. R-square", "LOG. R-SQUARE", &logarithmic, true},
                            {"coeff.var.lin", "COEFF.VAR.LIN", &linear, false},
                            {"coeff.var.log", "COEFF.VAR.LOG", &logarithmic, false}};
    // 2.-6. four tables of 21 lags
    for (const Table& t : tables) {
        file.Put(kSeparator);
        for (int32_t i = 0; i < kLags; i++) {
            file.Print("%s\t%d", i == kLagZero ? t.zeroLabel : t.label, i - kLagZero);
            for (int32_t c = 1; c <= columns; c++) {
                const efficiencyrecord& r = (*t.sums)[i][ZoneOf(c)];
                const double value = t.rSquare ? EfficiencyRSquare(r) : EfficiencyCoeffVar(r);
                // One decimal fewer than precision. With precision 0 the argument is -1, which
                // printf treats as not given, so six decimals appear.
                file.Print("\t%.*lf", precision - 1, value);
                // the lag-0 explained variance of the linear sums becomes the
                // statistic's current value
                if (!t.rSquare && t.sums == &linear && i == kLagZero) currentValues[c] = value;
            }
            file.Put("\n");
        }
    }
    file.Put(kSeparator);
    CloseStatFile();
    disarm_sigint();
}

void routstatistic::DeleteStatistic() {
    // The registry entry points into this object's vectors and title, so it is blanked before the
    // base class cleans up; otherwise it could outlive them.
    if (observedRecord) {
        *observedRecord = statregistryrecord{};
        observedRecord = nullptr;
    }
    zonalstatistic::DeleteStatistic();
}
