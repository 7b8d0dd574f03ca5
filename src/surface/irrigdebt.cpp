// The river water that irrigation's fields owe: shared among the rules by
// their requests, paid back by the fields that ask for surface water next.
#include "surface/irrigdebt.h"

#include <algorithm>
#include <utility>

#include "frame/diagstrm.h"
#include "tables/irrtable.h"

namespace {
// m³ in one mm over one km².
constexpr double kCubicMetresPerKm2Mm = 1000;
}  // namespace

void irrigationdebt::Resize(int32_t zones, int32_t ruleTotal, std::vector<double> areas) {
    zoneCount = zones;
    ruleCount = ruleTotal;
    km2 = std::move(areas);
    km2.resize(static_cast<size_t>(zones) + 1, 0.0);
    request.assign(Slot(zones + 1, 0), 0.0);
    owed.assign(request.size(), 0.0);
    rules.assign(static_cast<size_t>(ruleTotal) + 1, DatedTotal());
}

void irrigationdebt::Collect(double* shortfall, int64_t y, int64_t m, int64_t d, int64_t h) {
    for (int32_t z = 1; shortfall && z <= zoneCount; z++) {
        const double s = shortfall[z];
        shortfall[z] = 0;
        if (!(s > 0)) continue;
        // 1. The rules share the shortfall by what they asked for.  Routing
        //    only falls short of a request, so some rule asked; slot 0 keeps
        //    the water owed should none have.
        double asked = 0;
        for (int32_t r = 1; r <= ruleCount; r++) asked += request[Slot(z, r)];
        if (!(asked > 0)) {
            owed[Slot(z, 0)] += s;
            continue;
        }
        for (int32_t r = 1; r <= ruleCount; r++) {
            const double part = s * request[Slot(z, r)] / asked;
            if (!(part > 0)) continue;
            owed[Slot(z, r)] += part;
            // 2. What the rivers did not give to the rule, and when.
            rules[static_cast<size_t>(r)].Add(
                part * km2[static_cast<size_t>(z)] * kCubicMetresPerKm2Mm, y, m, d, h);
        }
    }
    std::fill(request.begin(), request.end(), 0.0);
}

double irrigationdebt::Pay(int32_t z, double mean) {
    double total = 0;
    for (int32_t r = 0; r <= ruleCount; r++) total += owed[Slot(z, r)];
    if (!(total > 0) || !(mean > 0)) return 1.0;
    // The fields keep back at most all they ask for; every rule's debt
    // falls by the same share, so that the rules' debts add up to the total.
    const double paid = std::min(total, mean);
    const double left = paid < total ? 1.0 - paid / total : 0.0;
    for (int32_t r = 0; r <= ruleCount; r++) owed[Slot(z, r)] *= left;
    return paid < mean ? 1.0 - paid / mean : 0.0;
}

void irrigationdebt::Report(cDiagStream& diag, const char* partName,
                            const irrigation_rule* table) const {
    for (int32_t r = 1; r <= ruleCount; r++) {
        const DatedTotal& rule = rules[static_cast<size_t>(r)];
        if (!rule.Any()) continue;
        double stillOwed = 0;
        for (int32_t z = 1; z <= zoneCount; z++)
            stillOwed += owed[Slot(z, r)] * km2[static_cast<size_t>(z)] * kCubicMetresPerKm2Mm;
        diag << "WARNING: in modul " << partName << ": irrigation rule " << r << " ("
             << table[r].name << "): the rivers and reservoirs could not give " << rule.Total()
             << " m3 of its surface water " << rule.Span()
             << "; its fields gave that water back in the steps after";
        if (stillOwed > 0) diag << ", except " << stillOwed << " m3 still owed at the end";
        diag << "[end-entry]";
    }
}
