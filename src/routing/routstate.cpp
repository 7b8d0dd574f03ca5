// The element's external inflows of every step, and its records in the
// "[routing_model]" section of the storage content file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/ctlcopy.h"
#include "frame/diagstrm.h"
#include "frame/outfile.h"
#include "frame/storedvalue.h"
#include "frame/valuecheck.h"
#include "routing/routelem.h"

namespace {
constexpr double kMissingValue = -9998.0;
constexpr int32_t kDateColumns = 4;
constexpr int32_t kCodeInflowEnded = 39;
constexpr int32_t kCodeInflowDate = 36;
// Largest inflow of a dated table by amount, m³/s: thirty times the largest
// flood of any river.  Beyond it the value is a typing error, and its water
// in mm would not be finite.
constexpr double kLargestInflow = 1e7;
constexpr int32_t kCodeStorageRecord = kCodeStoredValue;
constexpr int32_t kValuesPerLine = 10;
// More cells than any channel of any version was cut into: a larger count
// is a damaged file.
constexpr int64_t kMostStoredCells = 1000000;
// The time steps a state may have been written at, minutes: from a
// thousandth of a minute to twenty years.
constexpr double kShortestStoredStep = 1e-3;
constexpr double kLongestStoredStep = 1e7;
// The header of a channel's cells, and the words by which it tells this
// version's cells of a kinematic wave from the translation buffers of
// earlier versions, whose places held water by the time it would leave.
const char kCellsHeader[] = "(tracer/flow index";
const char kWaveCellsNote[] = "cells of the kinematic wave";
}  // namespace

void routingclass::ReadExternalInflows(int64_t y, int64_t m, int64_t d, int64_t h) {
    const int32_t T = setup.tracers, N = setup.subbasins;
    for (size_t i = 1; i < inflows.size(); i++) {
        inflowentry& inflow = inflows[i];
        if (inflow.modus != kInflowExtern) continue;
        cTimeSeriesFile& table = *inflow.table;
        // 1. the table must still hold a row
        if (table.GetStatus() == kTablePastEnd || table.GetStatus() == kTableFormatError) {
            *diag << "FATAL: error reading from " << inflow.fileName
                  << " (or from its buffer) for inflow " << inflow.number
                  << "\nreached end of file!" << kEndEntry;
            throw kCodeInflowEnded;
        }
        // 2. its date must be the step's
        int32_t ry, rm, rd, rh;
        table.GetRowDate(ry, rm, rd, rh);
        if (ry < kShortYearLimit) ry += kShortYearBase;
        if (ry != y || rm != m || rd != d || rh != h) {
            *diag << "FATAL: error comparing dates in " << inflow.fileName << ":\n     read: " << ry
                  << "." << rm << "." << rd << ", " << rh << ". h,\nshould be: " << y << "." << m
                  << "." << d << ", " << h << ". h.\n"
                  << kEndEntry;
            throw kCodeInflowDate;
        }
        // 3., 4. water and tracers; missing values count as 0
        const size_t col = static_cast<size_t>(N + inflow.number);
        const routingchannel& ch = channels[static_cast<size_t>(counts.OL + counts.SUMTRIB) + i];
        for (int32_t t = 0; t <= T; t++) {
            double value = table.GetColumnValue(inflow.column + t - kDateColumns - 1);
            // A negative inflow would be routed as a negative discharge; only
            // the mark of a missing value lies below 0.
            const bool negative = t == 0 && value < 0 && value > kMissingValue;
            if (!std::isfinite(value) || (t == 0 && value > kLargestInflow) || negative) {
                *diag << "FATAL: error reading from " << inflow.fileName << " for inflow "
                      << inflow.number << ": column " << inflow.column + t << " of the row "
                      << ry << "." << rm << "." << rd << ", " << rh << ". h holds " << value
                      << (negative ? ", but an inflow must not be negative (a missing value is "
                                     "written as -9999)"
                          : t == 0 ? ", but an inflow must be a finite number of at most "
                                   : ", but a tracer value must be a finite number")
                      << (t == 0 && !negative
                              ? std::to_string(static_cast<long>(kLargestInflow)) + " m3/s"
                              : std::string())
                      << kEndEntry;
                throw kCodeInflowEnded;
            }
            if (value <= kMissingValue) value = 0;
            inflow.values[t] = value;
            flows->subbasin[t][col] = value;
        }
        flows->subbasin[0][col] = M3sToMm(inflow.values[0], ch.A, setup.dt);
        // 5. the next row for the next step
        table.NextRow();
    }
}

