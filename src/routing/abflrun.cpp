// The routing model after its construction: its input in the wiring, the
// link check and warm-up routing, one step of all routing descriptions with
// the comparison against observed discharge and the statistics, the routing
// section of the storage content file and the teardown.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "frame/stateset.h"
#include "frame/storagefile.h"
#include "frame/diagstrm.h"
#include "frame/inputfile.h"
#include "frame/exitcodes.h"
#include "frame/storedvalue.h"
#include "frame/outfile.h"
#include "routing/abfluss.h"

namespace {
// Thrown when the storage content file opens but holds no "[routing_model]" section, and handed to
// cStoredFile as the code for its own failures. A file that cannot be opened ends with
// kCodeStorageOpen instead.
constexpr int32_t kCodeStorageSection = 71;
constexpr double kMinutesPerHour = 60.0;
constexpr int32_t kTracerStatPrecision = 99;
constexpr int32_t kDischargeStatPrecision = 5;
// The value of outputUnit at which DischargePerWater converts. With any other value its factor is
// 1 and the flows are reported as they stand.
constexpr int32_t kUnitCubicMetres = 1;

// Adds one pair of simulated and observed values (or of their logarithms)
// to the efficiency sums of a subbasin and lag.
void AddEfficiencyPair(efficiencyrecord& e, double sim, double obs) {
    // The signed sum lets errors of opposite sign cancel, the squared one does not. Simulated 3
    // against observed 2 adds 2 to sumO, 4 to sumO2, 1 to sumD and 1 to sumD2; simulated 1 against
    // observed 2 would then bring sumD back to 0 and sumD2 to 2.
    e.pairs++;
    e.pairs2++;
    e.sumO += obs;
    e.sumO2 += obs * obs;
    e.sumD += sim - obs;
    e.sumD2 += (sim - obs) * (sim - obs);
}
}  // namespace

// ---------------------------------------------------------------------------
// set-up of the statistics and arrays (constructor steps 6, 12 and 14)

void abflussmodellklasse::InitTracers(int32_t& error, int32_t count, tracer_info_table table,
                                      statregistryrecord* statRegistry, int32_t statRegistryCount) {
    // Failures leave this method through error and not as exceptions, unlike
    // CreateDischargeStatistic, which throws its code to the caller. The table is read from entry
    // 1 to entry count.
    error = 0;
    tracerCount = count;
    tracerInfo = table;
    // A failed allocation ends the set-up with the memory's code, naming the
    // tracer whose statistic was being made (none yet: the list of them).
    int32_t current = 0;
    // Two levels are needed: the inner one turns a failed allocation into a call of OutOfMemory,
    // and a code thrown from there, or from the loop, is caught by the outer one and stored in
    // error.
    try {
        try {
            tracerStatistics.clear();
            // Tracers count from 1, so slot 0 stays an empty pointer. Loops over the whole table,
            // as in FlushOutputs and ClearTracers, therefore have to test the pointer before they
            // use it.
            tracerStatistics.resize(static_cast<size_t>(count) + 1);
            for (int32_t t = 1; t <= count; t++) {
                current = t;
                const tracer_info& tracer = table[t];
                auto stat = std::make_unique<tracerstatistic>();
                stat->zones.assign(static_cast<size_t>(zoneCount) + 1,
                                   zonestatrecord{0, 0, 0, 0, 0});
                for (int32_t i = 0; i <= zoneCount; i++) {
                    stat->zones[i].code = zoneRecords[i].zoneCode;
                    stat->zones[i].share = zoneRecords[i].zoneShare;
                    stat->zones[i].area = zoneRecords[i].zoneWeight;
                }
                // The pointer leads into the buffer of the zones vector, so the vector must not
                // grow after this. Moving the unique_ptr into the table below leaves the object
                // and this buffer where they are.
                stat->zonePointer = stat->zones.data();
                // The precisions cut the parts: three characters of the tracer name, five of the
                // model name, three of the extension. Tracer "nitrate" in a model named "routing"
                // with extension "stat" gives "nitrouti.sta" behind the path. Tracers sharing path
                // and extension must thus differ in their first three letters to get different
                // names.
                std::snprintf(stat->fileName, sizeof stat->fileName, "%s%.3s%.5s.%.3s",
                              tracer.path ? tracer.path : "", tracer.name ? tracer.name : "",
                              name, tracer.statext ? tracer.statext : "");
                // The statistic reports its own failure (a path too long, no
                // memory for its table); its code is passed on as it is.
                int32_t result = 0;
                stat->statistic = std::make_unique<zonalstatistic>(
                    result, diag, statRegistry, statRegistryCount, nullptr, nrows, ncols,
                    stat->zonePointer, zoneCount, tracer.statcode, kTracerStatPrecision,
                    stat->fileName, DefaultOutputDirectory, outputListCount, outputList);
                // The cast matters because a handler for int matches by exact type; a thrown value
                // of another integer type would end in the general handler and lose its code.
                if (result != 0) throw static_cast<int>(result);
                char title[200];
                std::snprintf(title, sizeof title, "tracer concentration for tracer %d (%s) ", t,
                              tracer.name ? tracer.name : "");
                stat->statistic->WriteStatHeader(title, name, statRegistry, statRegistryCount);
                // The entry is stored last, after the header is written. If an earlier step
                // throws, the slot stays empty and the half-made statistic is destroyed with its
                // local owner.
                tracerStatistics[t] = std::move(stat);
            }
        } catch (const std::bad_alloc&) {
            OutOfMemory(current == 0 ? std::string("the statistics of the tracers")
                                     : "the statistic of tracer " + std::to_string(current));
        }
    } catch (int code) {
        error = code;
    } catch (...) {
        error = kCodeOtherFailure;
    }
}

