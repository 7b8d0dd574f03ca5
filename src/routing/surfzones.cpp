// Flow-travel-time zones of surface routing: set-up from the flow times of the
// cells, the queue shift at each step opening, the accumulation after each
// soil sub-step and the linear storages at the step end.
#include "routing/surfzones.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frame/diagstrm.h"

int32_t SurfaceZones::ZoneOf(int32_t s, double flowTime) const {
    const double last = maxzeit[static_cast<size_t>(s)];
    const double z = std::floor(flowTime);
    return static_cast<int32_t>(std::min(std::max(z, 1.0), last));
}

void SetUpZones(SurfaceZones& zones, int32_t N, int32_t T, const std::vector<SurfaceZoneCell>& cells,
                bool haveFlowTimes, const std::vector<int32_t>& codes, const char* flowTimesName,
                cDiagStream* diag, std::string& log) {
    zones.subbasins = N;
    zones.tracers = T;
    // 1./2. number of zones per subbasin: the longest flow time, at least 1
    zones.maxzeit.assign(static_cast<size_t>(N) + 1, haveFlowTimes ? 0.0 : 1.0);
    if (haveFlowTimes)
        for (const SurfaceZoneCell& cell : cells) {
            double& longest = zones.maxzeit[static_cast<size_t>(cell.subbasin)];
            longest = std::max(longest, std::max(1.0, std::floor(cell.flowTime)));
        }
    // 3. zeroed records
    auto allocate = [&](SurfaceZones::ZoneArray& a) {
        a.assign(static_cast<size_t>(T) + 1, {});
        for (int32_t t = 0; t <= T; t++) {
            a[t].assign(static_cast<size_t>(N) + 1, {});
            for (int32_t s = 1; s <= N; s++)
                a[t][s].assign(static_cast<size_t>(zones.maxzeit[s]) + 1,
                               flowtimezone{0, 0, 0, 0, 0});
        }
    };
    allocate(zones.QD);
    allocate(zones.QI);
    // 4. without flow times: one zone taking everything
    if (!haveFlowTimes) {
        for (int32_t t = 0; t <= T; t++)
            for (int32_t s = 1; s <= N; s++) zones.QD[t][s][1].rel = zones.QI[t][s][1].rel = 1;
        log += "flow time distribution will not be calculated (no flow time grid provided)\n";
        return;
    }
    // 5.1 cell weights per zone (the water rows)
    for (const SurfaceZoneCell& cell : cells) {
        const int32_t z = zones.ZoneOf(cell.subbasin, cell.flowTime);
        for (auto* a : {&zones.QD, &zones.QI}) {
            (*a)[0][cell.subbasin][z].n += cell.weight;
            (*a)[0][cell.subbasin][z].RelCellSum += cell.weight;
        }
    }
    // 5.2/5.3 shares per zone, with the distribution for the log
    log += "Flow time distribution:\n";
    char text[64];
    for (int32_t s = 1; s <= N; s++) {
        const int32_t count = static_cast<int32_t>(zones.maxzeit[s]);
        std::snprintf(text, sizeof text, "TG\t%4d\t(%3d\tZonen):", codes[s], count);
        log += text;
        double total = 0;
        for (int32_t z = 1; z <= count; z++) total += zones.QD[0][s][z].n;
        if (count < 1 || total == 0) {
            *diag << "FATAL: all cells in " << flowTimesName << ", subbasin " << codes[s]
                  << " are NODATA!" << "[end-entry]";
            throw kSurfCodeZoneWithoutCells;
        }
        for (int32_t z = 1; z <= count; z++) {
            const double share = zones.QD[0][s][z].n / total;
            for (int32_t t = 0; t <= T; t++)
                for (auto* a : {&zones.QD, &zones.QI}) {
                    (*a)[t][s][z].zonenwert = z;
                    (*a)[t][s][z].rel = share;
                }
            std::snprintf(text, sizeof text, "\t%5.3f", share);
            log += text;
            if (z == 1 && share == 0) {
                *diag << "FATAL: in flow-travel-time grid: the first time zone of subbasin " << s
                      << " has no cells!" << "[end-entry]";
                throw kSurfCodeFirstZoneEmpty;
            }
            zones.QD[0][s][z].n = 0;
        }
        log += "\n";
    }
    // 6. zone z starts with the weights of every cell of zone z and farther
    for (int32_t s = 1; s <= N; s++)
        for (int32_t z = static_cast<int32_t>(zones.maxzeit[s]) - 1; z >= 1; z--)
            for (auto* a : {&zones.QD, &zones.QI}) {
                (*a)[0][s][z].n += (*a)[0][s][z + 1].n;
                (*a)[0][s][z].RelCellSum += (*a)[0][s][z + 1].RelCellSum;
            }
}