// Records, in this order: the target line; per channel and tracer row the
// cells of its kinematic wave (their count and the time step in the
// header): the water of each cell in mm (the same at any time step), or
// its tracer concentration; the storages' outflow at the end of the step
// (mm per step), the flood-plain share with the tracer concentrations of
// the storages, and a line for a transfer in transit; with river
// records (groundwater flow on), those of the channel's subbasins: flow per
// tracer, then discharge, speed and the water the channel holds; the
// reservoir count. Numbers are written with 17 digits so that a continued
// run goes on exactly.
void routingclass::WriteStorage(cOutputFile& file) const {
    const int32_t a = subIntervals, T = setup.tracers;
    file.Print("%d (routing subbasin with tributaries", targetCode);
    for (int32_t c = 1; c <= counts.OL; c++) file.Print(" %d", channels[c].code);
    file.Print("\n");
    for (int32_t c = 1; c <= counts.Channels(); c++) {
        const routingchannel& ch = channels[c];
        const int32_t col = ColumnOf(c);
        const bool inflow = ch.kind == channelkind::inflow;
        const int32_t number = inflow ? c - counts.OL - counts.SUMTRIB : c;
        for (int32_t k = 0; k <= T; k++) {
            const std::vector<double>& B = flows->channel[k][col];
            const int32_t places = static_cast<int32_t>(B.size()) - 1;
            file.Print("%d %d %d %.17g %s, %s, %s and time step in minutes)\n", k, col, places,
                       setup.dt, kCellsHeader, inflow ? "external inflow" : "tributary subbasin",
                       kWaveCellsNote);
            for (int32_t q = 1; q <= places; q++)
                file.Print("%.17g%s", B[q],
                           q % kValuesPerLine == 0 || q == places ? "\n" : " ");
        }
        // the two storages at the channel's outlet end: their outflow at the
        // end of the step, its flood-plain share and their tracers
        const int32_t j = kStorageSubChannel;
        file.Print("%.17g  (wqtab[local tributary %d].Qaus[subchannel %d][%d], the storages' "
                   "outflow at the end of the step)\n",
                   ch.tab.Qaus[j][a], number, j, a);
        file.Print("%.17g ", ch.tab.qvzuq[j]);
        for (const std::vector<double>* C : {&ch.tab.tracerMain[j], &ch.tab.tracerPlain[j]})
            for (int32_t k = 1; k <= T; k++) file.Print("%.17g ", (*C)[k]);
        file.Print("(wqtab[local tributary %d].qvzuq[subchannel %d]%s)\n", number, j,
                   T > 0 ? ", tracers in the storages" : "");
        // A transfer whose giver is routed after this description waits in
        // the inflow's column for the next step: its water (m³/s) and
        // tracers stand before the annotation.
        const bool transit = IsTransferInflow(c);
        if (transit)
            for (int32_t k = 0; k <= T; k++) file.Print("%.17g ", flows->subbasin[k][col]);
        file.Print("(wqtab[local tributary %d].no state[subchannel %d]%s)\n", number, j,
                   transit ? ", transfer in transit" : "");
        if (!inflow) {
            for (int32_t code : ch.joined) WriteRiverRecord(file, IndexOf(code));
            WriteRiverRecord(file, col);
        }
    }
    file.Print("%d (number of reservoirs)\n", counts.SP);
    for (int32_t n = 1; n <= counts.SP; n++) {
        for (double value : reservoirs[n].S) file.Print("%.17g ", value);
        file.Print(" (reservoir %d)\n", n);
    }
    file.Print("\n\n");
}

