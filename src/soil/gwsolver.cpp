// gwflowclass: one sub-step of the groundwater model.  Leakage between the
// layers, the start of the iteration (layer 1 from the soil model's
// groundwater level), face transmissivities, point over-relaxation of every
// layer, Darcy flows, base flow and the per-layer balance with tracer mixing.
//
// Every row loop writes only cells of its own row.  The relaxation sweeps the
// cells in two colours of a checkerboard: a cell of one colour reads only
// neighbours of the other, so no row is read while another thread writes it
// and the result does not depend on the thread count.  Sums are formed per row
// and added up in row order.
#include <omp.h>

#include <algorithm>
#include <cmath>

#include "frame/diagstrm.h"
#include "frame/parallel.h"
#include "soil/gwcells.h"
#include "soil/gwflow.h"

namespace {

constexpr double kSecondsPerMinute = 60.0;
constexpr double kMmPerM = 1000.0;
constexpr double kMinutesPerHour = 60.0;
// A head this far above the layer top counts as confined (full thickness).
constexpr double kConfinedMargin = 0.01;
// The head difference that drives leakage is limited to this (m).
constexpr double kLeakageHeadLimit = 1.0;
// Changes of confined cells count one fifth towards convergence: their small
// storage makes them react strongly to every sweep.
constexpr double kConfinedChangeDivisor = 5.0;
// Switch value that closes faces between cells of different zones.
constexpr int32_t kSwitchZoneBarriers = 3;
// Cheap cell operations of one cell of the row bodies.
constexpr int64_t kSweepWeight = 8;
constexpr int64_t kRowWeight = 4;
// A well's shortfall below this share of its rate is rounding, not a lack of
// water.
constexpr double kWellRoundingShare = 1e-9;

// Cells of the model's row band (rows times columns).
int64_t BandCells(const gwflowclass& gw) {
    return static_cast<int64_t>(gw.lastRow - gw.firstRow + 1) * gw.ncols;
}

// Calls rowBody(r) for every row of the band, the rows in parallel when
// `cells` cells of `weight` pay for the threads.  A row body writes only its
// own row, so the thread count does not change a result.
template <class RowBody>
void ForEachRow(const gwflowclass& gw, int64_t cells, int64_t weight, RowBody&& rowBody) {
#pragma omp parallel for schedule(static) if (WorthThreads(cells, weight))
    for (int32_t r = gw.firstRow; r <= gw.lastRow; r++) rowBody(r);
}

// Calls flowCell(r, c) for every cell of this process's region that carries
// groundwater and closedCell(r, c) for the region's other cells, the rows in
// parallel as ForEachRow.
template <class FlowCell, class ClosedCell>
void ForEachRegionCell(const gwflowclass& gw, int64_t weight, FlowCell&& flowCell,
                       ClosedCell&& closedCell) {
    ForEachRow(gw, BandCells(gw), weight, [&](int32_t r) {
        for (int32_t c = gw.FirstColumn(r); c <= gw.LastColumn(r); c++) {
            if (!gw.InRegion(r, c)) continue;
            if (CarriesGroundwater(gw, r, c))
                flowCell(r, c);
            else
                closedCell(r, c);
        }
    });
}

// A closed cell that keeps what it holds.
constexpr auto kKeepClosedCell = [](int32_t, int32_t) {};

}  // namespace

double gwflowclass::SubStepSeconds() const {
    return kSecondsPerMinute * timeStepMinutes / std::max<int32_t>(1, subStepCount);
}

double gwflowclass::Owed(int32_t r, int32_t c) const {
    const double owed = baseflow[r][c];
    return owed > nodata ? owed : 0.0;
}

double gwflowclass::StartHead(int32_t r, int32_t c) const {
    // The column holds less than the soil's table shows by what it owes:
    // the head starts that much lower, but not below the bottom on that
    // account (the debt stays booked in "baseflow" until the column pays).
    const double soil = SoilHead(r, c);
    const double h = soil - Owed(r, c) / (StorageOf(1, r, c) * kMmPerM);
    return h < soil ? std::max(h, std::min(soil, Bottom(1, r, c))) : h;
}

