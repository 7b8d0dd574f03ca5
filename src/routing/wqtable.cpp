// Channel hydraulics of the routing elements: the waterlevel-discharge table
// of every channel, computed once at set-up by Manning-Strickler for a
// rectangular main channel with rectangular flood plains on both sides, the
// table lookup of the routing step, and the table files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "frame/diagstrm.h"
#include "frame/outfile.h"
#include "frame/outputpaths.h"
#include "routing/routelem.h"

namespace {

// Defaults of the ten channel values, used where a value is not above 0.
constexpr double kDefaultStorageHours = 0.01;
constexpr double kDefaultWidth = 0.1;
constexpr double kDefaultDepth = 0.1;
constexpr double kDefaultStrickler = 1.0;
constexpr double kDefaultSqrtSlope = 0.0316;
constexpr double kDefaultLength = 1.0;
constexpr double kDefaultArea = 0.000001;

// Iteration of the velocity and of the split between channel and flood plain.
constexpr double kVelocityTolerance = 0.005;
constexpr int32_t kVelocityRounds = 50;
constexpr double kStartVelocity = 1.0;
constexpr int32_t kFloodPlainRounds = 50;
constexpr double kFloodPlainDepthTolerance = 0.01;
// Exponent of the hydraulic radius in the Manning-Strickler formula.
constexpr double kRadiusExponent = 0.66667;

// Unit factors: l/s/km² to mm per minute, and mm per step back to l/s/km².
constexpr double kSpecificToMmPerHour = 0.0036;
constexpr double kMmPerStepToSpecific = 16666.668;
constexpr double kSmallestSpecificDischarge = 0.0000001;
constexpr double kLitresPerCubicMetre = 1000.0;
constexpr double kSecondsPerHour = 3600.0;
constexpr double kMinutesPerHour = 60.0;

// Largest number of sub-channels and of sub-intervals of delay of one
// channel; a table that needs more (travel times of weeks at the smallest
// discharge) is refused.
constexpr double kMaxBufferPlaces = 10000000.0;
constexpr int32_t kCodeChannelTooSlow = 17;

// The kinematic wave's cells follow the channel, not its table: the
// channel's travel time at bank-full flow (its main channel just full, by
// Manning-Strickler from its own values) is cut into cells of about
// kCellWaveHours (h) each, so that a wave smears over a small share of its
// travel time; a long channel is cut into no more than kMostCells cells.
// An internal step is no longer than the time the water needs through a
// cell at bank-full flow either, and at least kShortestInternalMinutes
// long.  A table that makes the water fall with
// the flow (its flood-plain iteration stopped early) is given at least
// kLeastWaveShare of the row's travel time for the change between two rows.
constexpr double kCellWaveHours = 0.1;
constexpr int32_t kMostCells = 150;
constexpr double kLeastWaveShare = 1e-3;
constexpr double kShortestInternalMinutes = 1.0;

double OrDefault(double value, double fallback) { return value > 0 ? value : fallback; }

}  // namespace

int32_t routingclass::BuildWQTable(int32_t c, int32_t code, const int32_t* joinedList, int32_t a,
                                   bool observed, const double values[10], double qmin, double qmax,
                                   double intervals) {
    routingchannel& ch = channels[c];
    ch.code = code;
    ch.joined.clear();
    if (joinedList)
        for (int32_t m = 1; m <= joinedList[0]; m++) ch.joined.push_back(joinedList[m]);
    subIntervals = a;
    observedFlag = observed;

    // the ten values with their defaults
    ch.km = OrDefault(values[0], kDefaultStorageHours);
    ch.kf = OrDefault(values[1], kDefaultStorageHours);
    ch.bm = OrDefault(values[2], kDefaultWidth);
    ch.bf = OrDefault(values[3], kDefaultWidth);
    ch.H = OrDefault(values[4], kDefaultDepth);
    ch.kstm = OrDefault(values[5], kDefaultStrickler);
    ch.kstf = OrDefault(values[6], kDefaultStrickler);
    ch.sqrtI = values[7] > 0 ? std::sqrt(values[7]) : kDefaultSqrtSlope;
    ch.L = OrDefault(values[8], kDefaultLength);
    ch.A = OrDefault(values[9], kDefaultArea);
    ch.qmin = qmin;
    ch.qmax = qmax;
    ch.n = intervals;

    // 1.-4. the rows
    BuildRows(ch);
    // 5., 6. sub-channels and the channel state
    DivideIntoSubChannels(ch);
    // the kinematic wave of the channel
    BuildWave(ch);
    // 7. the two storages in sub-intervals and their recession factors over
    // one sub-interval.  The channel's storage is one pair of linear
    // storages at its outlet end, whatever the number of sub-channels that
    // the table's spread and the step length make: its lag is k at any step.
    const double subIntervalHours = setup.dt / a / kMinutesPerHour;
    ch.sm = ch.km / subIntervalHours;
    ch.sf = ch.kf / subIntervalHours;
    ch.cm = std::exp(-1 / ch.sm);
    ch.cf = std::exp(-1 / ch.sf);
    return ch.tab.totalDelay;
}

