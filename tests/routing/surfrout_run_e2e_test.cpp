// Surface routing over a whole run of the program: rain on a 5 x 5 tilted
// plane of tight soil runs off over the surface to the one river cell at the
// outlet; the results do not depend on the thread count, and a run split
// through the storage content file goes on as the whole run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "app/legs.h"
#include "routing/routbasin.h"
#include "routing/surfbasin.h"
#include "soil/soilbasin.h"

using apptest::AppModel;
using apptest::RunResult;

namespace {

using routbasin::kHeaderLines;
using routbasin::Period;
using routbasin::StepRows;

// The soil model's section of the one subbasin, its state grids written at
// every step (and its total runoff table); readgrid 1 starts from the state
// grids and the storage content file of an earlier run.
std::string SoilSection(int readgrid) {
    std::string s =
        soilbasin::SoilSection("0 0", 2, "1\n12\n24\n1\n100\n5\n0.5\n", "2", readgrid);
    soilbasin::WriteStateEveryStep(s);
    return s;
}

// "[SurfaceRoutingModel]": method 1, the four runoff tables and the storage
// table every step, sub steps of 1 to 600 s.
std::string SurfaceSection(int readgrid, const std::string& concentration = "1") {
    return "1\n1440\n1\nqdsr.stat 2001\nqisr.stat 2001\nqbsr.stat 2001\nqgsr.stat 2001\n"
           "vel.stk\n0\nflux.stk\n0\n0.001\n10\n0.001\n10\n1\n600\n0\n" +
           concentration + "\n" + std::to_string(readgrid) + "\nstor.stat 2001\nsurfstore.txt\n";
}

// n x n cells of 100 m (n odd), one subbasin, falling 2 m per row towards
// the south and sideFall m per column towards the middle column; the river
// cell is the middle of the bottom row.  Rain from rain.txt (daily values);
// extraGrids are further lines of the grid list.
void Plane(AppModel& model, int readgrid, const std::vector<double>& rain, int n = 5,
           double sideFall = 0.5, const std::string& extraGrids = "") {
    const size_t N = static_cast<size_t>(n);
    model.zone.assign(N, std::vector<double>(N, 1));
    model.dem.clear();
    for (int r = 0; r < n; r++) {
        std::vector<double> row;
        for (int c = 0; c < n; c++) row.push_back(520 - 2.0 * r + sideFall * std::abs(c - n / 2));
        model.dem.push_back(row);
    }
    std::vector<std::vector<double>> river(N, std::vector<double>(N, 0));
    river[N - 1][N / 2] = 1;
    soilbasin::LandUseAndSoil(model);
    // a tight loam: most of the rain stays on the surface
    model.Set("soil_table", soilbasin::LoamTable("1e-8"));
    // the water left on the surface is a state: written at the end, read back
    const std::string storage = "surf.asc SurfStorSiltingUp fillcode=0 readcode=" +
                                std::to_string(readgrid) + " defaultValue=0 writecode=1\n";
    model.Set("standard_grids",
              soilbasin::GridList(false, surfbasin::SurfaceGrids(model, river, storage) + extraGrids));
    model.Set("unsatzon_model", SoilSection(readgrid));
    model.Set("SurfaceRoutingModel", SurfaceSection(readgrid));
    routbasin::RainInput(model);
    routbasin::RainFile(model, static_cast<int>(rain.size()),
                        [&](int day) { return rain[static_cast<size_t>(day - 1)]; });
}

// 60 and 40 mm on the first two days, dry days, 30 mm on day 7, dry again.
const std::vector<double> kRain = {60, 40, 0, 0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0};
constexpr int kDays = 14;
// Storage constant of direct runoff (h) in the soil section and the step (h).
constexpr double kKd = 12, kStepHours = 24;

TEST(SurfaceRoutingRun, WaterRunsOffToTheRiverCellAndRecedesByTheStorageConstant) {
    AppModel model;
    Plane(model, 0, kRain);
    model.Set("model_time", Period(1, kDays));
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const auto qd = StepRows(model.Path("qdsr.stat"));
    const auto stored = StepRows(model.Path("stor.stat"));
    ASSERT_EQ(qd.size(), static_cast<size_t>(kDays));
    ASSERT_EQ(stored.size(), static_cast<size_t>(kDays));
    // most of the 60 mm of day 1 crosses the plane to the river cell within
    // the day: the tight soil takes less than 1 mm a day
    EXPECT_GT(qd[0][0], 30.0);
    // after two dry days the plane is empty; with no more input the outflow
    // of the linear storage falls by exp(-24 h / 12 h) = 0.135335 a day
    // (the table keeps five decimals)
    const double fall = std::exp(-kStepHours / kKd);
    for (int day = 4; day <= 6; day++) {
        EXPECT_EQ(stored[static_cast<size_t>(day - 1)][0], 0.0) << "day " << day;
        EXPECT_NEAR(qd[static_cast<size_t>(day - 1)][0], fall * qd[static_cast<size_t>(day - 2)][0],
                    1e-5)
            << "day " << day;
    }
    // the rain of day 7 reaches the river on day 7
    EXPECT_GT(qd[6][0], 10 * qd[5][0]);
    // no water is created: all direct runoff (what left through the storage
    // plus what it still holds, Q x c / (1 - c)) stays below the rain
    double out = 0;
    for (const auto& row : qd) out += row[0];
    out += qd.back()[0] * fall / (1 - fall);
    EXPECT_LT(out, 130.0);
    EXPECT_GT(out, 100.0);
}

TEST(SurfaceRoutingRun, SameResultsForOneAndSeveralThreads) {
    // 41 x 41 cells: enough for the cell loops to run on several threads;
    // a tracer whose input concentration differs from cell to cell travels
    // with the water between the surface and the soil
    AppModel model;
    constexpr int kSide = 41;
    std::vector<std::vector<double>> conc(kSide, std::vector<double>(kSide, 0.0));
    for (size_t r = 0; r < conc.size(); r++)
        for (size_t c = 0; c < conc.size(); c++)
            conc[r][c] = 1.0 + static_cast<double>((r * c) % 7);
    model.WriteGrid("rainconc.asc", conc);
    Plane(model, 0, kRain, kSide, 0.5, "rainconc.asc concflux_tracer_1_input fillcode=0\n");
    model.Set("substance_transport",
              "1 number of tracers\nChloride non_radioactive non_evaporating min_conc = 0 "
              "max_conc = 100 mg/l soilini = 2 gwini = 2 statcode = 2001 gridcode = 0 "
              "path = ./ statext = stat gridext = asc\n");
    model.Set("model_time", Period(1, kDays));
    auto outputs = [&]() {
        std::string all;
        for (const char* f : {"qdsr.stat", "qisr.stat", "qbsr.stat", "qgsr.stat", "stor.stat",
                              "surfstore.txt_0", "chlSurfa.sta", "chlunsat.stat"})
            all += apptest::ReadFile(model.Path(f));
        return all;
    };
    model.environment = {{"OMP_NUM_THREADS", "1"}};
    RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const std::string one = outputs();
    for (const char* table : {"chlSurfa.sta", "chlunsat.stat"})
        EXPECT_EQ(StepRows(model.Path(table)).size(), static_cast<size_t>(kDays)) << table;
    // a second run in the same directory: the surface routing's own storage
    // file is made anew, not appended to the first run's
    model.environment = {{"OMP_NUM_THREADS", "3"}};
    run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(outputs(), one);
}

// Runs days 1 to kDays in whole, and in split days 1 to splitDay and then
// the rest from the state the first part left (readgrid 1); setUp(model,
// readgrid) prepares a model.
template <class SetUp>
void RunWholeAndSplit(AppModel& whole, AppModel& split, int splitDay, SetUp setUp) {
    const int periods[3][3] = {{0, 1, kDays}, {0, 1, splitDay}, {1, splitDay + 1, kDays}};
    for (int part = 0; part < 3; part++) {
        AppModel& model = part == 0 ? whole : split;
        setUp(model, periods[part][0]);
        model.Set("model_time", Period(periods[part][1], periods[part][2]));
        const RunResult run = model.Run();
        ASSERT_EQ(run.status, 0) << run.console;
    }
}

// The rows of a table after the split: the second part's are the whole run's.
void ExpectSecondPartGoesOn(const AppModel& whole, const AppModel& split, int splitDay,
                            const char* table) {
    SCOPED_TRACE(table);
    const auto all = StepRows(whole.Path(table));
    const auto second = StepRows(split.Path(table));
    ASSERT_EQ(all.size(), static_cast<size_t>(kDays));
    ASSERT_EQ(second.size(), static_cast<size_t>(kDays - splitDay));
    for (int day = splitDay + 1; day <= kDays; day++)
        EXPECT_EQ(second[static_cast<size_t>(day - splitDay - 1)],
                  all[static_cast<size_t>(day - 1)])
            << "day " << day;
}

TEST(SurfaceRoutingRun, RunSplitThroughTheStorageFileGoesOnAsTheWholeRun) {
    constexpr int kSplit = 8;   // while the storage still drains day 7's rain
    AppModel whole, split;
    ASSERT_NO_FATAL_FAILURE(RunWholeAndSplit(whole, split, kSplit, [](AppModel& model, int readgrid) {
        Plane(model, readgrid, kRain);
    }));
    // the storages are saved with all their digits: the tables go on unchanged
    const auto allDirect = StepRows(whole.Path("qdsr.stat"));
    ASSERT_EQ(allDirect.size(), static_cast<size_t>(kDays));
    for (int day = kSplit + 1; day <= kDays; day++)
        EXPECT_GT(allDirect[static_cast<size_t>(day - 1)][0], 0.0) << "day " << day;
    for (const char* table : {"qdsr.stat", "qgsr.stat"})
        ExpectSecondPartGoesOn(whole, split, kSplit, table);
}

TEST(SurfaceRoutingRun, SuppliedCurvatureAndShearStressGridsAreUsed) {
    // A plane falling to the south only: its computed plan curvature is 0,
    // so the side neighbours share the water.  A supplied curvature of -1
    // changes nothing, one of +1 takes the side shares away.  A concentration
    // factor of 2 makes rills where the shear stress reaches the supplied
    // critical value: never below 1e9, always at 0.
    struct Case {
        const char* label;
        std::string grids, concentration;
        bool same;
    };
    const std::vector<Case> cases = {
        {"curvature -1", "minus.asc Plancurvature fillcode=0\n", "1", true},
        {"curvature +1", "plus.asc Plancurvature fillcode=0\n", "1", false},
        {"shear threshold 1e9", "huge.asc CriticalShearStress fillcode=0\n", "2", true},
        {"shear threshold 0", "zero.asc CriticalShearStress fillcode=0\n", "2", false},
    };
    auto outputs = [](const AppModel& model) {
        return apptest::ReadFile(model.Path("qdsr.stat")) +
               apptest::ReadFile(model.Path("stor.stat"));
    };
    AppModel plain;
    Plane(plain, 0, kRain, 5, 0.0);
    plain.Set("model_time", Period(1, 3));
    RunResult run = plain.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const std::string expected = outputs(plain);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppModel model;
        for (const auto& [file, value] : std::vector<std::pair<std::string, double>>{
                 {"minus.asc", -1}, {"plus.asc", 1}, {"huge.asc", 1e9}, {"zero.asc", 0}})
            model.WriteGrid(file, std::vector<std::vector<double>>(5, std::vector<double>(5, value)));
        Plane(model, 0, kRain, 5, 0.0, c.grids);
        model.Set("SurfaceRoutingModel", SurfaceSection(0, c.concentration));
        model.Set("model_time", Period(1, 3));
        run = model.Run();
        ASSERT_EQ(run.status, 0) << run.console;
        EXPECT_EQ(outputs(model) == expected, c.same) << outputs(model) << expected;
    }
}