double gwflowclass::EffectiveThickness(int32_t n, int32_t r, int32_t c, double t) const {
    if (n != 1) return t;
    if (frozenSoil) return frozenSoil[r][c] > nodata ? std::max(0.0, t - frozenSoil[r][c]) : t;
    if (thawDepth && thawDepth[r][c] > nodata && -thawDepth[r][c] < t) return -thawDepth[r][c];
    return t;
}

void gwflowclass::BeginStep(int64_t h, int64_t d, int64_t m, int64_t y) {
    if (controlSwitch == 0) return;
    subStepsInStep = 0;
    if (omp_in_parallel()) {
        hour = h;
        day = d;
        month = m;
        year = y;
        return;
    }
    RestoreTopTracer();
    teilmodellklasse::RunTimeStep(h, d, m, y);
}

void gwflowclass::RunTimeStep(int64_t, int64_t, int64_t, int64_t) {
    if (controlSwitch == 0) return;
    // 1. sub-step length
    const double dt = SubStepSeconds();
    const int32_t L = layerCount;
    // 2. tracer statistics of this sub-step
    for (int32_t n = 1; n <= L; n++)
        for (int32_t k = 1; k <= tracerCount; k++)
            if (layers[n].tracerStat[k]) layers[n].tracerStat[k]->StartStatStep();
    // 3. leakage from the heads of the last sub-step
    for (int32_t n = 1; n < L; n++) LeakageRows(n);
    // 4. iteration start
    for (int32_t n = 1; n <= L; n++) InitIterateRows(n);
    // 5. transmissivities
    ComputeTransmissivities();
    // 6. sweeps per layer
    const bool progress =
        !omp_in_parallel() && reportInterval > 0 &&
        (hour + static_cast<int64_t>(min_to_int_end / kMinutesPerHour)) % reportInterval == 0;
    for (int32_t n = 1; n <= L; n++) {
        iterationCounter = 0;
        factorSum = 0;
        factorCount = 0;
        if (progress) *diag << "GWlevel " << n << ", MPI-rank " << processNumber << ", Steps ";
        do {
            iterationCounter++;
            lastLargestChange = RelaxLayer(n);
        } while (iterationCounter < maxiter && lastLargestChange > maxerror_allowed);
        RecordWellShortfalls(n, dt);
        const double oscillations = CountOscillations(n);
        if (progress) {
            const double factor = automaticFactor
                                      ? (factorCount > 0 ? factorSum / factorCount : 0.0)
                                      : sorParameter;
            *diag << iterationCounter << " err " << lastLargestChange << ", SOR " << factor
                  << ", osc. at " << oscillations << " points (av: "
                  << (oscillations > 0 ? oscillationSum / oscillations : 0.0) << ", max "
                  << oscillationMax << ")" << "[end-entry]";
        }
        if (lastLargestChange > maxerror_allowed) {
            *diag << "WARNING: in modul " << name << ": layer " << n << " did not converge in "
                  << iterationCounter << " sweeps (largest head change " << lastLargestChange
                  << " m at row " << largestChangeRow << ", column " << largestChangeColumn
                  << ", allowed " << maxerror_allowed << " m)" << "[end-entry]";
        }
    }
    // 7. flows
    ComputeFlows();
    // 8. base flow: what the soil column is to give next, in mm per sub-step
    //    like the rest of the soil model's "baseflow": the water released
    //    from the storage of layer 1 and what the column could not give of
    //    the last exchange (left in "baseflow" by the soil model)
    {
        const gwlayer& top = layers[1];
        ForEachActiveCellInOrder(*this, [&](int32_t r, int32_t c) {
            baseflow[r][c] = Glacier(r, c) < 1 ? Owed(r, c) + (top.headOld[r][c] - top.head[r][c]) *
                                                                 StorageOf(1, r, c) * kMmPerM
                                               : 0.0;
        });
    }
    // 9. balances and tracer mixing
    for (int32_t n = 1; n <= L; n++) {
        BalanceRows(n, dt);
        AddTracerStatistics(n);
        StoreTracerValues(n);
    }
    subStepsInStep++;
    // 10. control point
    AppendPointRow();
}