void abflussmodellklasse::CreateDischargeStatistic() {
    // Entry 0 and the areas keep their zeros. The shares come from abfrel, the same row that
    // DischargePerWater uses, and not from the zone records as for the tracers.
    dischargeZones.assign(static_cast<size_t>(zoneCount) + 1, zonestatrecord{0, 0, 0, 0, 0});
    for (int32_t i = 1; i <= zoneCount; i++) {
        dischargeZones[i].code = zoneRecords[i].zoneCode;
        dischargeZones[i].share = abfrel[0][i];
    }
    dischargeZonePointer = dischargeZones.data();
    std::snprintf(dischargeStatPath, sizeof dischargeStatPath, "%s", dischargeStatName.c_str());
    int32_t result = 0;
    dischargeStat = std::make_unique<routstatistic>(
        result, diag, registry, registryCount, dischargeStatCode, dischargeZonePointer, zoneCount,
        kDischargeStatPrecision, dischargeStatPath, DefaultOutputDirectory, outputListCount,
        outputList);
    if (result != 0) throw static_cast<int>(result);   // out of memory stays 81
}

void abflussmodellklasse::AllocateFlows() {
    // In the first index 0 is the water and 1 to tracerCount are the tracers. In the columns 1 to
    // zoneCount are the subbasins and the totals.ZL columns behind them take the internal
    // transfers. With 5 subbasins and 2 transfers there are 8 columns: 0 unused, 1 to 5 subbasins,
    // 6 and 7 transfers.
    const size_t rows = static_cast<size_t>(tracerCount) + 1;
    const size_t columns = static_cast<size_t>(zoneCount + totals.ZL) + 1;
    flows.channel.assign(rows, std::vector<std::vector<double>>(columns));
    flows.untransferred.assign(static_cast<size_t>(zoneCount) + 1, 0.0);
    flows.subInterval.assign(
        rows, std::vector<std::vector<double>>(static_cast<size_t>(timeSubIntervals) + 1,
                                               std::vector<double>(columns, 0.0)));
    // The first index is the lag, counted from 0, the second the subbasin, counted from 1. The
    // copy gives the logarithmic sums the same shape, which CompareWithObserved relies on when it
    // fills both with the same indices.
    linearSums.assign(kLagCount, std::vector<efficiencyrecord>(static_cast<size_t>(zoneCount) + 1));
    logSums = linearSums;
}

// ---------------------------------------------------------------------------
// wiring

void abflussmodellklasse::SetRunoffInput(double** qg) {
    // A switch of 0 means no routing: the wiring methods return without touching anything, and
    // runoffInput is not set here. RunTimeStep and RouteInitDischarges test both conditions for
    // themselves.
    if (controlSwitch == 0) return;
    flows.subbasin.assign(
        static_cast<size_t>(tracerCount) + 1,
        std::vector<double>(static_cast<size_t>(zoneCount + totals.ZL + totals.AL) + 3, 0.0));
    if (!qg) {
        *diag << "FATAL: No valid discharges for discharge routing!\nYou have to run the model "
                 "including at least precipitation interpolation and soil model\nif discharges "
                 "are wished."
              << kEndEntry;
        throw kCodeNoRunoffInput;
    }
    // The table itself is kept, not a copy, because CopyRunoffIntoFlows reads it anew in each
    // step. It must stay allocated while the model runs and hold rows 0 to tracerCount with
    // entries 1 to zoneCount.
    runoffInput = qg;
}

