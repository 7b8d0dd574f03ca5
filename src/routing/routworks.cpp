// The abstractions and reservoirs of a routing element: their creation from
// the AL and SP entries, their rule sections and start outflows, what they
// do to the outlet flow every step, and their output.
#include <algorithm>
#include <cstdio>
#include <string>

#include "frame/diagstrm.h"
#include "frame/valuecheck.h"
#include "routing/routdesc.h"
#include "routing/routelem.h"

namespace {
// Converts flows to volumes: the step dt is in minutes, so a flow in m³/s times dt times 60 is the
// m³ of one step.
constexpr double kSecondsPerMinute = 60;
constexpr int32_t kCodeGridMissing = 33;

// A grid of the memory-grid table by name; null when there is none.
memorygrid* FindMemoryGrid(memorygrid* grids, const std::string& name) {
    // The search starts at entry 1 and stops before kMemoryGridFull. A null table ends it at once,
    // and entries without a name are passed over.
    for (int32_t r = 1; grids && r < kMemoryGridFull; r++)
        if (grids[r].name && name == grids[r].name) return &grids[r];
    return nullptr;
}
}  // namespace

// Fills the reservoir's lake cells from the grid table and the setup. It has to run before
// InitLake. A missing required grid is reported and ends the binding with a throw, leaving the
// cells partly filled.
void routingclass::BindLakeGrids(SP_class& reservoir) {
    auto required = [&](const std::string& name, const char* alternative = nullptr) {
        memorygrid* grid = FindMemoryGrid(setup.grids, name);
        if (!grid && alternative) grid = FindMemoryGrid(setup.grids, alternative);
        if (!grid) {
            *diag << "FATAL: grid \"" << name << "\" not found: lake modelling of reservoir "
                  << reservoir.number << " needs it" << kEndEntry;
            throw kCodeGridMissing;
        }
        return grid;
    };
    // A grid looked up this way may be absent and then gives null, so whatever reads these members
    // has to test them first.
    auto optional = [&](const char* name) {
        memorygrid* grid = FindMemoryGrid(setup.grids, name);
        return grid ? grid->data : nullptr;
    };
    lakegrids& g = reservoir.cells;
    g.codes = required("lake_codes")->data;
    g.ponding = required("ponding_storage", "ponding_storage_top")->data;
    g.maxPonding = required("max_ponding_storage")->data;
    g.zones = required("zonegrid_soilmodel")->data;
    g.elevation = required("[elevation_model]")->data;
    g.transpiration = required("real_transpiration0")->data;
    g.qDownExt = optional("q_downext");
    g.baseflow = optional("baseflow");
    g.precipitation = required("PrecOnLakes")->data;
    g.overflow = optional("lake_overflow");
    // Indexed by tracer number, so slot 0 stays null. Each tracer has a grid of its own, for
    // example concstor_tracer_2_unsatzon_model for tracer 2, and its stack is taken rather than
    // its data.
    g.tracers.assign(static_cast<size_t>(setup.tracers) + 1, nullptr);
    for (int32_t t = 1; t <= setup.tracers; t++)
        g.tracers[t] = required("concstor_tracer_" + std::to_string(t) + "_unsatzon_model")->stack;
    g.rows = setup.nrows;
    g.columns = setup.ncols;
    g.cellSize = setup.cellSize;
    g.nodata = setup.nodata;
    g.validColumns = setup.validColumns;
    g.indexOfCode = setup.indexOfCode;
    g.largestCode = setup.largestCode;
}

// Makes the empty abstractions and reservoirs that the entry readers fill afterwards, so it has to
// run before them. Both lists count from 1 and slot 0 is only a placeholder.
void routingclass::CreateOutletWorks() {
    const int32_t T = setup.tracers;
    // Z is the scratch record shared by all works: the flow in m³/s at 0, the concentrations from
    // 1 to T.
    Z.assign(static_cast<size_t>(T) + 1, 0.0);
    // Cleared before resizing because resize alone would keep the objects, and their state, of an
    // earlier call.
    abstractions.clear();
    abstractions.resize(static_cast<size_t>(counts.AL) + 1);
    for (int32_t n = 1; n <= counts.AL; n++)
        abstractions[n].Init(diag, setup.tracerTable, T, targetCode, A_TG, v_TG, setup.dt,
                             setup.outputDirectory);
    reservoirs.clear();
    reservoirs.resize(static_cast<size_t>(counts.SP) + 1);
    for (int32_t n = 1; n <= counts.SP; n++)
        reservoirs[n].Init(diag, setup.tracerTable, T, targetCode, IndexOf(targetCode),
                           setup.lakeSwitch, setup.dt, setup.outputDirectory);
}