// ---------------------------------------------------------------------------
// row bodies
// ---------------------------------------------------------------------------

void gwflowclass::LeakageRows(int32_t n) {
    gwlayer& up = layers[n];
    const gwlayer& down = layers[n + 1];
    ForEachRegionCell(
        *this, kRowWeight,
        [&](int32_t r, int32_t c) {
            // head below, head above, top of the layer below
            const double u = down.head[r][c], v = up.head[r][c], w = down.top[r][c];
            double A;
            if (u <= v && u < w) {
                // the lower layer is unconfined: water drains down at most
                // by the distance from its top to the upper head
                const double d = w - v;
                A = d > 0 ? 0.0 : std::max(d, -kLeakageHeadLimit);
            } else {
                A = std::min(kLeakageHeadLimit, std::max(-kLeakageHeadLimit, u - v));
            }
            up.leakage[r][c] = A * up.leakCoeff[r][c];
        },
        [&](int32_t r, int32_t c) { up.leakage[r][c] = 0; });
}

void gwflowclass::InitIterateRows(int32_t n) {
    gwlayer& Ly = layers[n];
    ForEachRegionCell(
        *this, kRowWeight,
        [&](int32_t r, int32_t c) {
            // 1. previous start
            Ly.headPrev[r][c] = Ly.headOld[r][c];
            // 2.-3. start heads: layer 1 from the soil, less what its column
            //       still owes, deeper layers go on
            if (n == 1) {
                const double h = StartHead(r, c);
                Ly.head[r][c] = Ly.headIter[r][c] = Ly.headOld[r][c] = h;
            } else {
                Ly.headIter[r][c] = Ly.headOld[r][c] = Ly.head[r][c];
            }
            // 4. decay of radioactive tracers
            for (int32_t k = 1; k <= tracerCount; k++)
                if (tracerInfo[k].radioactive == 1)
                    Ly.tracerStorage[k][r][c] *= tracerRecords[k].decayFactor;
        },
        kKeepClosedCell);
}

double gwflowclass::FaceTransmissivity(int32_t n, int32_t r, int32_t c, int32_t r2, int32_t c2,
                                       bool xDirection) const {
    const gwlayer& Ly = layers[n];
    double** k = xDirection ? Ly.kx : Ly.ky;
    const bool hasNeighbour = xDirection ? c < ncols : r < nrows;
    const double g = Glacier(r, c);
    // 1. neighbour thickness (raw and corrected)
    double te = 0, teEff = 0;
    if (hasNeighbour && !(glacier && glacier[r2][c2] >= 1)) te = Ly.thickness[r2][c2];
    if (hasNeighbour) teEff = EffectiveThickness(n, r2, c2, te);
    // 2. own saturated thickness and value
    const double h = Ly.head[r][c], top = Ly.top[r][c], t = Ly.thickness[r][c];
    const bool confined = xDirection ? h > top + kConfinedMargin : h >= top + kConfinedMargin;
    const double b = confined ? t : h - top + EffectiveThickness(n, r, c, t);
    const double Tc = g > 0 ? 0.0 : b * k[r][c];
    // 3. neighbour value
    const double zone = zoneGridData[r][c];
    const bool openFace = hasNeighbour && zoneGridData[r2][c2] != nodata &&
                          !(controlSwitch == kSwitchZoneBarriers && zoneGridData[r2][c2] != zone);
    double he = 0, Te = 0;
    if (openFace && Glacier(r2, c2) <= 0) {
        he = Ly.head[r2][c2];
        const double be = he >= Ly.top[r2][c2] + kConfinedMargin ? te : he - Ly.top[r2][c2] + teEff;
        Te = be * k[r2][c2];
    } else if (openFace) {
        he = Ly.head[r2][c2];
    }
    // 4. pairing: a dry side takes the wet side's value only when water flows
    //    from the wet side
    double K, Lv;
    if (Tc > 0) {
        K = Tc;
        Lv = Te;
    } else if (Te <= 0) {
        K = 0;
        Lv = Te;
    } else if (he > h && k[r][c] > 0 && g == 0) {
        K = Te;
        Lv = Te;
    } else {
        K = 0;
        Lv = Te;
    }
    // 5. dry neighbour receiving water from this cell
    if (Lv <= 0 && openFace) {
        const bool neighbourIceFree = !glacier || glacier[r2][c2] <= 0;
        Lv = (K > 0 && he < h && k[r2][c2] > 0 && neighbourIceFree) ? K : 0.0;
    }
    // 6. harmonic mean
    return K + Lv > 0 ? 2 * K * Lv / (K + Lv) : 0.0;
}

