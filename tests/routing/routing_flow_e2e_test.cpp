// The whole model from the control file to the routed discharge: a 3 x 3
// basin of three subbasins (1 and 2 drain through their own channels into 3,
// the outlet), the soil model making the subbasin runoff and the routing
// carrying it to the outlet.  Checked through the program's tables: the
// soil model's total runoff (qg.stat, every step) is what enters the routing,
// the routed-discharge table (qstat.txt) what leaves it, and the routing
// section of the storage content file what is left in the channels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "soil/soilbasin.h"

using apptest::AppModel;
using apptest::RunResult;

namespace {

constexpr double ND = -9999;
// Area of one 100 m cell in km².
constexpr double kCellKm2 = 0.01;
// Cells of subbasins 1, 2, 3 (see the zone grid in Basin).
constexpr double kCells[4] = {0, 3, 2, 3};
constexpr double kTotalKm2 = 8 * kCellKm2;
constexpr double kStepMinutes = 1440;
// Rows before the first step row: header, title, area line.
constexpr size_t kHeaderLines = 3;

// Channel values: storage constants of main channel and flood plain (h),
// widths, depth, Strickler values, slope, length (m), catchment area (km²).
// The long, flat channel of subbasin 1 takes one to several days, so its
// travel time changes with the discharge.
constexpr double kKm1 = 30, kKf1 = 60, kKm2 = 10, kKf2 = 20;
const char* const kChannel1 =
    "(km=30, kf=60, bm=2, bf=20, H=0.3, kstm=25, kstf=10, I=0.0003, L=120000, A=200)";
const char* const kChannel2 =
    "(km=10, kf=20, bm=1, bf=10, H=0.2, kstm=30, kstf=15, I=0.001, L=30000, A=50)";

// The soil model's section: total runoff (qg.stat) every step, the state
// grids written at every step under their own names so that a later run can
// start from them (readgrid 1).
std::string SoilSection(int readgrid) {
    std::string s = soilbasin::SoilSection(
        "0 0", 2, "1 2 3\n12 12 12\n24 24 24\n1 1 1\n100 100 100\n5 5 5\n0.5 0.5 0.5\n", "2",
        readgrid);
    soilbasin::WriteStateEveryStep(s);
    return s;
}

// The routing section: 20 table rows per decade of 1..10000 l/s/km², one
// sub-interval, routed discharge every step; the observed table with its
// column descriptors, the target's area as entered, and further lines of the
// outlet's description (inflows).
struct Routing {
    std::string observed = "none.txt\n0\n";
    std::string targetArea = "0.08";
    std::string moreLines;