void routingclass::BuildRows(routingchannel& ch) {
    wqtab& tab = ch.tab;
    const int32_t top = static_cast<int32_t>(ch.n) + 1;
    const size_t size = static_cast<size_t>(top) + 1;
    for (std::vector<double>* field :
         {&tab.q, &tab.q_mm, &tab.Q, &tab.v, &tab.v_m, &tab.v_f, &tab.t, &tab.R_m, &tab.R_f,
          &tab.d_m, &tab.d_f, &tab.floodShare})
        field->assign(size, 0.0);
    tab.delay.assign(size, 0);

    // 2. logarithmic row step
    ch.delta = std::log(ch.qmax / ch.qmin) / ch.n;

    // 3. the main-channel velocity starts once at 1 m/s; every row starts
    // from what the row above left
    double vm = kStartVelocity;
    for (int32_t i = top; i >= 1; i--) {
        // 4.1 discharge of the row
        const double q = std::exp(std::log(ch.qmax) - (top - i) * ch.delta);
        const double Q = q / kLitresPerCubicMetre * ch.A;
        tab.q[i] = q;
        tab.q_mm[i] = q * kSpecificToMmPerHour * setup.dt / kMinutesPerHour;
        tab.Q[i] = Q;

        // 4.2 all of it in the main channel
        double Qm = Q, Qf = 0, dm = 0, Rm = 0, df = 0, Rf = 0, vf = 0;
        FlowVelocity(Qm, ch.bm, dm, Rm, vm, ch.kstm, ch.sqrtI, kVelocityTolerance, kVelocityRounds);

        // 4.3 above bank-full depth the flood plains take part: move water
        // between channel and plain until the two water levels meet
        if (dm > ch.H) {
            vf = vm;
            for (int32_t round = 1; round <= kFloodPlainRounds; round++) {
                const double oldDepth = dm;
                const double newDepth = (df + dm + ch.H) / 2;
                dm = newDepth;
                df = newDepth - ch.H;
                const double dh = std::fabs(oldDepth - newDepth);
                double moved = std::min(ch.bm * dh * vm, ch.bf * dh * vf);
                // never more than the giving side holds: no negative discharge
                if (oldDepth > newDepth) {
                    moved = std::min(moved, Qm);
                    Qm -= moved;
                    Qf += moved;
                } else {
                    moved = std::min(moved, Qf);
                    Qm += moved;
                    Qf -= moved;
                }
                FlowVelocity(Qm, ch.bm, dm, Rm, vm, ch.kstm, ch.sqrtI, kVelocityTolerance,
                             kVelocityRounds);
                FlowVelocity(Qf, ch.bf, df, Rf, vf, ch.kstf, ch.sqrtI, kVelocityTolerance,
                             kVelocityRounds);
                if (std::fabs(dm - df - ch.H) <= kFloodPlainDepthTolerance) break;
            }
        }

        // 4.4 the row
        tab.v_m[i] = vm;
        tab.v_f[i] = vf;
        tab.v[i] = (Qm * vm + Qf * vf) / (Qm + Qf);
        tab.R_m[i] = Rm;
        tab.R_f[i] = Rf;
        tab.d_m[i] = dm;
        tab.d_f[i] = df;
        tab.floodShare[i] = Qf / (Qm + Qf);
        tab.t[i] = ch.L / tab.v[i] / kSecondsPerHour;
    }
}