void gwflowclass::TransmissivityRows(int32_t n) {
    gwlayer& Ly = layers[n];
    ForEachRegionCell(
        *this, kSweepWeight,
        [&](int32_t r, int32_t c) {
            Ly.tx[r][c] = FaceTransmissivity(n, r, c, r, c + 1, true);
            Ly.ty[r][c] = FaceTransmissivity(n, r, c, r + 1, c, false);
        },
        [&](int32_t r, int32_t c) { Ly.tx[r][c] = Ly.ty[r][c] = 0; });
}

void gwflowclass::ComputeTransmissivities() {
    for (int32_t n = 1; n <= layerCount; n++) TransmissivityRows(n);
}

void gwflowclass::DarcyFlowRows(int32_t n) {
    gwlayer& Ly = layers[n];
    ForEachRegionCell(
        *this, kRowWeight,
        [&](int32_t r, int32_t c) {
            const double h = Ly.head[r][c];
            auto flow = [&](int32_t r2, int32_t c2, bool inside, double** k, double size) {
                if (!inside) return 0.0;
                if (zoneGridData[r2][c2] == nodata) return nodata;
                return Glacier(r2, c2) < 1 ? (h - Ly.head[r2][c2]) * k[r][c] / size : 0.0;
            };
            Ly.flowX[r][c] = flow(r, c + 1, c < ncols, Ly.kx, Dx(r, c));
            Ly.flowY[r][c] = flow(r + 1, c, r < nrows, Ly.ky, Dy(r, c));
            // sums for the step's mean rate
            if (Ly.flowX[r][c] != nodata) Ly.flowXSum[r][c] += Ly.flowX[r][c];
            if (Ly.flowY[r][c] != nodata) Ly.flowYSum[r][c] += Ly.flowY[r][c];
        },
        [&](int32_t r, int32_t c) { Ly.flowX[r][c] = Ly.flowY[r][c] = 0; });
}

void gwflowclass::ComputeFlows() {
    for (int32_t n = 1; n <= layerCount; n++) DarcyFlowRows(n);
}

double gwflowclass::Bottom(int32_t n, int32_t r, int32_t c) const {
    return layers[n].top[r][c] - layers[n].thickness[r][c];
}

gwflowclass::CellUpdate gwflowclass::ImplicitUpdate(int32_t n, int32_t r, int32_t c,
                                                    double dt) const {
    const gwlayer& Ly = layers[n];
    const double a = alpha;
    // 2.-3. current iterate and time-weighted neighbour heads
    const double h0 = Ly.head[r][c];
    auto weighted = [&](bool inside, int32_t r2, int32_t c2) {
        return inside ? (1 - a) * Ly.headOld[r2][c2] + a * Ly.head[r2][c2] : h0;
    };
    const double N = weighted(r > 1, r - 1, c), E = weighted(c < ncols, r, c + 1);
    const double S = weighted(r < nrows, r + 1, c), W = weighted(c > 1, r, c - 1);
    // 4. face conductances
    const double dx = Dx(r, c), dy = Dy(r, c);
    const double cN = r > 1 ? dx / dy * Ly.ty[r - 1][c] : 0.0;
    const double cE = dy / dx * Ly.tx[r][c];
    const double cS = dx / dy * Ly.ty[r][c];
    const double cW = c > 1 ? dy / dx * Ly.tx[r][c - 1] : 0.0;
    const double R = cN + cE + cS + cW;
    // 5.-6. storage and sources per area; a well (negative fixed inflow) is
    //       left to the caller
    const double s = StorageOf(n, r, c);
    const double hOld = Ly.headOld[r][c];
    double G = s / dt * hOld + (n < layerCount ? Ly.leakage[r][c] : 0.0);
    if (n > 1) G -= layers[n - 1].leakage[r][c];
    if (Ly.fixedFlux[r][c] >= 0) G += Ly.fixedFlux[r][c];
    // 7. implicit update
    // (a cell without storage and without open faces keeps its head, and a
    // well there takes nothing)
    const double denominator = a * R + dx * dy * s / dt;
    if (!(denominator > 0)) return {h0, 0.0};
    return {(G * dx * dy + cN * N + cE * E + cS * S + cW * W - (1 - a) * hOld * R) / denominator,
            dx * dy / denominator};
}