void abflussmodellklasse::InitLakeGrids(bool interceptionFirst) {
    if (controlSwitch == 0 || lakeSwitch == 0) return;
    // 1. lake cells per process
    lakeCellsPerProcess.assign(static_cast<size_t>(processCount), 0);
    lakeCodesRecord = FindGrid("lake_codes");
    // A record of 0 stands for a grid that was not found. Without lake codes the method ends here
    // with the counts at 0, and RunTimeStep sees the 0 and copies no water onto lakes.
    if (lakeCodesRecord == 0) return;
    // 2. the grids of the lakes' balance
    RequireGrid("ponding_storage");
    RequireGrid("real_transpiration0");
    // Both lists name the same three grids and keep precipitation last; interceptionFirst swaps
    // the first two. The record chosen here is the source that RunTimeStep copies into
    // PrecOnLakes.
    waterInputRecord = interceptionFirst
                           ? RequireGridOf3("snowcover_outflow", "throughfall0", "precipitation")
                           : RequireGridOf3("throughfall0", "snowcover_outflow", "precipitation");
    for (int32_t t = 1; t <= tracerCount; t++)
        RequireGrid(("concstor_tracer_" + std::to_string(t) + "_unsatzon_model").c_str());
    // 3., 4. count the lake cells
    const int32_t regions = FindGrid("MPIRegions");
    double** lakes = memoryGrids[lakeCodesRecord].data;
    double** zonesOfCells = memoryGrids[1].data;
    int64_t cells = 0;
    // The count covers the rows of this process's band and, where given, the valid columns of each
    // row. With a grid "MPIRegions" a cell must also carry this process's number, so that cells of
    // another process within the band are left out.
    for (int32_t r = firstRow; r <= lastRow; r++) {
        const int32_t first = validColumns ? validColumns[r].first : 1;
        const int32_t last = validColumns ? validColumns[r].last : ncols;
        for (int32_t c = first; c <= last; c++) {
            // Written as a negation so that a cell holding NaN is skipped as well: every
            // comparison with NaN is false.
            if (zonesOfCells && !(zonesOfCells[r][c] > nodata)) continue;
            if (regions > 0 && memoryGrids[regions].data[r][c] != processNumber) continue;
            if (lakes[r][c] > nodata) cells++;
        }
    }
    // Each process fills its own entry; the other entries keep the 0 assigned at the start and are
    // printed that way.
    lakeCellsPerProcess[processNumber] = cells;
    for (int32_t p = 0; p < processCount; p++)
        *diag << "DEBUG: lakeCellsPerMPIRank[" << p << "] "
              << static_cast<long long>(lakeCellsPerProcess[p]) << kEndEntry;
}

void abflussmodellklasse::CopyRunoffIntoFlows() {
    // The transfer columns behind zoneCount are left alone on purpose. Water from a giver that is
    // routed after its receiver stays there and is picked up in the next step.
    for (int32_t k = 0; k <= tracerCount; k++)
        for (int32_t i = 1; i <= zoneCount; i++) flows.subbasin[k][i] = runoffInput[k][i];
}

void abflussmodellklasse::CopyFlowsIntoSubIntervals() {
    // Each sub-interval gets the full value, not a fraction of it: with 4 sub-intervals a flow of
    // 8 is stored as 8 four times. The transfer columns are included, so water left there by the
    // previous pass or step enters here.
    const int32_t columns = zoneCount + totals.ZL;
    for (int32_t k = 0; k <= tracerCount; k++)
        for (int32_t s = 1; s <= timeSubIntervals; s++)
            for (int32_t col = 1; col <= columns; col++)
                flows.subInterval[k][s][col] = flows.subbasin[k][col];
}