    std::string Text() const {
        return "1\n1440\n1 10000 80 1\nqstat.txt 2001\n" + observed + "0\nTG 3 (A=" +
               targetArea + ", v=1)\nOL 1 " + kChannel1 + "\nOL 2 " + kChannel2 + "\n" +
               moreLines + "\n";
    }
};
std::string RoutingSection() { return Routing().Text(); }

// The rain file (nearest-station method): days is the number of rows from
// 1 January 2020 on, rain(day) the values of day 1, 2, ... ("\t"-separated);
// by default one station in the middle of the grid.
const char* const kOneStation =
    "one station\nYY\tMM\tDD\tHH\t500\nYY\tMM\tDD\tHH\t600150\n"
    "YY\tMM\tDD\tHH\t200150\nYY\tMM\tDD\tHH\tr1\n";
template <class Rain>
void RainFile(AppModel& model, int days, Rain rain, const std::string& header = kOneStation) {
    std::ostringstream s;
    s << header;
    int y = 2020, m = 1, d = 1;
    const int lengths[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int day = 1; day <= days; day++) {
        s << y << "\t" << m << "\t" << d << "\t24\t" << rain(day) << "\n";
        const int length = (m == 2 && y % 4 != 0) ? 28 : lengths[m];
        if (++d > length) {
            d = 1;
            if (++m > 12) m = 1, y++;
        }
    }
    apptest::WriteText(model.Path("rain.txt"), s.str());
}

// Land use 5 and a four-layer loam everywhere; the grids of the parts that
// are switched off from default values; rain from rain.txt.
void Basin(AppModel& model, int readgrid, const std::string& routing = RoutingSection(),
           int unit = 0) {
    model.zone = {{1, 1, 2}, {1, 3, 2}, {3, 3, ND}};
    model.dem = {{520, 510, 530}, {515, 500, 525}, {505, 495, ND}};
    soilbasin::LandUseAndSoil(model);
    model.Set("standard_grids", soilbasin::GridList(false));
    model.Set("unsatzon_model", SoilSection(readgrid));
    model.Set("meteo_data_count", "1\n");
    model.Set("meteo_names", "precipitation\n");
    model.Set("precipitation", "4\nrain.txt AdditionalColumns=0\nnone\nrain.asc\n0\n1.0\nnone 0\n"
                               "9998\n2.0\n0.0\n50000\n0.0\n1.0\n-100\n-100\n1000\n1000\n0\n");
    // state grids in double precision, so that a continued run goes on exactly
    model.Set("output_interval",
              "24\n0\n" + std::to_string(unit) + "\n0\nWriteDoubleGrids = 1\n\n");
    model.Set("routing_model", routing);
}

// Period from 1 January 2020 on: first day and last day counted from it.
std::string Period(int firstDay, int lastDay) {
    auto date = [](int day) {
        int m = 1, d = day;
        const int lengths[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        while (d > lengths[m]) d -= lengths[m++];
        return std::to_string(d) + "\n" + std::to_string(m) + "\n";
    };
    return "24\n" + date(firstDay) + "2020\n24\n" + date(lastDay) + "2020\n";
}

// The value columns of the step rows of a statistic table.
std::vector<std::vector<double>> StepRows(const std::string& path) {
    std::vector<std::vector<double>> rows;
    const auto lines = apptest::SplitLines(apptest::ReadFile(path));
    for (size_t i = kHeaderLines; i < lines.size(); i++) {
        if (lines[i].rfind("---", 0) == 0) break;  // efficiency tables follow
        std::istringstream in(lines[i]);
        double value;
        std::vector<double> row;
        for (int date = 0; date < 4; date++) in >> value;
        while (in >> value) row.push_back(value);
        rows.push_back(row);
    }
    return rows;
}

// The water held in the channels of the routing section of a storage content
// file, in mm·km² (a = 1 sub-interval, no tracers): the buffer header gives
// its length, S sub-channels follow, each with the last outflow y of its
// storages, their flood-plain share g and its buffer end.  A sub-channel
// owns L = length / S places; the first one holds the water that left it in
// the last step, the others the water on its way.  Its two linear storages
// hold V = c / (1 - c) x outflow, c = exp(-24 h / k) for a daily step.
double StoredWater(const std::string& storageText) {
    std::istringstream in(storageText.substr(storageText.find("[routing_model]")));
    std::string line;
    std::getline(in, line);  // section
    std::getline(in, line);  // target line
    struct Channel {
        double area, km, kf;
    };
    const Channel channels[2] = {{kCells[1] * kCellKm2, kKm1, kKf1},
                                 {kCells[2] * kCellKm2, kKm2, kKf2}};
    double stored = 0;
    for (const Channel& ch : channels) {
        std::getline(in, line);  // "0 x length (tracer/flow index, ...)"
        std::istringstream header(line);
        int row = 0, column = 0;
        size_t length = 0;
        header >> row >> column >> length;
        std::vector<double> buffer(length + 1, 0.0);
        for (size_t q = 1; q <= length; q++) in >> buffer[q];
        std::getline(in, line);  // end of the last buffer line
        const double cm = std::exp(-24.0 / ch.km), cf = std::exp(-24.0 / ch.kf);
        std::vector<double> storages;
        while (in.peek() != EOF) {
            const std::streampos at = in.tellg();
            std::getline(in, line);
            if (line.find("Qaus") == std::string::npos) {
                in.seekg(at);
                break;
            }
            const double y = std::atof(line.c_str());
            std::getline(in, line);
            const double g = std::atof(line.c_str());
            std::getline(in, line);  // position
            storages.push_back(cm / (1 - cm) * (1 - g) * y + cf / (1 - cf) * g * y);
        }
        const size_t S = storages.size(), L = S > 0 ? length / S : 0;
        double water = 0;
        for (size_t j = 0; j < S; j++) {
            water += storages[j];
            for (size_t q = j * L + 2; q <= j * L + L; q++) water += buffer[q];
        }
        stored += ch.area * water;
    }
    return stored;
}

double Rain(int day) {
    // wet spells with heavy days between dry ones, so that the discharge and
    // with it the travel times change
    const int phase = day % 17;
    return phase < 3 ? 40.0 + 10 * phase : (phase == 9 ? 15.0 : 0.0);
}

}  // namespace

TEST(RoutedRunoff, VolumeIsConservedOverALongRun) {
    constexpr int kDays = 200;
    // the state after the first step: the warm-up filled the channels with
    // the start runoff, which the balance must not count as inflow
    AppModel first;
    Basin(first, 0);
    RainFile(first, kDays, Rain);
    first.Set("model_time", Period(1, 1));
    RunResult run = first.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const double storedAfterDay1 = StoredWater(apptest::ReadFile(first.Path("storage.txt_0")));

    AppModel whole;
    Basin(whole, 0);
    RainFile(whole, kDays, Rain);
    whole.Set("model_time", Period(1, kDays));
    run = whole.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const auto qg = StepRows(whole.Path("qg.stat"));
    const auto routed = StepRows(whole.Path("qstat.txt"));
    ASSERT_EQ(qg.size(), static_cast<size_t>(kDays));
    ASSERT_EQ(routed.size(), static_cast<size_t>(kDays));
    // in: Σ A_i Qg_i of days 2..n; out: the outlet's mm over the whole basin
    double in = 0, out = 0, largestOutlet = 0, smallestOutlet = 1e9;
    for (int day = 2; day <= kDays; day++) {
        const auto& q = qg[static_cast<size_t>(day - 1)];
        ASSERT_GE(q.size(), 3u);
        for (int i = 1; i <= 3; i++) in += kCells[i] * kCellKm2 * q[static_cast<size_t>(i - 1)];
        const double outlet = routed[static_cast<size_t>(day - 1)][2];
        out += kTotalKm2 * outlet;
        largestOutlet = std::max(largestOutlet, outlet);
        smallestOutlet = std::min(smallestOutlet, outlet);
    }
    const double storedAtEnd = StoredWater(apptest::ReadFile(whole.Path("storage.txt_0")));
    // the flows did change a lot (so did the travel times)
    EXPECT_GT(largestOutlet, 5 * smallestOutlet);
    EXPECT_GT(in, 0.5);
    // routed out + change of storage = runoff in; the tables hold 5 and 6
    // decimals: 200 rows of the outlet may be off by 200 × 0.08 × 5e-6 mm·km²
    EXPECT_NEAR(out + storedAtEnd - storedAfterDay1, in, 1e-4)
        << "in " << in << " out " << out << " stored " << storedAfterDay1 << " -> " << storedAtEnd;
}

TEST(RoutedRunoff, SteadyRunoffGivesTheAreaWeightedMeanAtTheOutlet) {
    // 1 km cells; the top and middle rows take the rain of station 1 (2 mm a
    // day), the bottom row that of station 2 (10 mm a day), every day of a
    // year.  The subbasins' runoff settles (it keeps varying by a few
    // thousandths of a mm from step to step), so over the last 100 days the
    // channels neither fill nor empty and the outlet carries the
    // area-weighted mean of the runoff, 3, 2 and 3 km²:
    //   mm:   (3 Qg_1 + 2 Qg_2 + 3 Qg_3) / 8
    //   m³/s: (3 Qg_1 + 2 Qg_2 + 3 Qg_3) × 16.6666667 / 1440
    // A constant inflow of 2.5 m³/s through its own channel into the outlet
    // adds 2.5 × 0.06 × 1440 / 8 = 27 mm a day over the 8 km², or 2.5 m³/s.
    constexpr int kDays = 366;
    constexpr int kLast = 100;
    for (int unit : {0, 1}) {
        SCOPED_TRACE(unit);
        AppModel model;
        model.cellsize = 1000;
        Routing routing;
        routing.targetArea = "8";
        routing.moreLines = std::string("ZL 1 = constant 2.5 ") + kChannel2 + "\n";
        Basin(model, 0, routing.Text(), unit);
        RainFile(model, kDays, [](int) { return "2\t10"; },
                 "two stations\nYY\tMM\tDD\tHH\t500\t500\nYY\tMM\tDD\tHH\t601500\t601500\n"
                 "YY\tMM\tDD\tHH\t202500\t200000\nYY\tMM\tDD\tHH\tr1\tr2\n");
        model.Set("model_time", "24\n1\n1\n2020\n24\n31\n12\n2020\n");
        const RunResult run = model.Run();
        ASSERT_EQ(run.status, 0) << run.console;
        const auto qg = StepRows(model.Path("qg.stat"));
        const auto routed = StepRows(model.Path("qstat.txt"));
        ASSERT_EQ(qg.size(), static_cast<size_t>(kDays));
        ASSERT_EQ(routed.size(), static_cast<size_t>(kDays));
        double runoff = 0, outlet = 0;  // km²·mm a day, and outlet values
        for (size_t day = kDays - kLast; day < kDays; day++) {
            runoff += (3 * qg[day][0] + 2 * qg[day][1] + 3 * qg[day][2]) / kLast;
            outlet += routed[day][2] / kLast;
        }
        // the runoff differs between the subbasins
        EXPECT_GT(std::fabs(qg.back()[2] - qg.back()[0]), 1.0);
        if (unit == 0)
            EXPECT_NEAR(outlet, runoff / 8 + 27, 1e-3);
        else
            EXPECT_NEAR(outlet, runoff * 16.6666667 / kStepMinutes + 2.5, 1e-4);
    }
}

TEST(RoutedRunoff, RunSplitThroughTheStorageFileEqualsTheWholeRun) {
    constexpr int kDays = 60, kSplit = 30;
    auto rows = [](const AppModel& model) {
        return apptest::SplitLines(apptest::ReadFile(model.Path("qstat.txt")));
    };
    // 60 days at once, with one thread and with three
    AppModel whole;
    Basin(whole, 0);
    RainFile(whole, kDays, Rain);
    whole.Set("model_time", Period(1, kDays));
    whole.environment = {{"OMP_NUM_THREADS", "1"}};
    RunResult run = whole.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const auto all = rows(whole);
    ASSERT_EQ(all.size(), kHeaderLines + kDays);
    const std::string storage = apptest::ReadFile(whole.Path("storage.txt_0"));
    whole.environment = {{"OMP_NUM_THREADS", "3"}};
    run = whole.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(rows(whole), all);
    EXPECT_EQ(apptest::ReadFile(whole.Path("storage.txt_0")), storage);

    // 30 days, then 30 more from the saved state in the same directory
    AppModel split;
    Basin(split, 0);
    RainFile(split, kDays, Rain);
    split.Set("model_time", Period(1, kSplit));
    run = split.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    Basin(split, 1);
    split.Set("model_time", Period(kSplit + 1, kDays));
    run = split.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    // the warm-up is skipped: the channels go on from the saved state
    const auto second = rows(split);
    ASSERT_EQ(second.size(), kHeaderLines + kDays - kSplit);
    for (int day = kSplit + 1; day <= kDays; day++)
        EXPECT_EQ(second[kHeaderLines + static_cast<size_t>(day - kSplit - 1)],
                  all[kHeaderLines + static_cast<size_t>(day - 1)])
            << "day " << day;
    EXPECT_EQ(apptest::ReadFile(split.Path("storage.txt_0")), storage);

    // a changed network (another channel) does not fit the saved state
    std::string other = RoutingSection();
    other.replace(other.find("L=30000"), 7, "L=90000");
    Basin(split, 1, other);
    run = split.Run();
    EXPECT_EQ(run.status, 71) << run.console;
}

TEST(RoutedRunoff, EfficiencyOfASimulationAgainstItself) {
    // The outlet's routed discharge of a first run, written as the observed
    // table of a second, identical run (column 1 for subbasin 3): at lag 0
    // every measure is 1 (the table's 5 decimals leave differences of at
    // most 5e-6 mm against values of several mm); subbasins 1 and 2 have no
    // observations, so nothing can be computed for them (-9999).
    constexpr int kDays = 120;
    AppModel model;
    Basin(model, 0);
    RainFile(model, kDays, Rain);
    model.Set("model_time", Period(1, kDays));
    RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const auto lines = apptest::SplitLines(apptest::ReadFile(model.Path("qstat.txt")));
    ASSERT_EQ(lines.size(), kHeaderLines + kDays);
    std::string observed = "observed outlet discharge\n";
    for (size_t i = kHeaderLines; i < lines.size(); i++) {
        std::istringstream row(lines[i]);
        std::string y, m, d, h, q1, q2, q3;
        row >> y >> m >> d >> h >> q1 >> q2 >> q3;
        observed += y + " " + m + " " + d + " " + h + " " + q3 + "\n";
    }
    apptest::WriteText(model.Path("observed.txt"), observed);
    Routing routing;
    routing.observed = "observed.txt\n1\n3 1\n";
    Basin(model, 0, routing.Text());
    run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const auto withTables = apptest::SplitLines(apptest::ReadFile(model.Path("qstat.txt")));
    // the rows are those of the first run, then four blocks of 21 lags
    ASSERT_EQ(withTables.size(), kHeaderLines + kDays + 5 + 4 * 21);
    for (size_t i = 0; i < lines.size(); i++) EXPECT_EQ(withTables[i], lines[i]);
    const size_t first = kHeaderLines + kDays;
    for (int block = 0; block < 4; block++)
        EXPECT_EQ(withTables[first + static_cast<size_t>(block) * 22], "----------------------");
    EXPECT_EQ(withTables.back(), "----------------------");
    const char* lagZero[] = {"LIN. R-SQUARE\t0", "LOG. R-SQUARE\t0", "COEFF.VAR.LIN\t0",
                             "COEFF.VAR.LOG\t0"};
    for (int block = 0; block < 4; block++) {
        const std::string& row = withTables[first + static_cast<size_t>(block) * 22 + 11];
        EXPECT_EQ(row, std::string(lagZero[block]) + "\t-9999.0000\t-9999.0000\t1.0000") << block;
        // a day later or earlier the simulation no longer fits as well
        const std::string& later = withTables[first + static_cast<size_t>(block) * 22 + 12];
        EXPECT_EQ(later.find("1.0000"), std::string::npos) << later;
    }
}

TEST(RoutedRunoff, ExternalInflowFollowsTheModelDates) {
    // A dated inflow table with rows at hour 24 like the model's steps, into
    // the outlet through a channel that passes it within its step (0.01 h
    // storages, 1 km): the outlet in m³/s is that of a run without it plus
    // the inflow of the day, and a missing value (-9998) counts as 0.
    constexpr int kDays = 5;
    const std::string quick =
        "(km=0.01, kf=0.01, bm=20, bf=20, H=5, kstm=40, kstf=40, I=0.01, L=1000, A=50)";
    auto outlet = [](const AppModel& model) {
        std::vector<double> values;
        for (const auto& row : StepRows(model.Path("qstat.txt"))) values.push_back(row[2]);
        return values;
    };
    AppModel without;
    Basin(without, 0, RoutingSection(), 1);
    RainFile(without, kDays, Rain);
    without.Set("model_time", Period(1, kDays));
    RunResult run = without.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const std::vector<double> base = outlet(without);

    struct Case {
        const char* label;
        std::string rows;
        int status;
        std::vector<double> inflow;
        std::string message;
    };
    const Case cases[] = {
        {"a row for every day",
         "2019 12 31 24 7\n2020 1 1 24 3\n2020 1 2 24 -9998\n2020 1 3 24 4\n2020 1 4 24 3\n"
         "2020 1 5 24 1.5\n",
         0, {3, 0, 4, 3, 1.5}, ""},
        {"day 3 missing", "2020 1 1 24 3\n2020 1 2 24 3\n2020 1 4 24 3\n2020 1 5 24 3\n", 36, {},
         "error comparing dates in inflow.txt:\n     read: 2020.1.4, 24. h,\nshould be: "
         "2020.1.3, 24. h.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppModel model;
        Routing routing;
        routing.moreLines = "ZL 1 = extern inflow.txt 1 5 " + quick + "\n";
        Basin(model, 0, routing.Text(), 1);
        RainFile(model, kDays, Rain);
        apptest::WriteText(model.Path("inflow.txt"), "inflow in m3/s\n" + c.rows);
        model.Set("model_time", Period(1, kDays));
        run = model.Run();
        ASSERT_EQ(run.status, c.status) << run.console;
        if (c.status != 0) {
            EXPECT_NE(run.console.find(c.message), std::string::npos) << run.console;
            continue;
        }
        const std::vector<double> with = outlet(model);
        ASSERT_EQ(with.size(), base.size());
        for (size_t day = 0; day < with.size(); day++)
            EXPECT_NEAR(with[day] - base[day], c.inflow[day], 2e-5) << "day " << day + 1;
    }
}