double gwflowclass::WellLimitedHead(int32_t n, int32_t r, int32_t c, const CellUpdate& u,
                                    double rate) const {
    // The full rate unless it would draw the head below the bottom; then the
    // head stops at the bottom, or stays where the other flows leave it when
    // they alone draw it lower (the well then takes nothing).
    const double full = u.head + rate * u.perRate;
    return std::max(full, std::min(Bottom(n, r, c), u.head));
}

double gwflowclass::WellTakes(int32_t n, int32_t r, int32_t c, double dt) const {
    const double rate = layers[n].fixedFlux[r][c];
    const CellUpdate u = ImplicitUpdate(n, r, c, dt);
    if (!(u.perRate > 0)) return 0.0;
    return (WellLimitedHead(n, r, c, u, rate) - u.head) / u.perRate;
}

void gwflowclass::RecordWellShortfalls(int32_t n, double dt) {
    // serial, over the few wells of the layer
    for (gwwell& w : layers[n].wells) {
        const double rate = layers[n].fixedFlux[w.row][w.col];
        const double volume = Dx(w.row, w.col) * Dy(w.row, w.col) * dt;
        const double unmet = (WellTakes(n, w.row, w.col, dt) - rate) * volume;
        if (!(unmet > kWellRoundingShare * -rate * volume)) continue;
        if (w.unmet == 0) {
            w.year = year;
            w.month = month;
            w.day = day;
            w.hour = hour;
        }
        w.unmet += unmet;
    }
}