bool routingclass::IsTransferInflow(int32_t c) const {
    return channels[c].kind == channelkind::inflow &&
           inflows[static_cast<size_t>(c - counts.OL - counts.SUMTRIB)].modus == kInflowIntern;
}

void routingclass::ReadTransferInTransit(cStoredFile& file, int32_t col,
                                         const std::string& channel) {
    // A file of an earlier version holds none: the inflow starts empty.
    const int32_t T = setup.tracers;
    std::vector<double> values(static_cast<size_t>(T) + 1, 0.0);
    const int32_t read = file.Numbers("a transfer in transit", StoredKind::Value, values.data(),
                                      T + 1);
    if (read == 0) return;
    if (read < T + 1)
        file.RefuseOtherSetUp(channel, "the transfer in transit holds " + std::to_string(read) +
                                           " values, but its water and " + std::to_string(T) +
                                           " tracers need " + std::to_string(T + 1));
    if (values[0] < 0)
        RefuseValue(diag, file.Source(), "the water of a transfer in transit of " + channel,
                    ValueText(values[0]), "but a flow is never negative");
    for (int32_t k = 0; k <= T; k++) flows->subbasin[k][col] = values[k];
}

void routingclass::ExpectRiverRecords(cStoredFile& file, const std::string& description,
                                      int32_t code) const {
    // The soil model keeps river records only with groundwater flow on, and
    // only then does routing write them behind its channels: a file of the
    // other coupling would have its records read as the next channel's.
    const bool stored = file.NextLineHolds("(riverflow_table[");
    const bool kept = riverflowTable != nullptr;
    if (stored == kept) return;
    file.RefuseOtherSetUp(
        description,
        std::string("the file was written ") + (stored ? "with" : "without") +
            " groundwater flow (" + (stored ? "river records follow" : "no river record follows") +
            " the channel of subbasin " + std::to_string(code) + "), but groundwater flow is " +
            (kept ? "on" : "off") + " in control file " + ControlFileName(setup.controlFilePath));
}

void routingclass::ReadStorageTracers(cStoredFile& file, wqtab& tab, int32_t j,
                                      const std::string& channel) {
    const int32_t T = setup.tracers;
    if (T == 0) return;
    const int32_t count = 2 * T;
    std::vector<double> values(static_cast<size_t>(count), 0.0);
    const int32_t read =
        file.Numbers("a value of a channel's storages", StoredKind::Value, values.data(), count);
    if (read < count)
        file.RefuseOtherSetUp(channel, "the storages of sub-channel " + std::to_string(j) +
                                           " hold " + std::to_string(read) + " values, but " +
                                           std::to_string(T) + " tracers need " +
                                           std::to_string(count));
    for (int32_t k = 1; k <= T; k++) {
        tab.tracerMain[j][k] = values[static_cast<size_t>(k - 1)];
        tab.tracerPlain[j][k] = values[static_cast<size_t>(T + k - 1)];
    }
}

void routingclass::ReadChannelStorages(cStoredFile& file, int32_t c, const std::string& channel) {
    wqtab& tab = channels[c].tab;
    const int32_t a = subIntervals, j = kStorageSubChannel;
    const int32_t col = ColumnOf(c);
    // 1. the storages' outflow: a file written with other sub-intervals
    //    holds one per sub-interval, of which the last, at the end of the
    //    step, is where the storages go on from; it is in mm per step of the
    //    file's time step
    const char* what = "the outflow of a channel storage";
    double value = 0, last = 0;
    int32_t read = 0;
    while (file.Numbers(what, StoredKind::Water, &value, 1) == 1) {
        last = value;
        read++;
    }
    if (read == 0)
        file.RefuseOtherSetUp(channel, "the line of its storages' outflow holds no value");
    file.SkipLine();
    for (int32_t s = 1; s <= a; s++) tab.Qaus[j][s] = last * storedStepRatio;
    // 2. the flood-plain share and the storages' tracers
    tab.qvzuq[j] = file.Number("the flood-plain share of a channel", StoredKind::Share);
    ReadStorageTracers(file, tab, j, channel);
    file.SkipLine();
    // 3. a transfer in transit, then the further sub-channels' records of
    //    files of earlier versions (their storages stood still; a transfer
    //    in transit stands in the last one)
    auto transitLine = [&] {
        if (IsTransferInflow(c)) ReadTransferInTransit(file, col, channel);
        file.SkipLine();
    };
    transitLine();
    while (file.NextLineHolds("].Qaus[subchannel ")) {
        file.SkipLine();
        file.SkipLine();
        transitLine();
    }
}