void abflussmodellklasse::RouteInitDischarges() {
    // This has to run after SetRunoffInput, which sizes flows.subbasin. Without runoff input the
    // elements still get their clock and start outflows, but they are neither linked nor warmed
    // up.
    if (controlSwitch == 0) return;
    // 0. every element on the model's clock, now that the time step is
    //    checked: all sub-intervals of a step (a description without a
    //    channel of its own too: its abstractions and reservoirs act on
    //    every sub-interval its outlet passes downstream), the shift from a
    //    step's stamp to its end (its rules operate in the hours a step
    //    covers), and its reservoirs' start outflows
    for (int32_t e = 1; e <= descriptionCount; e++) {
        routingclass& element = *routingElements[e];
        element.subIntervals = timeSubIntervals;
        for (SP_class& reservoir : element.reservoirs) reservoir.stepShift = GetTimeStep();
        for (AL_class& al : element.abstractions) al.stepShift = GetTimeStep();
        element.StartReservoirOutflows();
    }
    if (!runoffInput) return;
    // 1. the initial runoff; inflows start at 0
    CopyRunoffIntoFlows();
    // Cleared for the water and every tracer, since the first pass would otherwise start with
    // whatever the transfer columns hold.
    for (auto& row : flows.subbasin)
        for (int32_t z = 1; z <= totals.ZL; z++) row[zoneCount + z] = 0;
    // 2. connect every element
    flows.observedWindow = &observedWindow;
    // The elements get the address of the members, not of their contents. CompareWithObserved can
    // therefore move the rows of the window at each step and the elements still see the current
    // ones.
    flows.observedColumn = &observedColumn;
    // observed values are written in the unit the routed discharge is
    // compared in; the channels take them in their subbasin's water
    flows.waterPerObserved.assign(static_cast<size_t>(zoneCount) + 1, 1.0);
    for (int32_t i = 1; i <= zoneCount; i++) {
        // The reciprocal of the factor used for the output, so both directions agree: a factor of
        // 0.5 gives 2 units of water per observed unit. Where the factor is 0, as for a subbasin
        // with share 0, the entry stays 1 and no division by zero occurs.
        const double perWater = DischargePerWater(i);
        if (perWater > 0) flows.waterPerObserved[static_cast<size_t>(i)] = 1 / perWater;
    }
    for (int32_t e = 1; e <= descriptionCount; e++) routingElements[e]->ConnectFlowArrays(&flows);
    // 3. the sub-intervals
    CopyFlowsIntoSubIntervals();
    // 4., 5. every internal inflow takes the water of exactly one internal
    // abstraction of another description
    LinkInternalTransfers();
    // 6. channels in steady state
    for (int32_t e = 1; e <= descriptionCount; e++) routingElements[e]->InitChannelBuffers();
    // 7. passes: every channel starts in the steady state of the flow that
    //    reaches it, which one pass gives, each description's channels
    //    settled just before it is routed (behind the descriptions upstream);
    //    a transfer to a description routed before its giver arrives one
    //    pass later, so each such transfer takes one pass more
    warmUpCount = 1;
    for (int32_t e = 1; e <= descriptionCount; e++)
        for (size_t i = 1; i < routingElements[e]->inflows.size(); i++)
            if (routingElements[e]->inflows[i].giverRoutedAfter) warmUpCount++;
    // 8. the warm-up, unless the state is read
    if (readStateFlag != 0) return;
    std::string progress =
        "routing the initialization discharges (" + std::to_string(warmUpCount) + " times)";
    const size_t columns = static_cast<size_t>(zoneCount + totals.ZL) + 1;
    for (int32_t pass = 1; pass <= warmUpCount; pass++) {
        std::vector<std::vector<double>> saved;
        for (const auto& row : flows.subbasin)
            saved.emplace_back(row.begin(), row.begin() + static_cast<long>(columns));
        CopyFlowsIntoSubIntervals();
        for (int32_t e = 1; e <= descriptionCount; e++) {
            routingElements[e]->InitChannelBuffers(pass);
            routingElements[e]->RouteStep(0, 0, 0, 0);
        }
        // Routing has changed the subbasin flows, so each pass must start again from the initial
        // runoff. The loop stops at zoneCount although more was saved: the transfer columns keep
        // what this pass delivered, which is how late transfers reach their receivers in the next
        // one. After the last pass the flows hold the initial runoff again.
        for (size_t k = 0; k < flows.subbasin.size(); k++)
            for (int32_t i = 1; i <= zoneCount; i++) flows.subbasin[k][i] = saved[k][i];
        progress += ".";
    }
    *diag << progress << kEndEntry;
}

void abflussmodellklasse::SetIrrigationTable(irrigationwithdrawal* records) {
    if (controlSwitch == 0) return;
    // A null table switches irrigation off: the elements get a null demand, and RunTimeStep skips
    // both the preparation and the booking. The arrays are sized even then, so
    // GetIrrigationShortfall returns an array of zeros and not null after this call.
    withdrawals = records;
    const size_t columns = static_cast<size_t>(zoneCount) + 1;
    irrigationDemand.river.assign(columns, 0.0);
    irrigationDemand.reservoir.assign(columns, 0.0);
    irrigationDemand.share.assign(columns, 0.0);
    irrigationDemand.taken.assign(columns, 0.0);
    irrigationDemand.done.assign(columns, 0);
    irrigationDemand.shortfall.assign(columns, 0.0);
    // The elements share one demand record by address, so what one of them enters is seen by the
    // others and by this model.
    for (int32_t e = 1; e <= descriptionCount; e++)
        routingElements[e]->SetIrrigationTable(records ? &irrigationDemand : nullptr);
}

void abflussmodellklasse::SetRiverflowTable(riverflowrecord* table) {
    if (controlSwitch == 0) return;
    // RunTimeStep fills the table only if it is not null. The teardown does not free it, so it
    // stays with the caller.
    riverflowTable = table;
    for (int32_t e = 1; e <= descriptionCount; e++) routingElements[e]->SetRiverflowTable(table, e);
}