double gwflowclass::RelaxLayer(int32_t n) {
    gwlayer& Ly = layers[n];
    const double dt = SubStepSeconds();
    std::fill(rowLargest.begin(), rowLargest.end(), 0.0);
    std::fill(rowFactorSum.begin(), rowFactorSum.end(), 0.0);
    std::fill(rowFactorCount.begin(), rowFactorCount.end(), 0L);
    std::fill(rowLargestColumn.begin(), rowLargestColumn.end(), 0);
    std::fill(rowNonFiniteColumn.begin(), rowNonFiniteColumn.end(), 0);
    // the two colours of the checkerboard, one after the other
    for (int32_t colour = 0; colour < 2; colour++) {
        ForEachRow(*this, BandCells(*this) / 2, kSweepWeight, [&](int32_t r) {
            double largest = rowLargest[r], fsum = 0;
            long fcount = 0;
            const int32_t first = FirstColumn(r);
            for (int32_t c = first + ((r + first + colour) & 1); c <= LastColumn(r); c += 2) {
                if (!CarriesGroundwater(*this, r, c)) continue;
                // 1. fixed head
                if (Ly.fixedHead[r][c] != nodata) {
                    Ly.head[r][c] = Ly.headOld[r][c] = Ly.headPrev[r][c] = Ly.fixedHead[r][c];
                    continue;
                }
                // 2.-7. implicit update; a well takes at most what the cell
                //       holds above the aquifer bottom
                const double h0 = Ly.head[r][c];
                const double hOld = Ly.headOld[r][c];
                const CellUpdate u = ImplicitUpdate(n, r, c, dt);
                const double rate = Ly.fixedFlux[r][c];
                const bool well = rate > nodata && rate < 0;
                const double h1 = well ? WellLimitedHead(n, r, c, u, rate) : u.head;
                Ly.head[r][c] = h1;
                // 8. change towards convergence
                double change = std::fabs(h1 - h0);
                if (hOld >= Ly.top[r][c]) change /= kConfinedChangeDivisor;
                if (change > largest) {
                    largest = change;
                    rowLargestColumn[r] = c;
                }
                if (!std::isfinite(h1) && rowNonFiniteColumn[r] == 0) rowNonFiniteColumn[r] = c;
                // 9. over-relaxation
                if (automaticFactor) {
                    const double p = Ly.headIter[r][c];
                    double omega = 1;
                    if (p != h0) {
                        omega = (h1 - h0) / (h0 - p) + 1;
                        if (omega <= 0) omega = 1;
                        if (omega > kGwMaxRelaxation) omega = kGwMaxRelaxation;
                    }
                    Ly.head[r][c] = h0 + omega * (h1 - h0);
                    Ly.headIter[r][c] = h0;
                    fsum += omega;
                    fcount++;
                } else if (sorParameter != 1) {
                    Ly.head[r][c] = h0 + sorParameter * (h1 - h0);
                }
                // over-relaxation never carries a well's cell below its bottom
                if (well) Ly.head[r][c] = std::max(Ly.head[r][c], std::min(h1, Bottom(n, r, c)));
            }
            rowLargest[r] = largest;
            rowFactorSum[r] += fsum;
            rowFactorCount[r] += fcount;
        });
    }
    // 10. sums in row order
    double largest = 0;
    largestChangeRow = largestChangeColumn = 0;
    for (int32_t r = firstRow; r <= lastRow; r++) {
        if (rowLargest[r] > largest) {
            largest = rowLargest[r];
            largestChangeRow = r;
            largestChangeColumn = rowLargestColumn[r];
        }
        factorSum += rowFactorSum[r];
        factorCount += rowFactorCount[r];
    }
    // 11. a head that is not finite cannot be iterated back: the run ends
    for (int32_t r = firstRow; r <= lastRow; r++) {
        if (rowNonFiniteColumn[r] == 0) continue;
        const int32_t c = rowNonFiniteColumn[r];
        *diag << "FATAL: in modul " << name << ": the hydraulic head of layer " << n << " at row "
              << r << ", column " << c << " is " << Ly.head[r][c]
              << ", which is not a finite number (check the aquifer grids and the elevation "
                 "model there)"
              << "[end-entry]";
        throw kGwCodeHeadNotFinite;
    }
    return largest;
}

double gwflowclass::CountOscillations(int32_t n) {
    const gwlayer& Ly = layers[n];
    const double m = maxerror_allowed;
    double count = 0;
    oscillationSum = oscillationMax = 0;
    ForEachActiveCellInOrder(*this, [&](int32_t r, int32_t c) {
        const double d1 = Ly.headOld[r][c] - Ly.headPrev[r][c];
        const double d2 = Ly.head[r][c] - Ly.headOld[r][c];
        if ((d1 > m && d2 < -m) || (d1 < -m && d2 > m)) {
            count++;
            oscillationSum += std::fabs(d2);
            oscillationMax = std::max(oscillationMax, std::fabs(d2));
        }
    });
    oscillationCount = count;
    return count;
}