void routingclass::RegridCells(const std::vector<std::vector<double>>& stored, int32_t c) {
    const size_t col = static_cast<size_t>(ColumnOf(c));
    std::vector<double>& W = flows->channel[0][col];
    const size_t to = W.size() - 1, from = stored[0].size() - 1;
    const int32_t T = setup.tracers;
    if (to == from) {
        for (int32_t k = 0; k <= T; k++) flows->channel[k][col] = stored[static_cast<size_t>(k)];
        return;
    }
    // Cells of equal length: stored cell i covers the channel from (i - 1) /
    // from to i / from, holding its water evenly, and each new cell takes
    // what lies over its own piece, the tracers with their water (or the
    // stored cell's concentration where no water lies).  The channel's water
    // stays the same.
    for (size_t m = 1; m <= to; m++) {
        const double lo = static_cast<double>(m - 1) / to, hi = static_cast<double>(m) / to;
        double water = 0, share = 0;
        std::vector<double> mass(static_cast<size_t>(T) + 1, 0.0), plain(mass);
        for (size_t i = static_cast<size_t>(lo * from) + 1; i <= from; i++) {
            const double a = std::max(lo, static_cast<double>(i - 1) / from);
            const double b = std::min(hi, static_cast<double>(i) / from);
            if (!(b > a)) {
                if (a >= hi) break;
                continue;
            }
            const double part = (b - a) * from;  // share of stored cell i
            water += part * stored[0][i];
            share += part;
            for (int32_t k = 1; k <= T; k++) {
                mass[k] += part * stored[0][i] * stored[k][i];
                plain[k] += part * stored[k][i];
            }
        }
        W[m] = water;
        for (int32_t k = 1; k <= T; k++)
            flows->channel[k][col][m] =
                water > 0 ? mass[k] / water : (share > 0 ? plain[k] / share : 0.0);
    }
}