void routingclass::DivideIntoSubChannels(routingchannel& ch) {
    wqtab& tab = ch.tab;
    const int32_t top = static_cast<int32_t>(ch.n) + 1;
    const int32_t a = subIntervals;
    const double stepHours = setup.dt / kMinutesPerHour;

    // 5. sub-channels: the travel times of one sub-channel at the lowest and
    // the highest discharge differ by at most one time step
    // A travel time that is not a finite number (a velocity of 0 or one
    // that left the finite numbers) makes the channel too slow; the tests
    // below are written so that NaN fails them.
    bool tooSlow = false;
    for (int32_t i = 1; i <= top; i++)
        if (!(tab.t[i] >= 0 && tab.t[i] <= std::numeric_limits<double>::max())) tooSlow = true;
    const double t1 = tab.t[1], tTop = tab.t[top];
    double S = 1;
    if (!tooSlow && !(t1 <= tTop + stepHours)) {
        // the first count from 2 on with t1/S <= tTop/S + step, found from
        // its estimate instead of counting up one by one; a count beyond the
        // largest buffer is refused below (and S + 1 would no longer differ
        // from S)
        S = std::max(2.0, std::ceil((t1 - tTop) / stepHours) - 1);
        while (S <= kMaxBufferPlaces && t1 / S > tTop / S + stepHours) S++;
    }
    if (!(S <= kMaxBufferPlaces)) tooSlow = true;

    // 8. travel times through one sub-channel in sub-intervals of dt/a
    // minutes, and the buffer length: with more than one sub-channel the
    // routing step may delay a sub-channel by one sub-interval more than
    // the whole part of its travel time.
    tab.travel.assign(static_cast<size_t>(top) + 1, 0.0);
    double largest = 0;
    const double reach = S > 1 ? 1 : 0;
    for (int32_t i = 1; !tooSlow && i <= top; i++) {
        tab.travel[i] = tab.t[i] / S / setup.dt * kMinutesPerHour * a;
        const double d = std::floor(tab.travel[i]) + reach;
        if (!(d <= kMaxBufferPlaces)) tooSlow = true;
        else largest = std::max(largest, d);
    }
    if (tooSlow || !((a + largest) * S <= kMaxBufferPlaces)) {
        *diag << "FATAL: the channel of "
              << (ch.kind == channelkind::inflow ? "inflow " : "subbasin ") << ch.code
              << " to the outlet of subbasin " << targetCode
              << " is too slow at the smallest discharge of its waterlevel-discharge table "
                 "(travel time "
              << tab.t[1] << " h): raise the min. specific discharge or check the channel values"
              << kEndEntry;
        throw kCodeChannelTooSlow;
    }
    for (int32_t i = 1; i <= top; i++) tab.delay[i] = static_cast<int32_t>(tab.travel[i]);
    tab.S = S;
    tab.totalDelay = (a + static_cast<int32_t>(largest)) * static_cast<int32_t>(S);
    // 6. channel state per sub-channel
    const size_t subChannels = static_cast<size_t>(S) + 2;
    tab.Qaus.assign(subChannels, std::vector<double>(static_cast<size_t>(a) + 2, 0.0));
    tab.qvzuq.assign(subChannels, 0.0);
    const std::vector<double> tracers(static_cast<size_t>(setup.tracers) + 1, 0.0);
    tab.tracerMain.assign(subChannels, tracers);
    tab.tracerPlain.assign(subChannels, tracers);
}

void routingclass::BuildWave(routingchannel& ch) {
    wqtab& tab = ch.tab;
    const int32_t top = static_cast<int32_t>(ch.n) + 1;
    const double stepHours = setup.dt / kMinutesPerHour;
    // 1. at a steady flow the channel holds the flow times its travel time;
    //    the rows give that relation, an empty channel holds nothing
    tab.waveFlow.assign(static_cast<size_t>(top) + 1, 0.0);
    tab.waveWater.assign(static_cast<size_t>(top) + 1, 0.0);
    tab.waveTime.assign(static_cast<size_t>(top) + 2, 0.0);
    double fastest = std::numeric_limits<double>::infinity();
    for (int32_t i = 1; i <= top; i++) {
        const double travel = tab.t[i] / stepHours;
        const double flow = std::max(tab.q_mm[i], tab.waveFlow[i - 1]);
        const double rise = flow - tab.waveFlow[i - 1];
        // 2. the water rises with the flow, so that every flow has one
        //    water and the wave never runs backwards
        const double water =
            std::max(flow * travel, tab.waveWater[i - 1] + rise * kLeastWaveShare * travel);
        tab.waveFlow[i] = flow;
        tab.waveWater[i] = water;
        tab.waveTime[i] = rise > 0 ? (water - tab.waveWater[i - 1]) / rise : tab.waveTime[i - 1];
        fastest = std::min(fastest, tab.waveTime[i]);
    }
    tab.waveTime[static_cast<size_t>(top) + 1] = tab.waveTime[top];
    // 3. the cells, from the travel time at bank-full flow
    const double R = ch.bm * ch.H / (ch.bm + 2 * ch.H);
    const double bankFullVelocity = ch.kstm * ch.sqrtI * std::pow(R, kRadiusExponent);
    const double bankFullHours = ch.L / bankFullVelocity / kSecondsPerHour;
    const double cells = std::ceil(bankFullHours / kCellWaveHours);
    tab.cells = cells >= 1 ? static_cast<int32_t>(std::min(cells, double{kMostCells})) : 1;
    // 4. the fastest change of flow up to every segment, which bounds the
    //    internal step at the flows a sub-interval carries (routstep.cpp)
    tab.fastestUpTo.assign(static_cast<size_t>(top) + 2, fastest);
    double quickest = std::numeric_limits<double>::infinity();
    for (int32_t i = 1; i <= top + 1; i++) {
        quickest = std::min(quickest, tab.waveTime[i]);
        tab.fastestUpTo[i] = quickest;
    }
    tab.shortestInternal = kShortestInternalMinutes / setup.dt;
    tab.longestInternal = bankFullHours / tab.cells / stepHours;
    tab.internalStep = 0;  // the cells' balance is made for the first step
    tab.cellRow.assign(static_cast<size_t>(tab.cells) + 1, 0);
}