// Null tells the caller that routing is off or that no such table was made, so the result must be
// tested. The pointer leads into a member vector and holds until that vector is resized or
// destroyed; the same goes for the next two getters.
double** abflussmodellklasse::GetMaxIrrig() {
    return controlSwitch != 0 && !maxirrig.empty() ? maxirrig.data() : nullptr;
}
double** abflussmodellklasse::GetMaxIrrigFromReservoirs() {
    return controlSwitch != 0 && !maxirrigFromReservoirs.empty() ? maxirrigFromReservoirs.data()
                                                                 : nullptr;
}
double* abflussmodellklasse::GetIrrigationShortfall() {
    return controlSwitch != 0 && !irrigationDemand.shortfall.empty()
               ? irrigationDemand.shortfall.data()
               : nullptr;
}
routingtarget* abflussmodellklasse::GetRoutingTarget() {
    return controlSwitch != 0 && target.description ? &target : nullptr;
}
double* abflussmodellklasse::GetAbfrel() { return controlSwitch != 0 ? abfrel[0] : nullptr; }

// ---------------------------------------------------------------------------
// one step

double abflussmodellklasse::DischargePerWater(int32_t i) const {
    // Subbasin water times this factor is discharge. It grows with abfrel[0][0] and the subbasin's
    // share and falls with the length of the step: the same water in a step of 120 minutes gives
    // half the discharge of one of 60 minutes.
    if (outputUnit != kUnitCubicMetres) return 1.0;
    double value = abfrel[0][0] * abfrel[0][i] * kMmToM3sFactor / timeStepMinutes;
    const int32_t description = target.description[i];
    // Description numbers count from 1, so 0 means that no description ends in this subbasin and
    // its factor is not divided.
    if (description > 0) value /= routingElements[description]->v_TG;
    return value;
}

double abflussmodellklasse::RoutedDischarge(int32_t i) const {
    // Both the comparison with observed values and the discharge statistic take their value from
    // here, which keeps them in the same unit.
    return flows.subbasin[0][i] * DischargePerWater(i);
}

void abflussmodellklasse::RunTimeStep(int64_t h, int64_t d, int64_t m, int64_t y) {
    // 1. the date; the water falling on lakes
    hour = h;
    day = d;
    month = m;
    year = y;
    // This stands ahead of the return below, so lakes get their water even in a step in which
    // nothing is routed for want of runoff input.
    if (lakeSwitch != 0 && lakeCodesRecord > 0 && waterInputRecord > 0 && PrecOnLakes)
        CopyGridWhereValid(waterInputRecord, lakeCodesRecord, nullptr, PrecOnLakes);
    // 2., 3.
    if (controlSwitch == 0 || !runoffInput) return;
    teilmodellklasse::RunTimeStep(h, d, m, y);
    // 4. what irrigation takes from the rivers and reservoirs in this step
    if (withdrawals) PrepareIrrigationDemand();
    // 5. the runoff of the step, 6. external inflows, 7. sub-intervals
    CopyRunoffIntoFlows();
    // The order of the arguments changes here: this method takes hour, day, month, year, while the
    // elements and the statistics take year, month, day, hour. All are 64-bit integers, so a
    // mix-up would compile without a word.
    for (int32_t e = 1; e <= descriptionCount; e++)
        routingElements[e]->ReadExternalInflows(y, m, d, h);
    CopyFlowsIntoSubIntervals();
    // 8. every description in order
    for (int32_t e = 1; e <= descriptionCount; e++) {
        // The order of the descriptions is part of the result: each finds the flows as the ones
        // before it left them. The river flow table is filled at once, before the next description
        // can change the flows.
        routingElements[e]->RouteStep(y, m, d, h);
        if (riverflowTable) routingElements[e]->FillRiverflowTable();
    }
    // 9. what the reservoirs could not give to irrigation; the water
    //    available for irrigation, passed downstream
    if (withdrawals) {
        // Each description must be routed and booked before the water is passed downstream, which
        // is why these are separate loops and not part of the one above.
        for (int32_t e = 1; e <= descriptionCount; e++)
            routingElements[e]->BookReservoirIrrigationDeficit();
        PassIrrigationDownstream();
    }
    // 10. comparison with the observed discharge
    CompareWithObserved(h, d, m, y);
    // 11. the routed discharge
    dischargeStat->StartStatStep();
    for (int32_t i = 1; i <= zoneCount; i++)
        dischargeStat->AddZoneValue(0, 0, i, RoutedDischarge(i), 1);
    dischargeStat->FinishRoutStep(y, m, d, h);
    // 12. tracer concentrations
    for (int32_t t = 1; t <= tracerCount; t++) {
        zonalstatistic& stat = *tracerStatistics[t]->statistic;
        stat.StartStatStep();
        for (int32_t i = 1; i <= zoneCount; i++)
            stat.AddZoneValue(0, 0, i, flows.subbasin[t][i], 1);
        stat.FinishStatStep(y, m, d, h);
    }
}