TEST(SurfaceRoutingRun, VelocityAndFluxStacksAreWrittenByTheirWritecode) {
    for (const int writecode : {0, 1}) {
        SCOPED_TRACE(writecode);
        AppModel model;
        Plane(model, 0, kRain);
        std::string section = SurfaceSection(0);
        const std::string code = std::to_string(writecode);
        section.replace(section.find("vel.stk\n0\nflux.stk\n0"), 20,
                        "vel.stk\n" + code + "\nflux.stk\n" + code);
        model.Set("SurfaceRoutingModel", section);
        model.Set("model_time", Period(1, 2));
        const RunResult run = model.Run();
        ASSERT_EQ(run.status, 0) << run.console;
        EXPECT_EQ(apptest::FileExists(model.Path("vel.stk")), writecode == 1);
        EXPECT_EQ(apptest::FileExists(model.Path("flux.stk")), writecode == 1);
        if (writecode == 0) continue;
        // double values: a header of 12 (the last one the highest layer, 9),
        // then the 10 layers of every cell row by row
        const std::string bytes = apptest::ReadFile(model.Path("vel.stk"));
        ASSERT_EQ(bytes.size(), (12 + 25 * 10) * sizeof(double));
        std::vector<double> v(bytes.size() / sizeof(double));
        std::memcpy(v.data(), bytes.data(), bytes.size());
        EXPECT_EQ(v[11], 9.0);
        auto layer = [&](int r, int c, int l) { return v[12 + ((r - 1) * 5 + (c - 1)) * 10 + l]; };
        // the top cell of the middle column (520 m) drains straight south
        // (direction 5, the largest drop); the water surface lies the cell's
        // storage (at most the day's 40 mm) above the ground
        EXPECT_EQ(layer(1, 3, 0), 5.0);
        EXPECT_GE(layer(1, 3, 9), 520.0);
        EXPECT_LE(layer(1, 3, 9), 520.04);
        EXPECT_EQ(layer(1, 3, 1), 0.0);   // nothing flows uphill to the north
    }
}

}  // namespace