double routingclass::FlowVelocity(double Q, double b, double& depth, double& radius,
                                  double& velocity, double kst, double sqrtI, double tolerance,
                                  int32_t roundLimit) {
    double v = velocity;
    // A velocity of 0 would stay 0 for any discharge (the flow area is taken
    // as 0); water that flows starts from the velocity of the first row.
    if (!(v > 0) && Q > 0) v = kStartVelocity;
    double next = 0;
    for (int32_t round = 1; round <= roundLimit; round++) {
        const double F = v > 0 ? Q / v : 0.0;
        depth = F / b;
        const double P = 2 * depth + b;
        if (P > 0) {
            radius = F / P;
            next = radius > 0 ? kst * sqrtI * std::pow(radius, kRadiusExponent) : 0.0;
        } else {
            radius = 0;
            next = 0;
        }
        velocity = next;
        if (std::fabs(v - next) <= tolerance) break;
        v = next;
    }
    return velocity;
}

int32_t routingclass::WQTableIndex(int32_t c, double x) const {
    const routingchannel& ch = channels[c];
    const int32_t top = static_cast<int32_t>(ch.n) + 1;
    double q = kMmPerStepToSpecific / setup.dt * x;
    if (!(q >= kSmallestSpecificDischarge)) q = kSmallestSpecificDischarge;
    if (!(ch.delta > 0)) return 1;
    double row = std::ceil(std::log(q / ch.qmin) / ch.delta);
    if (!(row >= 1)) row = 1;
    if (row > top) row = top;
    return static_cast<int32_t>(row);
}

double routingclass::ChannelTravelTime(int32_t c, double x) const {
    const routingchannel& ch = channels[c];
    const wqtab& tab = ch.tab;
    const int32_t top = static_cast<int32_t>(ch.n) + 1;
    if (!(ch.delta > 0) || top < 2) return tab.travel[1] * tab.S;
    // row i holds q_min exp((i - 1) delta): the discharge's place between
    // two rows, found as WQTableIndex finds the row
    double q = kMmPerStepToSpecific / setup.dt * x;
    if (!(q >= kSmallestSpecificDischarge)) q = kSmallestSpecificDischarge;
    const double place = std::min(std::max(1 + std::log(q / ch.qmin) / ch.delta, 1.0),
                                  static_cast<double>(top));
    const int32_t row = std::min(static_cast<int32_t>(place), top - 1);
    const double u = place - row;
    return (tab.travel[row] + u * (tab.travel[row + 1] - tab.travel[row])) * tab.S;
}

int32_t routingclass::MaxStorageElements(int32_t lowerBound) const {
    int32_t largest = lowerBound;
    for (size_t c = 1; c < channels.size(); c++)
        largest = std::max(largest, channels[c].tab.totalDelay);
    return largest;
}

std::string routingclass::TableFileName(int32_t c) const {
    const routingchannel& ch = channels[c];
    char fileName[101];
    if (ch.kind == channelkind::inflow)
        std::snprintf(fileName, sizeof fileName, "wq_tabZL.%.3d", ch.code);
    else
        std::snprintf(fileName, sizeof fileName, "wq_table.%.3d", IndexOf(ch.code));
    return fileName;
}