void abflussmodellklasse::CompareWithObserved(int64_t h, int64_t d, int64_t m, int64_t y) {
    if (!observedTable || observedTable->GetStatus() == kTableCannotOpen || observedWindow.empty())
        return;
    // 1. lag 0 is the row of the step's date; without it nothing is compared
    const bool current = observedKeys[kLagZero] == DateKey(y, m, d, h);
    if (current) {
        efficiencyStepCount++;
        // Integer division takes the thousands of the statistic code: 2345 gives type 2, 4010
        // gives type 4. Only these two types get the observed values, with 0 for a subbasin that
        // has no observed column.
        const int32_t type = dischargeStatCode / 1000;
        for (int32_t j = 1; j <= zoneCount; j++) {
            const int32_t c = observedColumn[j];
            const double observedNow = c > 0 ? observedWindow[kLagZero][c] : 0.0;
            if ((type == 2 || type == 4) && dischargeStat->observedRecord &&
                static_cast<size_t>(j) < dischargeStat->observedValues.size())
                dischargeStat->observedValues[j] = observedNow;
            // The first efficiencyOffset steps with an observed row are left out of the sums: with
            // an offset of 3 the fourth such step is the first to count. Steps without a row do
            // not advance the counter.
            if (c <= 0 || efficiencyStepCount <= efficiencyOffset) continue;
            const double sim = RoutedDischarge(j);
            for (int32_t k = 0; k < kLagCount; k++) {
                // A negative key marks an entry without a date, so its row is not used.
                if (observedKeys[k] < 0) continue;
                const double obs = observedWindow[k][c];
                // Zero, negative and NaN observations drop out of both tables. A simulated value
                // of 0 still counts in the linear sums but not in the logarithmic ones, so the two
                // tables may hold different numbers of pairs.
                if (!(obs > 0)) continue;
                AddEfficiencyPair(linearSums[k][j], sim, obs);
                if (!(sim > 0)) continue;
                AddEfficiencyPair(logSums[k][j], std::log(sim), std::log(obs));
            }
        }
    } else if (observedExhausted) {
        // 2.
        *diag << "INFO: observed runoff: actual date " << static_cast<long long>(d) << "."
              << static_cast<long long>(m) << "." << static_cast<long long>(y) << " "
              << static_cast<long long>(h) << "h not found (end of discharge file at "
              << observedDay << "." << observedMonth << "." << observedYear << ", " << observedHour
              << "h)" << kEndEntry;
    }
    // 3. one step on
    std::vector<double> oldest = std::move(observedWindow[0]);
    const int64_t oldestKey = observedKeys[0];
    for (int32_t k = 0; k + 1 < kLagCount; k++) {
        observedWindow[k] = std::move(observedWindow[static_cast<size_t>(k) + 1]);
        observedKeys[k] = observedKeys[static_cast<size_t>(k) + 1];
    }
    observedWindow[kLagCount - 1] = std::move(oldest);
    observedKeys[kLagCount - 1] = oldestKey;
    // 4. the newest entry
    if (observedExhausted && observedEndCount <= kObservedEnded - 1)
        *diag << "INFO: end of discharge file reached!" << kEndEntry;
    FillObservedEntry(kLagCount - 1);
}

void abflussmodellklasse::FlushOutputs() {
    if (controlSwitch == 0) return;
    // The null tests let this be called while parts are still unmade, and slot 0 of the tracer
    // statistics is always empty.
    if (dischargeStat) dischargeStat->WriteStatBuffer();
    for (auto& stat : tracerStatistics)
        if (stat && stat->statistic) stat->statistic->WriteStatBuffer();
    for (int32_t e = 1; e <= descriptionCount; e++)
        if (routingElements[e]) routingElements[e]->FlushOutputs();
}