void gwflowclass::BalanceRows(int32_t n, double dt) {
    gwlayer& Ly = layers[n];
    const int32_t L = layerCount;
    ForEachRegionCell(
        *this, kSweepWeight,
        [&](int32_t r, int32_t c) {
            const double dx = Dx(r, c), dy = Dy(r, c), A = dx * dy;
            const double h = Ly.head[r][c], hOld = Ly.headOld[r][c];
            const double s = StorageOf(n, r, c);
            // 1. stored volume at the start (the layer's own storage coefficient)
            const double b0 = hOld >= Ly.top[r][c] ? Ly.thickness[r][c]
                                                   : hOld - Ly.top[r][c] + Ly.thickness[r][c];
            const double V0 = A * s * std::max(b0, 0.0);
            // 2. inflow volumes of the sub-step
            const bool north = r >= 2 && zoneGridData[r - 1][c] != nodata &&
                               Ly.flowY[r - 1][c] != nodata;
            const bool east = c < ncols && zoneGridData[r][c + 1] != nodata &&
                              Ly.flowX[r][c] != nodata;
            const bool south = r < nrows && zoneGridData[r + 1][c] != nodata &&
                               Ly.flowY[r][c] != nodata;
            const bool west = c > 1 && zoneGridData[r][c - 1] != nodata &&
                              Ly.flowX[r][c - 1] != nodata;
            const double Gn = north ? (Ly.head[r - 1][c] - h) / dy * Ly.ty[r - 1][c] * dx * dt : 0;
            const double Ge = east ? -(h - Ly.head[r][c + 1]) / dx * Ly.tx[r][c] * dy * dt : 0;
            const double Gs = south ? -(h - Ly.head[r + 1][c]) / dy * Ly.ty[r][c] * dx * dt : 0;
            const double Gw = west ? (Ly.head[r][c - 1] - h) / dx * Ly.tx[r][c - 1] * dy * dt : 0;
            const double Ga = n > 1 ? -layers[n - 1].leakage[r][c] * A * dt : 0;
            const double Gb = n < L ? Ly.leakage[r][c] * A * dt : 0;
            // 3. volume after the inflows; the balance is what other sources
            //    (fixed heads, fixed flows) added, in mm
            const double Wv = V0 + Gn + Ge + Gs + Gw + Ga + Gb;
            Ly.balance[r][c] = ((h - hOld) * s - (Wv - V0) / A) * kMmPerM;
            // 4. tracers: every inflow carries the value of its upstream cell
            for (int32_t k = 1; k <= tracerCount; k++) {
                double** q = Ly.tracerStorage[k];
                const double c0 = q[r][c];
                double M = c0 * V0;
                if (north) M += (Ly.flowY[r - 1][c] > 0 ? q[r - 1][c] : c0) * Gn;
                if (east) M += (Ly.flowX[r][c] > 0 ? c0 : q[r][c + 1]) * Ge;
                if (south) M += (Ly.flowY[r][c] > 0 ? c0 : q[r + 1][c]) * Gs;
                if (west) M += (Ly.flowX[r][c - 1] > 0 ? q[r][c - 1] : c0) * Gw;
                if (n > 1)
                    M += (layers[n - 1].leakage[r][c] < 0 ? layers[n - 1].tracerStorage[k][r][c]
                                                          : c0) * Ga;
                if (n < L)
                    M += (Ly.leakage[r][c] < 0 ? c0 : layers[n + 1].tracerStorage[k][r][c]) * Gb;
                tracerRecords[k].fluxGrid[r][c] = Wv > 0 ? M / Wv : 0.0;
            }
        },
        [&](int32_t r, int32_t c) { Ly.balance[r][c] = 0; });
}

void gwflowclass::AddTracerStatistics(int32_t n) {
    // serial, in row order: the zone sums do not depend on the thread count
    gwlayer& Ly = layers[n];
    for (int32_t k = 1; k <= tracerCount; k++) {
        zonalstatistic* stat = Ly.tracerStat[k];
        if (!stat) continue;
        ForEachActiveCellInOrder(*this, [&](int32_t r, int32_t c) {
            if (!CarriesGroundwater(*this, r, c)) return;
            const double code = statZoneGrid[r][c];
            if (code == nodata || code < 1 || code > largestZoneCode) return;
            const int32_t zone = zoneIndexOfCode[static_cast<int32_t>(std::lround(code))];
            if (zone < 1 || zone > zoneCount) return;
            stat->AddZoneValue(r, c, zone, tracerRecords[k].fluxGrid[r][c], 1.0);
        });
    }
}

void gwflowclass::StoreTracerValues(int32_t n) {
    gwlayer& Ly = layers[n];
    ForEachRegionCellInOrder(*this, [&](int32_t r, int32_t c) {
        if (zoneGridData[r][c] == nodata) {
            Ly.head[r][c] = nodata;
            for (int32_t k = 1; k <= tracerCount; k++) Ly.tracerStorage[k][r][c] = nodata;
            return;
        }
        // an ice-covered cell keeps its value (the flux grid holds another layer's)
        if (Glacier(r, c) >= 1) return;
        for (int32_t k = 1; k <= tracerCount; k++)
            Ly.tracerStorage[k][r][c] = tracerRecords[k].fluxGrid[r][c];
    });
}