void routingclass::ReadStorage(cStoredFile& file) {
    const int32_t T = setup.tracers;
    // A record that does not fit the routing description names what decides
    // it in the control file; a record that only counts (a tracer row, a
    // column) means a damaged file.
    const std::string inSection =
        "control file " + ControlFileName(setup.controlFilePath) + ", [routing_model]";
    const std::string description = "routing description TG " + std::to_string(targetCode);
    auto compared = [](const std::string& current, const std::string& stored) {
        return current + ", but " + stored + " in the storage file";
    };
    auto readIndex = [&](int64_t expected, const std::string& what) {
        const int64_t stored = file.Integer(what);
        if (stored != expected)
            RefuseValue(diag, {file.Source().where, kCodeStorageRecord}, what + " of " + description,
                        std::to_string(stored),
                        "but " + std::to_string(expected) +
                            " stands here in a file that this set-up writes");
    };
    const int64_t storedTarget = file.Integer("the target subbasin code");
    if (storedTarget != targetCode)
        file.RefuseOtherSetUp("", compared("the routing description here is " + description +
                                               " in " + inSection,
                                           "TG " + std::to_string(storedTarget)));
    file.SkipLine();
    for (int32_t c = 1; c <= counts.Channels(); c++) {
        routingchannel& ch = channels[c];
        const int32_t col = ColumnOf(c);
        const bool inflow = ch.kind == channelkind::inflow;
        const std::string channel = description + ", the channel of " +
                                    (inflow ? "inflow ZL " : "subbasin ") + std::to_string(ch.code);
        std::vector<std::vector<double>> stored(static_cast<size_t>(T) + 1);
        for (int32_t k = 0; k <= T; k++) {
            const std::vector<double>& B = flows->channel[k][col];
            readIndex(k, "the tracer code of a translation buffer");
            readIndex(col, "the tributary index of a translation buffer");
            const int64_t places = file.Integer("the number of cells of a channel");
            const int64_t current = static_cast<int64_t>(B.size()) - 1;
            // Channels of earlier versions kept their water in places by the
            // time it would leave: it cannot be put into this version's
            // cells, and the file says so by the header of its places.
            if (c == 1 && k == 0 && !file.LaterLineHolds(kCellsHeader, kWaveCellsNote))
                file.RefuseEarlierVersion(
                    channel,
                    "its water waits in " + std::to_string(places) +
                        " places by the time it leaves in the storage file, where this version "
                        "keeps it in " +
                        std::to_string(current) + " cells of a kinematic wave");
            // The cells hold water in mm, the same at any time step; the
            // step only converts the storages' outflow below.
            const double step = file.Number("the time step of a channel's cells",
                                            StoredKind::Value);
            if (!(step >= kShortestStoredStep && step <= kLongestStoredStep))
                RefuseValue(diag, file.Source(), "the time step of the cells of " + channel,
                            ValueText(step),
                            "but a time step lies within " + ValueText(kShortestStoredStep) +
                                " and " + ValueText(kLongestStoredStep) + " minutes");
            storedStepRatio = setup.dt / step;
            if (!(places >= 1 && places <= kMostStoredCells))
                RefuseValue(diag, file.Source(), "the number of cells of " + channel,
                            std::to_string(places),
                            "but a channel has 1 to " + std::to_string(kMostStoredCells) +
                                " cells");
            if (k > 0 && places + 1 != static_cast<int64_t>(stored[0].size()))
                file.RefuseOtherSetUp(channel, "its tracer " + std::to_string(k) + " has " +
                                                   std::to_string(places) + " cells, its water " +
                                                   std::to_string(stored[0].size() - 1));
            file.SkipLine();
            stored[static_cast<size_t>(k)].assign(static_cast<size_t>(places) + 1, 0.0);
            for (int32_t q = 1; q <= places; q++)
                stored[static_cast<size_t>(k)][static_cast<size_t>(q)] =
                    file.Number("a value of a channel's cell", StoredKind::Value);
        }
        // a file with another number of cells (written before the cells
        // followed the channel, or with other channel values) is shared out
        // over this set-up's cells
        RegridCells(stored, c);
        ReadChannelStorages(file, c, channel);
        if (ch.kind != channelkind::inflow) {
            ExpectRiverRecords(file, description, ch.code);
            for (int32_t code : ch.joined) ReadRiverRecord(file, c, IndexOf(code));
            ReadRiverRecord(file, c, col);
        }
    }
    const int64_t reservoirCount = file.Integer("the number of reservoirs");
    if (reservoirCount != counts.SP)
        file.RefuseOtherSetUp(description,
                              compared("it has " + std::to_string(counts.SP) +
                                           " reservoirs (SP) in " + inSection,
                                       std::to_string(reservoirCount)));
    file.SkipLine();
    for (int32_t n = 1; n <= counts.SP; n++) {
        SP_class& reservoir = this->reservoirs[n];
        for (double& value : reservoir.S)
            value = file.Number("a value of a reservoir", StoredKind::Value);
        file.SkipLine();
        // A lake takes its volume from its cells at every step.  The
        // ponding grid a run saves is written before the routing's last
        // step moved water into and out of the lake, so the cells get the
        // level of the stored volume; otherwise the last step's release
        // would be stored in the lake once more.
        reservoir.LakeLevelToCells(reservoir.S[0]);
    }
}