void abflussmodellklasse::LinkInternalTransfers() {
    *diag << "checking connection of internal inflows and abstractions" << kEndEntry;
    const char* const head =
        "FATAL: \n ---> Error in connecting internal abstractions with internal inflows:\n";
    for (int32_t e = 1; e <= descriptionCount; e++) {
        const routingclass& receiver = *routingElements[e];
        for (size_t i = 1; i < receiver.inflows.size(); i++) {
            if (receiver.inflows[i].modus != kInflowIntern) continue;
            const int32_t number = receiver.inflows[i].number;
            // Inflow and abstraction are paired by their number alone. The search goes on through
            // every description after a match, since only then can a second abstraction with the
            // same number be noticed and end the run.
            bool found = false;
            for (int32_t k = 1; k <= descriptionCount; k++) {
                routingclass& giver = *routingElements[k];
                for (size_t n = 1; n < giver.abstractions.size(); n++) {
                    AL_class& al = giver.abstractions[n];
                    if (!al.IsInternal() || al.number != number) continue;
                    if (found) {
                        *diag << head << "in routing description " << k << " for TG "
                              << giver.targetCode << ":\n"
                              << "Inflow " << number
                              << " is already connected to an internal abstraction.\n"
                              << "Each abstaction (AL-element) must be conencted to exactly one "
                                 "internal inflow(ZL-element)\n"
                              << kEndEntry;
                        throw kCodeTransferTwice;
                    }
                    if (giver.targetCode == receiver.targetCode) {
                        *diag << head << "Abstraction AL " << number << " from routing description "
                              << k << " and inflow ZL " << number
                              << " are both defined for the same routing-subbasin TG "
                              << giver.targetCode << ".\n"
                              << "this is not allowed\n"
                              << kEndEntry;
                        throw kCodeTransferSameTarget;
                    }
                    // A cap is held against the receiving outlet's flow of
                    // the same step, which is known only once the receiver
                    // is routed.
                    if (al.HasTargetCap() && e > k) {
                        *diag << "FATAL: transfer AL " << number << " of routing description "
                              << k << " (TG " << giver.targetCode
                              << ") is capped by TargetCap against the flow of routing "
                                 "description "
                              << e << " (TG " << receiver.targetCode
                              << "), which is routed after it: list routing description " << e
                              << " before routing description " << k << kEndEntry;
                        throw kCodeControlFile;
                    }
                    // Giver 4 and receiver 2 give true: the receiver is routed first and sees the
                    // water one pass later. RouteInitDischarges counts these flags for its
                    // warm-up.
                    routingElements[e]->inflows[i].giverRoutedAfter = k > e;
                    // The giver learns the receiving subbasin and the flow column of the transfer:
                    // with 5 subbasins, number 2 means column 7. Numbers must lie between 1 and
                    // totals.ZL to stay within the columns AllocateFlows made.
                    al.LinkInflow(SubbasinIndex(receiver.targetCode), zoneCount + number,
                                  receiver.A_TG, receiver.v_TG, receiver.A_TG);
                    found = true;
                }
            }
            if (!found) {
                *diag << head << "in routing description " << e << " for TG "
                      << receiver.targetCode << ":\n"
                      << "Internal Inflow ZL " << number
                      << " has no conenction to an internal abstraction.\n"
                      << "this is not allowed\n"
                      << kEndEntry;
                throw kCodeInflowUnlinked;
            }
        }
    }
    // The first loop starts from the inflows and cannot notice an abstraction that no inflow asks
    // for. This one finds it by a linkTargetIndex that is still not above 0.
    for (int32_t j = 1; j <= descriptionCount; j++) {
        const routingclass& giver = *routingElements[j];
        for (size_t n = 1; n < giver.abstractions.size(); n++) {
            const AL_class& al = giver.abstractions[n];
            if (!al.IsInternal() || al.linkTargetIndex > 0) continue;
            *diag << head << "in routing description " << j << " for TG " << giver.targetCode
                  << ":\n"
                  << "Internal abstraction AL " << al.number
                  << " is not connected to any internal inflow.\n"
                  << kEndEntry;
            throw kCodeAbstractionUnlinked;
        }
    }
}

// ---------------------------------------------------------------------------
// the storage content file

void abflussmodellklasse::ReadStorageSection(const char* fileName, int32_t readgrid) {
    if (controlSwitch == 0) return;
    // 1. the name
    hasStorageFileName = fileName != nullptr;
    storageFileName = fileName ? fileName : "";
    if (!hasStorageFileName) return;
    // 2. from the initial-state directory
    char path[kPathBufferSize];
    // PrependDirectory changes its buffer, so it works on a local copy and storageFileName stays
    // without a directory. The writer can then put the output directory in front of the same name.
    std::snprintf(path, sizeof path, "%s", fileName);
    PrependDirectory(InitialStateDirectory, path);
    // 3. modes 0, 2 and 4 start without the saved state
    if (readgrid == 0 || readgrid == 2 || readgrid == 4) return;
    cStoredFile file(diag, path, kCodeStorageSection);
    if (!file.IsOpen()) {
        *diag << "FATAL: error opening storage content file " << file.OpenFailure() << kEndEntry;
        throw kCodeStorageOpen;
    }
    if (!file.FindSection("routing_model", "[routing_model]")) {
        *diag << "FATAL: error looking for the section "
              << "routing_model"
              << " in " << path << kEndEntry;
        throw kCodeStorageSection;
    }
    // The elements read one after another from the same open file, in the order in which
    // WriteStorageSection writes them. Changing the order on one side needs the same change on the
    // other.
    for (int32_t e = 1; e <= descriptionCount; e++) routingElements[e]->ReadStorage(file);
}