std::string routingclass::TableTitle(int32_t c) const {
    const routingchannel& ch = channels[c];
    char text[200];
    std::string title;
    if (ch.kind == channelkind::inflow) {
        std::snprintf(text, sizeof text,
                      "waterlevel-discharge-table for the channel of inflow %d to the outlet of "
                      "subbasin %d\n",
                      ch.code, targetCode);
        return text;
    }
    if (ch.kind == channelkind::tributary || ch.joined.empty()) {
        std::snprintf(text, sizeof text,
                      "waterlevel-discharge-table for the channel of subbasin %d to the outlet of "
                      "subbasin %d\n",
                      ch.code, targetCode);
        return text;
    }
    std::snprintf(text, sizeof text, "waterlevel-discharge-table for the channel of subbasins %d",
                  ch.code);
    title = text;
    for (size_t m = 0; m + 1 < ch.joined.size(); m++) {
        std::snprintf(text, sizeof text, ", %d", ch.joined[m]);
        title += text;
    }
    std::snprintf(text, sizeof text, " and %d to the outlet of subbasin %d\n", ch.joined.back(),
                  targetCode);
    return title + text;
}

void routingclass::WriteWQTables() {
    // The tables are made at set-up and written once every file of the run
    // is checked; each channel's table is an output of its own.
    for (int32_t c = 1; c <= counts.Channels(); c++) {
        const routingchannel& ch = channels[c];
        PlanOutputFile(TableFileName(c),
                       std::string("[routing_model] waterlevel-discharge table of ") +
                           (ch.kind == channelkind::inflow ? "inflow " : "subbasin ") +
                           std::to_string(ch.code));
    }
    WriteWhenChecked([this] { WriteWQTableFiles(); });
}

void routingclass::WriteWQTableFiles() {
    const int32_t a = subIntervals;
    for (int32_t c = 1; c <= counts.Channels(); c++) {
        const routingchannel& ch = channels[c];
        const wqtab& tab = ch.tab;
        // 1., 2. the file, in the working directory; a file that cannot be
        // created ends the run
        const std::string fileName = TableFileName(c);
        cOutputFile file;
        if (!file.Open(fileName, "wt")) {
            *diag << "FATAL: " << file.FailureText() << " (check user rights or disk space)"
                  << kEndEntry;
            throw file.FailureCode();
        }
        // 3.-5. title and the channel values
        file.Put(TableTitle(c));
        file.Put("input parameters from the control file:\n");
        file.Put("------------------------------------------\n");
        file.Print("storage constant mean channel [h] : %7.2f\n", ch.km);
        file.Print("storage constant flood plain [h]  : %7.2f\n", ch.kf);
        file.Print("width of the mean channel [m]     : %7.2f\n", ch.bm);
        file.Print("width of flood plains  [m]        : %7.2f\n", ch.bf);
        file.Print("depth of mean channel  [m]        : %7.2f\n", ch.H);
        file.Print("Manning-coef. mean chan[m^(1/3)/s]: %7.2f\n", ch.kstm);
        file.Print("Manning-ceof. flood pl.[m^(1/3)/s]: %7.2f\n", ch.kstf);
        file.Print("slope angle            [1/1]      : %7.4f\n", ch.sqrtI * ch.sqrtI);
        file.Print("channel length         [m]        : %7.1f\n", ch.L);
        file.Print("catchment area         [km^2]     : %7.2f\n", ch.A);
        file.Print("min. spec. discharge   [l/s/km^2] : %7.1f\n", ch.qmin);
        file.Print("max. spec. discharge   [l/s/km^2] : %7.1f\n", ch.qmax);
        file.Print("intervals for w-q-table[-]        : %7.0f\n", ch.n + 1);
        file.Print("sub-intervals (time)   [-]        : %7d  \n", a);
        file.Print("number of sub-channels            : %7.0f\n", tab.S);
        file.Print("total number of storage elements  : %7d  \n", tab.totalDelay + a);
        // 6. column header
        const char* const dashes =
            "-------------------------------------------------------------------------------\n";
        file.Put(dashes);
        file.Put("  #    q      q       Q     dm    df     v      vm     vf     t   delta   Qm/Q \n");
        file.Put("     [mm]  l/s/km2 [m^3/s]  [m]   [m]   [m/s]  [m/s]  [m/s]  [h]  [Int]   [1/1]\n");
        file.Put(dashes);
        // 7. the rows; the last column is the main channel's share, as headed
        const int32_t top = static_cast<int32_t>(ch.n) + 1;
        for (int32_t j = 1; j <= top; j++)
            file.Print("%3d  %5.3f %6.1f %7.2f  %5.2f %5.2f %5.2f  %5.2f  %5.2f  %5.2f  %3d   "
                       "%5.3f\n",
                       j, tab.q_mm[j], tab.q[j], tab.Q[j], tab.d_m[j], tab.d_f[j], tab.v[j],
                       tab.v_m[j], tab.v_f[j], tab.t[j], tab.delay[j], 1.0 - tab.floodShare[j]);
        file.CloseOrFail(diag);
    }
}