namespace {

// One conservative tracer: "chl", 2 in the soil and the groundwater at the
// start; the rain brings it at 6 (the input concentration grid).
const std::string kTracerGrid =
    "conc.asc concflux_tracer_1_input fillcode=0 readcode=0 defaultValue=6\n";
const std::string kTracerList =
    "1 number of tracers\nChloride non_radioactive non_evaporating min_conc = 0 max_conc = 100 "
    "mg/l soilini = 2 gwini = 2 statcode = 2001 gridcode = 2 path = ./ statext = stat "
    "gridext = asc\n";

// The soil section with the given statistics every step.
std::string SoilSectionWithTables(const std::vector<std::string>& tables) {
    std::string soil = SoilSection(0);
    for (const std::string& t : tables) {
        const std::string off = t + ".stat 0\n";
        soil.replace(soil.find(off), off.size(), t + ".stat 2001\n");
    }
    return soil;
}

// The date columns of the step rows of a statistic table.
std::vector<std::vector<int>> StepDates(const std::string& path) {
    std::vector<std::vector<int>> dates;
    const auto lines = apptest::SplitLines(apptest::ReadFile(path));
    for (size_t i = kHeaderLines; i < lines.size(); i++) {
        std::istringstream in(lines[i]);
        std::vector<int> date(4, 0);
        for (int& v : date) in >> v;
        dates.push_back(date);
    }
    return dates;
}

TEST(SurfaceRoutingRun, WaterHandedOverEqualsRiverRunoffPlusWaterLeftOnTheSurface) {
    // Every day the soil model leaves its infiltration excess on the surface
    // (its direct-runoff table "qd"); surface routing carries part of it to
    // the river cell and hands the rest back as surface storage (table
    // "stor", one sub-step a day), which the soil model takes with the next
    // day's rain.  So over the run
    //   sum qd = sum of the water that reached the river + sum stor,
    // and what reached the river passed the linear storage of direct runoff:
    //   sum reached = sum QDd + what the storage still holds,
    // QDd_last x c / (1 - c) with c = exp(-24 h / 12 h) (the storage's
    // outflow follows Q_n = (1 - c) I_n + c Q_(n-1), so that
    // sum I - sum Q = c Q_last / (1 - c)).  Interflow likewise, with the
    // same storage constant.  The tables keep five or six decimals: the
    // balance holds to their rounding over 14 rows.
    AppModel model;
    Plane(model, 0, kRain);
    model.Set("unsatzon_model", SoilSectionWithTables({"qd", "qi"}));
    model.Set("model_time", Period(1, kDays));
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const double c = std::exp(-kStepHours / kKd);
    auto sum = [](const std::vector<std::vector<double>>& rows) {
        double s = 0;
        for (const auto& row : rows) s += row[0];
        return s;
    };
    const auto handedOver = StepRows(model.Path("qd.stat"));
    const auto interflowIn = StepRows(model.Path("qi.stat"));
    const auto direct = StepRows(model.Path("qdsr.stat"));
    const auto interflow = StepRows(model.Path("qisr.stat"));
    const auto stored = StepRows(model.Path("stor.stat"));
    ASSERT_EQ(handedOver.size(), static_cast<size_t>(kDays));
    ASSERT_EQ(direct.size(), static_cast<size_t>(kDays));
    const double in = sum(handedOver);
    EXPECT_GT(in, 100.0);
    const double out = sum(direct) + direct.back()[0] * c / (1 - c) + sum(stored);
    EXPECT_NEAR(in, out, 1e-4);
    EXPECT_NEAR(sum(interflowIn), sum(interflow) + interflow.back()[0] * c / (1 - c), 1e-4);
    // every row carries the date of its step
    for (const char* table : {"qdsr.stat", "qisr.stat", "qbsr.stat", "qgsr.stat", "stor.stat"}) {
        SCOPED_TRACE(table);
        const auto dates = StepDates(model.Path(table));
        ASSERT_EQ(dates.size(), static_cast<size_t>(kDays));
        for (int day = 1; day <= kDays; day++)
            EXPECT_EQ(dates[static_cast<size_t>(day - 1)], (std::vector<int>{2020, 1, day, 24}));
    }
}

TEST(SurfaceRoutingRun, CellsPartlyInsideTheBasinKeepTheBalance) {
    // A cell whose relative area is below 1 lies partly outside the basin:
    // its water (mm over its part) is depth x part x c^2, and so is what it
    // passes on; what reaches a cell raises its depth by the volume over its
    // own part.  The balance of the test above then holds as area-weighted
    // means (every table weights its cells by their relative area) whatever
    // the parts: the water handed over = what reached the river (through
    // the linear storage) + what stayed on the surface.
    struct Case {
        const char* label;
        int n;
        std::function<double(int, int)> part;   // (row, column) from 0
    };
    const std::vector<Case> cases = {
        {"the plane at 0.5", 5, [](int r, int c) { return r == 4 && c == 2 ? 1.0 : 0.5; }},
        {"the river cell at 0.5", 5, [](int r, int c) { return r == 4 && c == 2 ? 0.5 : 1.0; }},
        {"a 9 x 9 plane whose border holds 0.6", 9,
         [](int r, int c) { return r == 0 || c == 0 || r == 8 || c == 8 ? 0.6 : 1.0; }},
    };
    const double b = std::exp(-kStepHours / kKd);
    auto sum = [](const std::vector<std::vector<double>>& rows) {
        double s = 0;
        for (const auto& row : rows) s += row[0];
        return s;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppModel model;
        std::vector<std::vector<double>> parts(static_cast<size_t>(c.n),
                                               std::vector<double>(static_cast<size_t>(c.n)));
        for (int r = 0; r < c.n; r++)
            for (int col = 0; col < c.n; col++)
                parts[static_cast<size_t>(r)][static_cast<size_t>(col)] = c.part(r, col);
        model.WriteGrid("rca.asc", parts);
        Plane(model, 0, kRain, c.n, 0.5, "rca.asc RelCellArea fillcode=0\n");
        model.Set("unsatzon_model", SoilSectionWithTables({"qd"}));
        model.Set("model_time", Period(1, kDays));
        const RunResult run = model.Run();
        ASSERT_EQ(run.status, 0) << run.console;
        const auto handedOver = StepRows(model.Path("qd.stat"));
        const auto direct = StepRows(model.Path("qdsr.stat"));
        const auto stored = StepRows(model.Path("stor.stat"));
        ASSERT_EQ(handedOver.size(), static_cast<size_t>(kDays));
        ASSERT_EQ(direct.size(), static_cast<size_t>(kDays));
        const double in = sum(handedOver);
        EXPECT_GT(in, 100.0);
        EXPECT_NEAR(in, sum(direct) + direct.back()[0] * b / (1 - b) + sum(stored), 1e-4);
        // the 30 mm of day 7 fall on a drained plane: no more than they
        // reach the river (the rest stays on the surface or soaks in)
        EXPECT_LE(direct[6][0] - b * direct[5][0], 30 * (1 - b) + 1e-5);
    }
}

TEST(SurfaceRoutingRun, CellWithNoPartInsideTheBasinEndsTheSetUp) {
    // A relative area of 0 is a cell that can hold no water: the set-up
    // refuses it (through the cell sizes it derives from it) before surface
    // routing divides by it; the smallest part above it is a cell like any
    // other.
    for (const double part : {0.0, 1e-6}) {
        SCOPED_TRACE(part);
        AppModel model;
        std::vector<std::vector<double>> parts(5, std::vector<double>(5, 1.0));
        parts[1][3] = part;   // row 2, column 4
        model.WriteGrid("rca.asc", parts);
        Plane(model, 0, kRain, 5, 0.5, "rca.asc RelCellArea fillcode=0\n");
        model.Set("model_time", Period(1, 2));
        const RunResult run = model.Run();
        if (part > 0) {
            EXPECT_EQ(run.status, 0) << run.console;
            continue;
        }
        soilbasin::ExpectRunEnds(run, 19, "at column 4, row 2 is 0, which is not above 0");
        EXPECT_EQ(StepRows(model.Path("qgsr.stat")).size(), 0u);
    }
}

// One conservative tracer "chl", at soilConc in the soil and the
// groundwater at the start and at rainConc in the rain (the input
// concentration grid).  Its storage grids are written by gridcode: 2 every
// step under dated names (ASCII grids), 1 at the end under their own names
// (double grids, so that a run started from them with readgrid 1 goes on
// exactly).  moreGrids are further lines of the grid list.
void WithTracer(AppModel& model, double rainConc, double soilConc, int gridcode = 2,
                int readgrid = 0, const std::string& moreGrids = "") {
    std::ostringstream grid, list;
    grid << "conc.asc concflux_tracer_1_input fillcode=0 readcode=0 defaultValue=" << rainConc
         << "\n"
         << moreGrids;
    Plane(model, readgrid, kRain, 5, 0.5, grid.str());
    list << "1 number of tracers\nChloride non_radioactive non_evaporating min_conc = 0 "
            "max_conc = 100 mg/l soilini = "
         << soilConc << " gwini = " << soilConc << " statcode = 2001 gridcode = " << gridcode
         << " path = ./ statext = stat gridext = asc\n";
    model.Set("substance_transport", list.str());
    if (gridcode == 2) model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    model.Set("model_time", Period(1, kDays));
}

TEST(SurfaceRoutingRun, TracerOfTheRainTravelsWithTheWaterToQg) {
    // Rain at 6, soil and groundwater at 2.  The direct runoff is rain that
    // did not infiltrate: 6.  The base flow comes from the groundwater: 2
    // (in the first two days the rain that infiltrated has not reached it).
    // Qg mixes them by their water:
    //   Qg[chl] = (QDd x 6 + QBb x 2) / (QDd + QIi + QBb),  QIi = 0 here.
    AppModel model;
    WithTracer(model, 6, 2);
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const std::string table = model.Path("chlSurfa.sta");
    ASSERT_TRUE(apptest::FileExists(table));
    EXPECT_EQ(apptest::SplitLines(apptest::ReadFile(table))[1],
              "tracer concentration for tracer 1 (chl) _submodel:SurfaceRoutingModel");
    const auto conc = StepRows(table);
    const auto qd = StepRows(model.Path("qdsr.stat"));
    const auto qb = StepRows(model.Path("qbsr.stat"));
    const auto qg = StepRows(model.Path("qgsr.stat"));
    ASSERT_EQ(conc.size(), static_cast<size_t>(kDays));
    for (size_t day = 0; day < 2; day++)
        EXPECT_NEAR(conc[day][0], (qd[day][0] * 6 + qb[day][0] * 2) / qg[day][0], 1e-4)
            << "day " << day + 1;
    // later the runoff is a mixture of the two: never outside them
    for (const auto& row : conc) {
        EXPECT_GE(row[0], 2.0);
        EXPECT_LE(row[0], 6.0);
    }
    // The tracer's storage grid: the concentration of the water left on the
    // surface at the end of the step, all rain at 6, or 0 on a dry cell and
    // on the river cell, which keeps no water.  A state grid, it is written
    // with every digit: the mixing of water of one concentration leaves the
    // last of its 17 digits to rounding.
    constexpr double kMixingRounding = 1e-12;
    for (const char* file : {"chlSurfa_20200101.024", "chlSurfa_20200102.024"}) {
        SCOPED_TRACE(file);
        const auto grid = apptest::ReadAsciiGrid(model.Path(file));
        ASSERT_EQ(grid.size(), 5u);
        int wet = 0;
        for (size_t r = 0; r < 5; r++)
            for (size_t col = 0; col < 5; col++) {
                const double v = grid[r][col];
                const bool rain = std::fabs(v - 6.0) < kMixingRounding;
                EXPECT_TRUE(v == 0.0 || rain) << r << " " << col << ": " << v;
                wet += rain;
            }
        EXPECT_EQ(grid[4][2], 0.0);
        EXPECT_GT(wet, 0);
    }
}

// Sum of every level of every cell of a stack written as text (a header of
// "key value" lines up to "numlevels", then the values), nodata left out.
double StackSum(const std::string& path) {
    std::istringstream in(apptest::ReadFile(path));
    std::string key;
    double value = 0;
    while (in >> key >> value && key != "numlevels") {
    }
    double sum = 0;
    while (in >> value)
        if (value != soilbasin::kNoData) sum += value;
    return sum;
}

TEST(SurfaceRoutingRun, TracerOfEveryCellOfOriginBalancesOverAYear) {
    // The rain of each cell of the plane brings a tracer of its own (1000 in
    // that cell's rain, 0 elsewhere): nine tracers a run, three runs for the
    // 25 cells.  The soil takes little water (ksat 1e-13 m/s; what it
    // takes fills its dry top), so the water that surface routing leaves on
    // the surface goes back to the soil model with the next step's rain and
    // comes out again as direct runoff, again and again on its way to the
    // river cell; the tracer must travel with it.  Rain of 25 mm every
    // fourth day up to day 300, then dry.
    // Over the year, for every cell of origin (subbasin means, 25 cells):
    //   tracer in = rain x 1000 / 25
    //             = sum Qg x c(Qg)                       (left through Qg)
    //             + sum water x c over the surface / 25  (still on it)
    //             + sum of the soil's tracer stack / 25  (taken by the soil;
    //               its values are amounts, mm x c)
    //             + b / (1 - b) x Qg x c(Qg) of the last day (still in the
    //               storage of direct runoff, b = exp(-24 h / 12 h)),
    // the soil's base flow and interflow bringing none of it.  The tables
    // keep six significant digits (or six decimals), the grids "%g".
    constexpr int kCells = 25, kTracersPerRun = 9, kYear = 366, kLastRain = 300;
    constexpr double kConc = 1000;
    std::vector<double> rain(kYear, 0.0);
    for (int day = 1; day <= kLastRain; day += 4) rain[static_cast<size_t>(day - 1)] = 25;
    double rainSum = 0;
    for (double r : rain) rainSum += r;
    const double in = rainSum * kConc / kCells;
    const double b = std::exp(-kStepHours / kKd);
    for (int first = 0; first < kCells; first += kTracersPerRun) {
        const int count = std::min(kTracersPerRun, kCells - first);
        AppModel model;
        std::ostringstream grids, list;
        list << count << " number of tracers\n";
        for (int t = 1; t <= count; t++) {
            std::vector<std::vector<double>> conc(5, std::vector<double>(5, 0.0));
            conc[static_cast<size_t>((first + t - 1) / 5)][static_cast<size_t>((first + t - 1) % 5)] =
                kConc;
            const std::string file = "origin" + std::to_string(t) + ".asc";
            model.WriteGrid(file, conc);
            grids << file << " concflux_tracer_" << t << "_input fillcode=0\n";
            list << "c" << t << " non_radioactive non_evaporating min_conc = 0 max_conc = 1e12 "
                 << "mg/l soilini = 0 gwini = 0 statcode = 2001 gridcode = 1 path = ./ "
                 << "statext = stat gridext = asc\n";
        }
        Plane(model, 0, rain, 5, 0.5, grids.str());
        model.Set("soil_table", soilbasin::LoamTable("1e-13"));
        model.Set("substance_transport", list.str());
        model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
        model.Set("model_time", Period(1, kYear));
        const RunResult run = model.Run();
        ASSERT_EQ(run.status, 0) << run.console;
        const auto qg = StepRows(model.Path("qgsr.stat"));
        ASSERT_EQ(qg.size(), static_cast<size_t>(kYear));
        const auto surface = apptest::ReadAsciiGrid(model.Path("surf.asc"));
        ASSERT_EQ(surface.size(), 5u);
        for (int t = 1; t <= count; t++) {
            const int cell = first + t - 1;
            SCOPED_TRACE("cell of origin: row " + std::to_string(cell / 5 + 1) + ", column " +
                         std::to_string(cell % 5 + 1));
            const std::string name = "c" + std::to_string(t) + "_Surfa";
            const auto conc = StepRows(model.Path(name + ".sta"));
            ASSERT_EQ(conc.size(), static_cast<size_t>(kYear));
            double out = 0;
            for (size_t d = 0; d < qg.size(); d++) out += qg[d][0] * conc[d][0];
            const auto left = apptest::ReadAsciiGrid(model.Path(name + ".asc"));
            ASSERT_EQ(left.size(), 5u);
            double onSurface = 0;
            for (size_t r = 0; r < 5; r++)
                for (size_t c = 0; c < 5; c++) onSurface += surface[r][c] * left[r][c];
            const double inStorage = b / (1 - b) * qg.back()[0] * conc.back()[0];
            const double inSoil = StackSum(model.Path("c" + std::to_string(t) + "_unsat.asc"));
            EXPECT_GT(out, 0.9 * in);
            EXPECT_NEAR(in, out + (onSurface + inSoil) / kCells + inStorage, 1e-5 * in);
        }
    }
}

TEST(SurfaceRoutingRun, TracerOfOneConcentrationEverywhereKeepsIt) {
    // Rain, soil and groundwater all at 3: every runoff component, however
    // mixed, holds 3, with one soil sub-step a step and with two.
    for (const int subSteps : {1, 2}) {
        SCOPED_TRACE(subSteps);
        AppModel model;
        WithTracer(model, 3, 3);
        model.Set("soil_surface_groundwater_substeps", std::to_string(subSteps) + "\n");
        const RunResult run = model.Run();
        ASSERT_EQ(run.status, 0) << run.console;
        const auto conc = StepRows(model.Path("chlSurfa.sta"));
        ASSERT_EQ(conc.size(), static_cast<size_t>(kDays));
        for (const auto& row : conc) EXPECT_NEAR(row[0], 3.0, 1e-5);
    }
}

TEST(SurfaceRoutingRun, TracerInputBelowItsMinimumOrMissingInTheModelAreaEndsTheRun) {
    // The input concentration grid gives the tracer of the water entering
    // every cell.  A cell of the plane below the tracer's min_conc, or one
    // without a value, would enter the soil's and the surface routing's
    // tracer balances as a concentration that cannot be (a nodata cell as
    // 0): the run ends at set-up, the message naming the grid, the cell and
    // the value.  A value at the minimum is a concentration like any other.
    struct Case {
        const char* label;
        double minConc, value;
        std::string fault;   // empty: the run goes through
    };
    const std::vector<Case> cases = {
        {"negative, minimum 0", 0, -5, "is -5, which is below 0"},
        {"below a minimum of 2", 2, 1.5, "is 1.5, which is below 2"},
        {"nodata", 0, soilbasin::kNoData, "is -9999, which is nodata inside the model area"},
        {"at the minimum", 2, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppModel model;
        std::vector<std::vector<double>> conc(5, std::vector<double>(5, 6.0));
        conc[1][3] = c.value;   // row 2, column 4
        model.WriteGrid("rainconc.asc", conc);
        Plane(model, 0, kRain, 5, 0.5, "rainconc.asc concflux_tracer_1_input fillcode=0\n");
        std::ostringstream list;
        list << "1 number of tracers\nChloride non_radioactive non_evaporating min_conc = "
             << c.minConc << " max_conc = 100 mg/l soilini = 2 gwini = 2 statcode = 2001 "
             << "gridcode = 0 path = ./ statext = stat gridext = asc\n";
        model.Set("substance_transport", list.str());
        model.Set("model_time", Period(1, 2));
        const RunResult run = model.Run();
        if (c.fault.empty()) {
            EXPECT_EQ(run.status, 0) << run.console;
            continue;
        }
        soilbasin::ExpectRunEnds(run, 19,
                                 "rainconc.asc: the input concentration of tracer 1 (chl) at "
                                 "column 4, row 2 " + c.fault);
        EXPECT_EQ(StepRows(model.Path("qgsr.stat")).size(), 0u);
    }
}

TEST(SurfaceRoutingRun, RunWithATracerSplitThroughTheStorageFileGoesOnAsTheWholeRun) {
    // The tracer rows of the zones and storages are saved with the water's;
    // the tracer's storage grids are written at the end and read back.  The
    // river cell's flow time of 2 days (the grid holds seconds; the soil
    // model turns them into steps) puts its direct runoff into zone 2: at
    // the split after day 7 that day's rain still waits there with its
    // tracer, to leave zone 1 and enter the storages on day 8.
    // The second part of a split run then continues the whole run: the same
    // tables, and at the end the same storage section and tracer grids.
    constexpr int kSplit = 7;
    AppModel whole, split;
    ASSERT_NO_FATAL_FAILURE(RunWholeAndSplit(whole, split, kSplit, [](AppModel& model, int readgrid) {
        std::vector<std::vector<double>> flowTimes(5, std::vector<double>(5, 86400));
        flowTimes[4][2] = 2 * 86400;
        model.WriteGrid("ft.asc", flowTimes);
        WithTracer(model, 6, 2, 1, readgrid, "ft.asc flow_times fillcode=0\n");
    }));
    for (const char* table : {"qdsr.stat", "qisr.stat", "qgsr.stat", "chlSurfa.sta"})
        ExpectSecondPartGoesOn(whole, split, kSplit, table);
    // the section holds the runoff block and the tracer's block
    const std::string state =
        frametest::AsEarlierVersion(apptest::ReadFile(whole.Path("surfstore.txt_0")));
    EXPECT_EQ(state.rfind("[SurfaceRoutingModel]\n1 (number of subasins)\n1 (number of tracers)\n"
                          "0 (0=runoff, 1...9 = tracers)\n",
                          0),
              0u)
        << state;
    EXPECT_NE(state.find("\n1 (0=runoff, 1...9 = tracers)\n1 2 (zone 1 and maxzeit)\n"),
              std::string::npos)
        << state;
    EXPECT_EQ(frametest::AsEarlierVersion(apptest::ReadFile(split.Path("surfstore.txt_0"))), state);
    EXPECT_EQ(apptest::ReadFile(split.Path("chlSurfa.asc")),
              apptest::ReadFile(whole.Path("chlSurfa.asc")));
}

TEST(SurfaceRoutingRun, TracerOfTheWaterLeftOnTheSurfaceCarriesOverASplit) {
    // The rain of days 1 and 2 (at 6) stays on the tight loam's surface in
    // part; the soil takes that water in again with its concentration, which
    // the storage grid of surface routing keeps from step to step as the
    // water's own grid keeps the water.  Split after day 2, while water lies
    // on every cell but the river cell: the second part goes on with the
    // water and its tracer, and leaves every file the whole run leaves.
    constexpr int kSplit = 2;
    AppModel whole, split;
    ASSERT_NO_FATAL_FAILURE(RunWholeAndSplit(whole, split, kSplit, [](AppModel& model, int readgrid) {
        WithTracer(model, 6, 2, 1, readgrid);
    }));
    const auto lying = StepRows(whole.Path("stor.stat"));
    ASSERT_EQ(lying.size(), static_cast<size_t>(kDays));
    EXPECT_GT(lying[kSplit - 1][0], 0.0);
    legs::ExpectLegsAreTheRunAtOnce(whole, split, legs::DateOf(2020, 1, kSplit, 24));
}

// "[SiltingUpModel]": method 2 on the untilled meadow, which sheds no water;
// its state grids are written at every step by writecode and read back with
// readgrid 1.
std::string SiltingSection(int writecode, int readgrid) {
    const std::string w = std::to_string(writecode);
    return "1\n1440\n2\nsdisp.stat 0\nqdsu.stat 2001\nsdisp.asc\n" + w + "\nrainpause.asc\n" + w +
           "\nekin.asc\n" + w + "\ntsbb.asc\n" + w + "\nqdsu.asc\n" + w + "\n1\n0.5\n" +
           std::to_string(readgrid) + "\n2\n1\n0\n0\n0\n0\n0\n0\n";
}

TEST(SurfaceRoutingRun, SiltingUpLendsItsTracerStorageGrid) {
    // Silting-up on (method 2 on the untilled meadow: it sheds no water)
    // brings the tracer storage grid "concstor_tracer_1_SiltingUpModel".
    // Surface routing hands the surface water's concentration over in that
    // grid instead of making one of its own: it writes no storage grid of its
    // own, and the water and the tracer reach Qg as without silting-up.
    AppModel without, with;
    WithTracer(without, 6, 2);
    WithTracer(with, 6, 2);
    with.Set("SiltingUpModel", SiltingSection(0, 0));
    for (const AppModel* model : {&without, &with}) {
        const RunResult run = model->Run();
        ASSERT_EQ(run.status, 0) << run.console;
    }
    const auto shed = StepRows(with.Path("qdsu.stat"));
    ASSERT_EQ(shed.size(), static_cast<size_t>(kDays));
    for (const auto& row : shed) EXPECT_EQ(row[0], 0.0);
    for (const char* table : {"qdsr.stat", "qisr.stat", "qgsr.stat", "stor.stat", "chlSurfa.sta"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(apptest::ReadFile(with.Path(table)), apptest::ReadFile(without.Path(table)));
    }
    for (const char* file : {"chlSurfa_20200101.024", "chlSurfa_20200114.024"}) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(apptest::FileExists(without.Path(file)));
        EXPECT_FALSE(apptest::FileExists(with.Path(file)));
    }
}

TEST(SurfaceRoutingRun, LegsWithSiltingUpAndATracerAreTheRunAtOnce) {
    // Silting-up lends surface routing its tracer storage grid, and surface
    // routing changes it last in the step (the concentration of the water
    // left on the surface), so surface routing writes it by the tracer's
    // gridcode ("chlSilti.asc") and silting-up reads it back in the next
    // leg.  Before, nobody wrote it and the next leg ended with 21.  Split
    // while the rain of day 1 (at 6) lies on the surface with more to come,
    // and while day 7's, the last, lies there before the dry days: every
    // file equals the run at once's.
    for (const int split : {1, 7}) {
        SCOPED_TRACE("split after day " + std::to_string(split));
        AppModel whole, legs;
        ASSERT_NO_FATAL_FAILURE(RunWholeAndSplit(whole, legs, split, [](AppModel& model, int readgrid) {
            WithTracer(model, 6, 2, 1, readgrid);
            model.Set("SiltingUpModel", SiltingSection(1, readgrid));
        }));
        const auto lying = StepRows(whole.Path("stor.stat"));
        ASSERT_EQ(lying.size(), static_cast<size_t>(kDays));
        EXPECT_GT(lying[static_cast<size_t>(split - 1)][0], 0.0);
        EXPECT_TRUE(apptest::FileExists(whole.Path("chlSilti.asc")));
        EXPECT_FALSE(apptest::FileExists(whole.Path("chlSurfa.asc")));
        legs::ExpectLegsAreTheRunAtOnce(whole, legs, legs::DateOf(2020, 1, split, 24));
    }
}

TEST(SurfaceRoutingRun, MissingDirectRunoffTracerGridEndsTheSetUp) {
    // The soil model off: the grids surface routing takes from it come from
    // the grid list, but not the tracer of its direct runoff.
    AppModel model;
    WithTracer(model, 6, 2);
    Plane(model, 0, kRain, 5, 0.5,
          "conc.asc concflux_tracer_1_input fillcode=0 readcode=0 defaultValue=6\n"
          "df.asc directflow fillcode=0 readcode=0 defaultValue=0\n"
          "if.asc interflow fillcode=0 readcode=0 defaultValue=0\n");
    model.Set("unsatzon_model", "0\n1440\n");
    soilbasin::ExpectRunEnds(model.Run(), 33,
                             "_CONC_QD_1_ not found in memory,\nThese data are needed within "
                             "SurfaceRoutingModel");
}

}  // namespace

namespace {

// The plane over one day in hourly steps: 20 mm an hour in the first three
// hours, then dry, so that the water still runs over the surface from hour
// to hour.  The tracer of the rain (at 6, the soil at 2) travels with it;
// every grid is written as text, the state grids (the water left on the
// surface among them) with every digit.  Hours firstHour to lastHour of 1
// January 2020; readgrid 1 continues from what an earlier leg left.
void HourlyPlane(AppModel& model, int readgrid, int firstHour, int lastHour) {
    WithTracer(model, 6, 2, 1, readgrid);
    for (auto& [name, body] : model.sections)
        if (name == "unsatzon_model" || name == "SurfaceRoutingModel")
            body.replace(0, std::string("1\n1440\n").size(), "1\n60\n");
    std::ostringstream rain;
    rain << routbasin::kOneStation;
    for (int hour = 1; hour <= 24; hour++)
        rain << "2020\t1\t1\t" << hour << "\t" << (hour <= 3 ? 20 : 0) << "\n";
    apptest::WriteText(model.Path("rain.txt"), rain.str());
    model.Set("output_interval", "1\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    model.Set("model_time", std::to_string(firstHour) + "\n1\n1\n2020\n" +
                                std::to_string(lastHour) + "\n1\n1\n2020\n");
}

// Water runs over the surface from one hour to the next: each sub step
// starts its velocity iteration from the velocities of the one before, and
// the first sub step of an hour is chosen from them.  Legs split while the
// rain falls, right after it, and in the recession continue from the saved
// velocities and the water left on the surface (every digit of both), and
// leave every file the run at once leaves.
TEST(SurfaceRoutingRun, HourlyLegsWhileTheWaterRunsAreTheRunAtOnce) {
    AppModel once;
    HourlyPlane(once, 0, 1, 24);
    RunResult run = once.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    // water lies on the surface and flows at every split
    const auto lying = StepRows(once.Path("stor.stat"));
    ASSERT_EQ(lying.size(), 24u);
    const std::vector<std::vector<int>> chains = {{2}, {3}, {6}, {1, 4, 12}};
    for (const std::vector<int>& splits : chains) {
        SCOPED_TRACE("split after hour " + std::to_string(splits.front()) +
                     (splits.size() > 1 ? " and more" : ""));
        for (int hour : splits) EXPECT_GT(lying[static_cast<size_t>(hour - 1)][0], 0.0);
        AppModel legs;
        int from = 1;
        for (size_t leg = 0; leg <= splits.size(); leg++) {
            const int to = leg < splits.size() ? splits[leg] : 24;
            HourlyPlane(legs, from == 1 ? 0 : 1, from, to);
            run = legs.Run();
            ASSERT_EQ(run.status, 0) << "leg " << leg + 1 << "\n" << run.console;
            // no warning: nothing of the state is missing
            EXPECT_EQ(apptest::ReadFile(legs.Path("diag.xml")).find("level=\"2\""),
                      std::string::npos)
                << run.console;
            from = to + 1;
        }
        legs::ExpectLegsAreTheRunAtOnce(once, legs, legs::DateOf(2020, 1, 1, splits.back()));
    }
}

// A storage content file of an earlier version ends the section after the
// storages: the continued run says so and starts from velocities of 0.
TEST(SurfaceRoutingRun, AStorageFileWithoutVelocitiesStartsThemAtZero) {
    AppModel model;
    HourlyPlane(model, 0, 1, 3);
    RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const std::string state =
        frametest::AsEarlierVersion(apptest::ReadFile(model.Path("surfstore.txt_0")));
    const size_t velocities = state.find("(rows and columns of the surface velocities)");
    ASSERT_NE(velocities, std::string::npos) << state;
    EXPECT_NE(state.find("(row, column and velocities N..NW in m/s)"), std::string::npos);
    apptest::WriteText(model.Path("surfstore.txt_0"),
                       state.substr(0, state.rfind('\n', velocities) + 1) + "\n");
    frametest::DropSetDescription(model.Path(""));
    HourlyPlane(model, 1, 4, 6);
    run = model.Run();
    EXPECT_EQ(run.status, 0) << run.console;
    EXPECT_TRUE(apptest::InOrder(run.console, {"in surface routing: the storage content file ",
                                               "surfstore.txt_0 holds no surface velocities (a "
                                               "file of an earlier version): the first sub step "
                                               "starts from velocities of 0"}))
        << run.console;
}

// A continued run (readgrid 1) whose storage content file is gone ends at
// set-up naming the file and the reason: a cold start would drop the direct
// runoff and interflow held in the storages.  A file without the section (a
// file of an earlier version) still starts the zones anew with a warning.
TEST(SurfaceRoutingRun, AContinuedRunWithoutItsStorageFileIsRefused) {
    AppModel model;
    HourlyPlane(model, 0, 1, 3);
    RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    ASSERT_EQ(std::remove(model.Path("surfstore.txt_0").c_str()), 0);
    HourlyPlane(model, 1, 4, 6);
    run = model.Run();
    EXPECT_EQ(run.status, 71) << run.console;
    EXPECT_NE(run.console.find("error in state set flumo_state_set.txt: surfstore.txt_0 cannot be "
                               "read (No such file or directory)"),
              std::string::npos)
        << run.console;
    // a set of an earlier version, without its description
    frametest::DropSetDescription(model.Path(""));
    run = model.Run();
    EXPECT_EQ(run.status, 64) << run.console;
    EXPECT_NE(run.console.find("FATAL: in surface routing: error opening storage content file "
                               "surfstore.txt_0: No such file or directory"),
              std::string::npos)
        << run.console;

    apptest::WriteText(model.Path("surfstore.txt_0"), "[unsatzon_model]\n\n");
    run = model.Run();
    EXPECT_EQ(run.status, 0) << run.console;
    EXPECT_NE(run.console.find("error locking for the section [SurfaceRoutingModel] in "
                               "surfstore.txt_0"),
              std::string::npos)
        << run.console;
}

}  // namespace