void routingclass::SetAblaufModus(int32_t ordinal, routingdescription& text) {
    // Ordinals run through the channels first, then the abstractions, then the reservoirs. With 3
    // channels and 2 abstractions, ordinal 5 is abstraction 2 and ordinal 6 is reservoir 1.
    const int32_t i = ordinal - counts.Channels();
    int64_t number = 0;
    if (!text.FindEntry("AL") ||
        !text.ReadInt(number, "abstraction number " + std::to_string(i), IntegerRange::Int32()) ||
        number < 1) {
        *diag << "FATAL: routing description of subbasin " << targetCode
              << ": no abstraction number (from 1) behind AL number " << i << kEndEntry;
        throw kCodeAbstractionEntry;
    }
    abstractions[i].ReadEntry(
        static_cast<int32_t>(number), text, static_cast<int32_t>(setup.startYear),
        static_cast<int32_t>(setup.startMonth), static_cast<int32_t>(setup.startDay),
        static_cast<int32_t>(setup.startHour));
}

void routingclass::SetSpeicherParams(int32_t ordinal, routingdescription& text) {
    const int32_t i = ordinal - counts.Channels() - counts.AL;
    int64_t number = 0;
    if (!text.FindEntry("SP") ||
        !text.ReadInt(number, "reservoir number " + std::to_string(i), IntegerRange::Int32()) ||
        number < 1) {
        *diag << "FATAL: routing description of subbasin " << targetCode
              << ": no reservoir number (from 1) behind SP number " << i << kEndEntry;
        throw kCodeReservoirEntry;
    }
    SP_class& reservoir = reservoirs[i];
    reservoir.ReadEntry(static_cast<int32_t>(number), text);
    // The order matters here: the entry gives V0, the grids must be bound before InitLake uses
    // them, and only then can V0 be compared with the full volume. With a state to be read the
    // comparison is left out.
    if (setup.lakeSwitch != 0) {
        BindLakeGrids(reservoir);
        reservoir.InitLake();
        // a lake holds no more than its cells up to their common top
        if (setup.readStateFlag == 0 && reservoir.S[0] > reservoir.FullVolume()) {
            *diag << "FATAL: for reservoir " << reservoir.number << ": V0 = "
                  << ValueText(reservoir.S[0]) << " m3 lies above the full volume "
                  << ValueText(reservoir.FullVolume()) << " m3 of lake " << reservoir.number
                  << " (its cells filled to their common top, see W_V_Table_"
                  << (reservoir.number < 10 ? "0" : "") << reservoir.number << ".dat)"
                  << kEndEntry;
            throw kCodeReservoirEntry;
        }
    }
    reservoir.WriteHeader();
    // a lake starts from the level its cells hold, or spreads V0 over them
    if (setup.readStateFlag != 0)
        reservoir.LakeStateFromLevel();
    else
        reservoir.LakeLevelToCells(reservoir.S[0]);
}

void routingclass::InitReservoirs(std::FILE* controlFile) {
    for (size_t n = 1; n < reservoirs.size(); n++) reservoirs[n].ReadRuleSection(controlFile, controlFilePath);
}

void routingclass::StartReservoirOutflows() {
    static const routingflows kNoFlows;
    std::vector<AL_class> none;
    for (size_t n = 1; n < reservoirs.size(); n++) {
        SP_class& reservoir = reservoirs[n];
        // the start outflow: no inflow, no abstractions, the date 0
        double Q = reservoir.EvaluateRules(kNoFlows, none, 0, 0, 0, 0, 0.0);
        // The first outflow may not take more than the reservoir holds. With dt = 60 and S[0] =
        // 1800 m³, a rule giving 1 m³/s would need 3600 m³, so Q becomes 1800 / 60 / 60 = 0.5
        // m³/s.
        if (Q * setup.dt * kSecondsPerMinute > reservoir.S[0])
            Q = reservoir.S[0] / kSecondsPerMinute / setup.dt;
        reservoir.outflow = Q;
    }
}

void routingclass::ReadAbstractionRules(std::FILE* controlFile) {
    for (size_t n = 1; n < abstractions.size(); n++) abstractions[n].ReadRuleSection(controlFile, controlFilePath);
}