std::string abflussmodellklasse::StorageFileWritten() const {
    return hasStorageFileName ? storageFileName : kOwnStorageFile;
}

void abflussmodellklasse::WriteStorageSection() {
    char path[kPathBufferSize];
    std::snprintf(path, sizeof path, "%s",
                  hasStorageFileName ? storageFileName.c_str() : kOwnStorageFile);
    PrependDirectory(DefaultOutputDirectory, path);
    cOutputFile file;
    // A file that cannot be opened costs a warning and the saved state, not the run; in
    // ReadStorageSection the same failure throws.
    if (!StateFileSet::Current().OpenStorageSection(file, path, false)) {
        if (hasStorageFileName)
            *diag << "WARNING: couldn´t open file \"" << path << "\"" << file.ReasonText()
                  << " \n(model version doesn´t support this feature or write access error)"
                  << kEndEntry;
        else
            *diag << "WARNING: couldn´t open file " << path << file.ReasonText()
                  << " \n(no filename was given or model version \ndoesn´t support this feature or "
                     "the current user has no write access)"
                  << kEndEntry;
        return;
    }
    // This line must match the section name that ReadStorageSection searches for, or a later run
    // cannot find the state.
    file.Put("[routing_model]\n");
    for (int32_t e = 1; e <= descriptionCount; e++) routingElements[e]->WriteStorage(file);
    file.Put("\n");
    file.CloseOrFail(diag);
}

// ---------------------------------------------------------------------------
// teardown

void abflussmodellklasse::ClearTracers() {
    // DeleteStatistic has to be called on each statistic while it still exists; clearing the table
    // then destroys the objects together with their zone arrays.
    for (auto& stat : tracerStatistics)
        if (stat && stat->statistic) stat->statistic->DeleteStatistic();
    tracerStatistics.clear();
}

void abflussmodellklasse::DeleteModule() {
    // Set-up ran for any switch other than 0 (a negative one too): so does
    // the release.  Only a wired model (switch above 0) is initialised and
    // writes its section.
    if (controlSwitch != 0) {
        // 1. the saved state
        if (initialised && runoffInput) WriteStorageSection();
        // 2. tracers
        ClearTracers();
        // 3. efficiency tables
        if (initialised && observedTable && observedTable->GetStatus() != kTableCannotOpen &&
            dischargeStat)
            dischargeStat->WriteEfficiency(linearSums, logSums);
        observedTable.reset();
        // 4. the routed-discharge statistic
        if (dischargeStat) dischargeStat->DeleteStatistic();
        // The statistic goes only after the efficiency tables, since WriteEfficiency above is a
        // call on it.
        dischargeStat.reset();
        // 5. the elements
        for (routingclass*& element : routingElements) {
            if (!element) continue;
            // The shortfall figures live in the element, so they are reported before it is
            // deleted.
            if (element->irrigationShortSteps.Any())
                *diag << "WARNING: routing description of subbasin " << element->targetCode
                      << ": " << element->irrigationShortSteps.Figure()
                      << " m3 of irrigation withdrawals found no water in the rivers, "
                      << element->irrigationShortSteps.When()
                      << "; the irrigated fields give that water back" << kEndEntry;
            element->DeleteModule();
            delete element;
            // The loop variable is a reference to the table's entry, so this clears the entry
            // itself and no pointer to a deleted element remains.
            element = nullptr;
        }
        routingElements.clear();
    }
    // 7. "PrecOnLakes" and "lake_overflow"
    for (auto [record, grid] : {std::pair{&precOnLakesRecord, &PrecOnLakes},
                                std::pair{&lakeOverflowRecord, &LakeOverflow}}) {
        // A record other than 0 is the sign that the grid was registered and is still to be
        // released. This stands outside the test of the switch, so it applies with routing off
        // too, and resetting the record keeps the grid from being freed twice.
        if (*record == 0) continue;
        // The entry is released before the memory is freed, so that it does not point to a freed
        // grid in between.
        ReleaseGrid(*record);
        free_matrix(*grid, 1, nrows, 0, ncols, nrows);
        *grid = nullptr;
        *record = 0;
    }
    // The base class comes last, because the steps above still use the log, the grid table and the
    // grid dimensions.
    teilmodellklasse::DeleteModule();
}