void ShiftZones(SurfaceZones& zones) {
    for (auto* a : {&zones.QD, &zones.QI}) ShiftFlowTimeZones(*a);
}

void AddCellWater(SurfaceZones& zones, int32_t s, int32_t z, double w, double D, double I,
                  bool river, int32_t k) {
    flowtimezone& d = zones.QD[0][s][z];
    flowtimezone& i = zones.QI[0][s][z];
    d.n += 1;
    d.RelCellSum += w;
    if (river) d.sx += w * D * k;
    // interflow counts with the same sub-step factor as direct runoff, so
    // that zone 1 yields the step's sum and not the mean of a sub-step
    i.n += 1;
    i.RelCellSum += w;
    i.sx += w * I * k;
}

void AddCellTracer(SurfaceZones& zones, int32_t t, int32_t s, int32_t z, double w, double D,
                   double I, double cD, double cI, bool river, bool evaporating) {
    flowtimezone& d = zones.QD[t][s][z];
    flowtimezone& i = zones.QI[t][s][z];
    if (river) d.sx += cD * w * D;
    d.n += D;
    d.RelCellSum += w * D;
    i.sx += evaporating ? w * cI * I : w * cI;
    i.n += I;
    i.RelCellSum += w * I;
}

void ZoneOutflow(SurfaceZones& zones, double dtMinutes, const double* kelsqd,
                 const double* kelsqi, double** QBb, double** QD, double** QI, double** QDd,
                 double** QIi, double** Qg) {
    auto outflow = [](const flowtimezone& z) { return z.RelCellSum > 0 ? z.sx / z.RelCellSum : 0.0; };
    // a linear storage of one runoff component: the water row, then each
    // tracer's concentration mixed by the water that entered and that was held
    auto storage = [&](const SurfaceZones::ZoneArray& a, double** in, double** out, int32_t s,
                       double b) {
        const double held = out[0][s];
        in[0][s] = outflow(a[0][s][1]);
        out[0][s] = in[0][s] * (1 - b) + b * held;
        for (int32_t t = 1; t <= zones.tracers; t++) {
            in[t][s] = outflow(a[t][s][1]);
            out[t][s] = out[0][s] > 0
                            ? (in[0][s] * in[t][s] * (1 - b) + held * out[t][s] * b) / out[0][s]
                            : 0.0;
        }
    };
    for (int32_t s = 1; s <= zones.subbasins; s++) {
        // 1./2. direct runoff and its linear storage, 4. interflow likewise
        storage(zones.QD, QD, QDd, s, std::exp(-dtMinutes / kelsqd[s]));
        storage(zones.QI, QI, QIi, s, std::exp(-dtMinutes / kelsqi[s]));
        // 5. total runoff
        const double base = QBb ? QBb[0][s] : 0.0;
        Qg[0][s] = QDd[0][s] + QIi[0][s] + base;
        // tracers: the concentration of the total runoff; the soil model's
        // base-flow rows hold the tracer amount (mm x concentration)
        const double sum = base + QIi[0][s] + QDd[0][s];
        for (int32_t t = 1; t <= zones.tracers; t++)
            Qg[t][s] = sum > 0 ? ((QBb ? QBb[t][s] : 0.0) + QIi[0][s] * QIi[t][s] +
                                  QDd[0][s] * QDd[t][s]) /
                                     sum
                               : 0.0;
    }
}