// Passes the outlet flow through the abstractions and then through the reservoirs in series.
// Without a reservoir each abstraction lowers the outlet flow directly; with one, the amounts are
// only summed and the last reservoir gives up their volume in its balance. A month below 1 marks
// the warm-up, which writes no output lines.
void routingclass::RouteOutletWorks(int64_t y64, int64_t m64, int64_t d64, int64_t h64) {
    // Reset before the early return, so that no sum of an earlier step is left behind.
    abstractionSum = 0;
    if (counts.AL == 0 && counts.SP == 0) return;
    const auto y = static_cast<int32_t>(y64), m = static_cast<int32_t>(m64),
               d = static_cast<int32_t>(d64), h = static_cast<int32_t>(h64);
    const bool warmUp = m < 1;
    const int32_t a = subIntervals, T = setup.tracers, N = setup.subbasins;
    const size_t tg = static_cast<size_t>(IndexOf(targetCode));
    // The area to which the outlet's mm refer; every change between mm and m³/s at the outlet must
    // use this same one.
    const double A_el = A_TG / v_TG, dt = setup.dt;
    auto& R = flows->subbasin;
    auto& U = flows->subInterval;
    const bool withReservoir = counts.SP > 0;
    // 6.1 what irrigation took from the reservoirs in this step
    const double V_irr = warmUp ? 0.0 : ReservoirIrrigationVolume();

    // the water of a transfer (the record Z) enters the receiving inflow's
    // column in m³/s, with the concentrations of the water it was taken
    // from: the outlet's, or the reservoir's
    auto transfer = [&](const AL_class& al) {
        const size_t col = static_cast<size_t>(N + al.number);
        for (int32_t s = 1; s <= a; s++)
            for (int32_t k = 0; k <= T; k++) U[k][s][col] = Z[k];
        // The step row is in m³/s as well. When the receiving inflow's channel is routed,
        // RouteStep turns the sub-intervals into mm and writes this row anew from them.
        R[0][col] = Z[0];
        for (int32_t k = 1; k <= T; k++) R[k][col] = Z[k];
    };

    // 6. abstractions, each seeing what the earlier ones took
    const double Av =
        withReservoir
            ? M3sToMm(std::max(0.0, reservoirs[counts.SP].VolumeForAbstractions() - V_irr) / dt /
                          kSecondsPerMinute,
                      A_el, dt)
            : R[0][tg];
    // Av is fixed before the loop and does not shrink with R[0][tg]; the amounts already taken
    // reach Abstract through abstractionSum.
    for (int32_t n = 1; n <= counts.AL; n++) {
        AL_class& al = abstractions[n];
        // These depend on a reservoir's rules and are served after its balance, in the loop below.
        if (al.modus == kModusReservoirRule) continue;
        const double e = al.Abstract(*flows, abstractionSum, Av, y, m, d, h);
        Z[0] = MmToM3s(e, A_el, dt);
        for (int32_t k = 1; k <= T; k++)
            Z[k] = withReservoir ? reservoirs[counts.SP].S[k] : R[k][tg];
        if (!warmUp) al.BufferOutputLine(y, m, d, h, Z.data());
        if (!withReservoir) {
            R[0][tg] -= e;
            // The values are rates, not portions of the step, so the full e comes off each one.
            // Sub-intervals of 4 and 6 mm (mean 5) with e = 1 become 3 and 5, whose mean is 4, in
            // line with R[0][tg].
            for (int32_t s = 1; s <= a; s++) U[0][s][tg] -= e;
        }
        if (al.modus == kModusIntern || al.modus == kModusInternRule) transfer(al);
    }

    // 7. reservoirs in order, the last one supplying the abstractions
    for (int32_t n = 1; n <= counts.SP; n++) {
        SP_class& reservoir = reservoirs[n];
        const bool last = n == counts.SP;
        Z[0] = MmToM3s(R[0][tg], A_el, dt);
        // The summed mm become m³/s and then the m³ of the step: 0.5 m³/s over 60 minutes is 1800
        // m³. Earlier reservoirs in the series are charged nothing.
        const double V_abs =
            last && !warmUp ? MmToM3s(abstractionSum, A_el, dt) * dt * kSecondsPerMinute : 0.0;
        reservoir.Balance(*flows, abstractions, Z[0], last ? V_irr : 0.0, V_abs, y, m, d, h);
        // This has to follow Balance, since the water leaves with the reservoir's concentrations
        // after it. transfer sets the columns instead of adding to them, so with several
        // reservoirs the values written after the last one stand.
        for (int32_t i = 1; i <= counts.AL; i++) {
            AL_class& al = abstractions[i];
            if (al.modus != kModusReservoirRule) continue;
            Z[0] = al.state[0];
            for (int32_t k = 1; k <= T; k++) Z[k] = reservoir.S[k];
            transfer(al);
        }
        // The outflow replaces the outlet flow and is thereby the inflow of the next reservoir.
        R[0][tg] = M3sToMm(reservoir.outflow, A_el, dt);
        for (int32_t k = 1; k <= T; k++) R[k][tg] = reservoir.S[k];
        // A reservoir has one outflow per step, so every sub-interval gets the same value and the
        // course within the step ends here.
        for (int32_t k = 0; k <= T; k++)
            for (int32_t s = 1; s <= a; s++) U[k][s][tg] = R[k][tg];
        if (warmUp) continue;
        // what the last reservoir can give to irrigation in the next step
        if (last) OfferReservoirToIrrigation(reservoir);
        reservoir.BufferOutputLine(y, m, d, h);
    }
}

void routingclass::FlushOutputs() {
    for (size_t n = 1; n < abstractions.size(); n++) abstractions[n].FlushOutput(1);
    for (size_t n = 1; n < reservoirs.size(); n++) reservoirs[n].FlushOutput(1);
}

std::string routingclass::FlushOutletWorks() {
    std::string report = ", --> ALs...";
    for (size_t n = 1; n < abstractions.size(); n++) {
        abstractions[n].FlushOutput(1);
        report += " " + std::to_string(abstractions[n].number) + ",";
    }
    report += ", --> SPs...";
    for (size_t n = 1; n < reservoirs.size(); n++) {
        reservoirs[n].FlushOutput(1);
        // Reservoirs are listed by their position in the element, abstractions above by their own
        // number.
        report += " " + std::to_string(n) + " ";
    }
    return report;
}
