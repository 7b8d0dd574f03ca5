// End-to-end tests of dynamic glaciers over restarts: the built program runs
// a small basin with two glaciers at once and in legs, each leg continuing
// from the storage content file and the state grids of the one before, and
// every output must be the same.  A chain of thirty yearly legs must run to
// its end, and its water balance must close in every year.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "frame/calendar.h"
#include "glacierfixture.h"
#include "snowbasin.h"
#include "soil/soilbasin.h"

using apptest::AppModel;
using apptest::RunResult;

namespace {

constexpr double ND = -9999;
constexpr double kCellArea = 100 * 100;   // m2
constexpr double kWaterPerIce = 0.85;
constexpr int kFirstYear = 1990;   // hydrological years from 1 October

struct Date {
    int year, month, day;
};

// The precipitation of a day: 9 mm every third day.
double Rain(int dayNumber) { return dayNumber % 3 == 0 ? 9.0 : 0.0; }

// The temperature of a day at a station with its yearly mean.
double Temperature(int dayOfYear, double mean) {
    return mean + 9 * std::sin(2 * M_PI * (dayOfYear - 110) / 365.0);
}

// A station file over the days of the years [from, to] with one column per
// station (x, y and value of each).
std::string Stations(int fromYear, int toYear, const std::vector<double>& x,
                     const std::vector<double>& y,
                     const std::vector<double (*)(int, int)>& value) {
    std::ostringstream s;
    s << "stations\nYY\tMM\tDD\tHH";
    for (size_t k = 0; k < x.size(); k++) s << "\t500";
    s << "\nYY\tMM\tDD\tHH";
    for (double v : x) s << "\t" << v;
    s << "\nYY\tMM\tDD\tHH";
    for (double v : y) s << "\t" << v;
    s << "\nYY\tMM\tDD\tHH";
    for (size_t k = 0; k < x.size(); k++) s << "\ts" << k + 1;
    s << "\n";
    int number = 0;
    for (int year = fromYear; year <= toYear; year++) {
        int doy = 0;
        for (int m = 1; m <= 12; m++) {
            for (int d = 1; d <= DaysInMonth(year, m); d++) {
                ++doy;
                ++number;
                s << year << "\t" << m << "\t" << d << "\t24";
                for (auto v : value) s << "\t" << v(number, doy);
                s << "\n";
            }
        }
    }
    return s.str();
}

// The soil basin's 3 x 3 grid (subbasin 1 on the left, 2 on the right)
// with two glaciers: glacier 1 in subbasin 1 on cells (1, 1), (1, 2) and
// (2, 1) below a cold station in the top left corner, where it grows;
// glacier 2 in subbasin 2 on (1, 3), (2, 2) and (2, 3) below a warm station
// in the bottom right, where it shrinks to slivers of cells and melts away.
// Snow method 1, glacier method 11, three firn layers of 25 mm each at the
// start (firn_base 450 m, 0.5 mm per metre above).  Every state is written
// at the end of a run under its own name (binary doubles); a leg from a
// later date reads it back.  Without the soil model (soilModel false) the
// snow model keeps the glacier storages and ice in a file of its own.
void GlacierBasin(AppModel& model, const Date& from, const Date& to, int lastYear,
                  bool soilModel = true) {
    const bool restart = !(from.year == kFirstYear && from.month == 10 && from.day == 1);
    const int readgrid = restart ? 1 : 0;
    std::string soil = soilbasin::SoilSection("0 0", 2, soilbasin::kTwoSubbasins, "2", readgrid);
    for (const char* g : {"theta", "hh", "hgeo", "gwst", "gwth", "gwlev", "dgw"})
        soilbasin::SetCode(soil, std::string(g) + ".asc", "3");
    soilbasin::SetCode(soil, "qg.stat", "2001");
    soilbasin::SoilBasin(model, soil,
                         "glac.asc GlacierizedCells fillcode=0 writecode=3\n"
                         "codes.asc GlacierCodes fillcode=0 writecode=3\n",
                         false);
    if (!restart) {
        model.WriteGrid("glac.asc", {{1, 0.3, 0.5}, {0.6, 1, 1}, {0, 0, ND}});
        model.WriteGrid("codes.asc", {{1, 1, 2}, {1, 2, 2}, {-1, -1, ND}});
    }
    model.Set("output_interval", "24\n0\n0\n0\nWriteDoubleGrids = 1\n\n");
    model.Set("model_time", "24\n" + std::to_string(from.day) + "\n" + std::to_string(from.month) +
                                "\n" + std::to_string(from.year) + "\n24\n" +
                                std::to_string(to.day) + "\n" + std::to_string(to.month) + "\n" +
                                std::to_string(to.year) + "\n");
    model.Set("meteo_data_count", "3\n");
    model.Set("meteo_names", "temperature\ntemperature_night\nprecipitation\n");
    for (const char* input : {"temperature", "temperature_night"})
        model.Set(input, apptest::InputSectionText(1, "t.txt AdditionalColumns=0", "none",
                                                   std::string(input) + ".asc", 0, "none 0", 500));
    model.Set("precipitation", apptest::InputSectionText(1, "p.txt AdditionalColumns=0", "none",
                                                         "p.asc", 0, "none 0", 500));
    apptest::WriteText(
        model.Path("t.txt"),
        Stations(kFirstYear, lastYear, {600050, 600250}, {200250, 200050},
                 {[](int, int doy) { return Temperature(doy, -8); },
                  [](int, int doy) { return Temperature(doy, 1); }}));
    apptest::WriteText(model.Path("p.txt"),
                       Stations(kFirstYear, lastYear, {600150}, {200150},
                                {[](int number, int) { return Rain(number); }}));
    snowtest::SnowSection snow;
    snow.readgrid = readgrid;
    snow.writecode = 13;   // at the end of the run, with the sum over the run
    snow.statLine = " 2001";
    model.Set("snow_model", snowtest::Body(snow.Text()));
    glaciertest::IceFirnSection ice;
    ice.DDFice = 5;
    ice.DDFfirn = 4;
    ice.kice = 3;
    ice.readGrid = readgrid;
    ice.firnLine = "3 450 0.5";
    ice.vaLine = "28.5 1.36 2 1";
    ice.statLine = " 2001";
    ice.writecode = 13;
    ice.stateWritecode = 3;
    model.Set("ice_firn", snowtest::Body(ice.Text()));
    if (!soilModel) model.Set("unsatzon_model", "0\n1440\n");
}

// The files of the model's folder by name.
std::map<std::string, std::string> Files(const AppModel& model) {
    std::map<std::string, std::string> files;
    const std::string folder = model.dir.path();
    DIR* dir = opendir(folder.c_str());
    if (!dir) return files;
    for (dirent* e = readdir(dir); e; e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        files[name] = apptest::ReadFile(folder + "/" + name);
    }
    closedir(dir);
    return files;
}

bool EndsWith(const std::string& name, const std::string& end) {
    return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
}

// What a run leaves: the rows of every table (a row begins with its year),
// and every other file it wrote.  Inputs, messages and the sums over a run
// (of a leg, in a chain) are left out.
struct Outputs {
    std::map<std::string, std::vector<std::string>> rows;
    std::map<std::string, std::string> last;

    void Add(const AppModel& model) {
        for (const auto& [name, text] : Files(model)) {
            if (name == "model.ctl" || name == "diag.xml" || name == "stdout.txt" ||
                name == "stdin.txt" || name == "t.txt" || name == "p.txt" ||
                EndsWith(name, ".$$$") ||
                EndsWith(name, ".sum") || EndsWith(name, ".log"))
                continue;
            if (EndsWith(name, ".stat") || EndsWith(name, ".txt")) {
                for (const std::string& line : apptest::SplitLines(text))
                    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
                        rows[name].push_back(line);
            } else {
                last[name] = text;
            }
        }
    }
};

void ExpectSameOutputs(const Outputs& legs, const Outputs& once) {
    ASSERT_FALSE(once.rows.empty());
    for (const auto& [name, rows] : once.rows) {
        SCOPED_TRACE(name);
        const auto found = legs.rows.find(name);
        ASSERT_NE(found, legs.rows.end());
        ASSERT_EQ(found->second.size(), rows.size());
        for (size_t i = 0; i < rows.size(); i++) ASSERT_EQ(found->second[i], rows[i]) << "row " << i;
    }
    for (const auto& [name, text] : once.last) {
        SCOPED_TRACE(name);
        const auto found = legs.last.find(name);
        ASSERT_NE(found, legs.last.end());
        EXPECT_EQ(found->second, text);
    }
    EXPECT_EQ(legs.rows.size(), once.rows.size());
    EXPECT_EQ(legs.last.size(), once.last.size());
}

Date DayBefore(const Date& d) {
    if (d.day > 1) return {d.year, d.month, d.day - 1};
    if (d.month > 1) return {d.year, d.month - 1, DaysInMonth(d.year, d.month - 1)};
    return {d.year - 1, 12, 31};
}

bool Runs(const AppModel& model) {
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 0) << run.console;
    return run.status == 0;
}

// The values of a binary grid of the 3 x 3 basin, rows[0] the top row;
// empty when the file does not hold one.
using Grid = std::vector<std::vector<double>>;
constexpr int kRows = 3, kCols = 3;
Grid ReadGrid(const AppModel& model, const std::string& file) {
    const std::vector<double> values = soilbasin::BinaryValues(model.Path(file));
    if (values.size() != kRows * kCols) return {};
    Grid grid(kRows, std::vector<double>(kCols));
    for (int r = 0; r < kRows; r++)
        for (int c = 0; c < kCols; c++) grid[r][c] = values[static_cast<size_t>(r * kCols + c)];
    return grid;
}

// The glacier lines of the storage content file: code -> ice water (m3).
std::map<int, double> StoredIce(const std::string& storage) {
    std::map<int, double> ice;
    for (const std::string& line : apptest::SplitLines(storage)) {
        if (line.find("(glacier code, volume, area and ice water)") == std::string::npos) continue;
        std::istringstream in(line);
        int code = 0;
        double volume = 0, area = 0, water = 0;
        in >> code >> volume >> area >> water;
        ice[code] = water;
    }
    return ice;
}

// The firn of every cell: level 0 of the binary firn stack, which holds
// the levels 0..n of each cell, row by row.
Grid FirnOfCells(const AppModel& model, const std::string& file) {
    const std::vector<double> values = soilbasin::BinaryValues(model.Path(file));
    const size_t perCell = values.size() / (kRows * kCols);
    if (perCell == 0 || values.size() % (kRows * kCols) != 0) return {};
    Grid firn(kRows, std::vector<double>(kCols));
    for (int r = 0; r < kRows; r++)
        for (int c = 0; c < kCols; c++) firn[r][c] = values[static_cast<size_t>(r * kCols + c) * perCell];
    return firn;
}

}  // namespace

// Three hydrological years at once and in legs parted where a state matters.
// Each leg starts from what the leg before left, and every table row, grid,
// stack and the storage content file are those of the run at once.
TEST(GlacierLegs, LegsPartedWhereAGlacierStateMattersAreTheRunAtOnce) {
    const Date first{kFirstYear, 10, 1}, last{kFirstYear + 3, 9, 30};
    AppModel whole;
    GlacierBasin(whole, first, last, last.year);
    ASSERT_TRUE(Runs(whole));
    Outputs once;
    once.Add(whole);

    struct Case {
        const char* label;
        std::vector<Date> starts;   // of the legs after the first
    };
    const Case cases[] = {
        // the ice of the glacier that shrank below a cell at the first
        // update, while it melts in its second and third summer
        {"the ice, in summer", {{kFirstYear + 2, 7, 16}, {kFirstYear + 3, 8, 1}}},
        // the firn stack, the glacier part's snow and the mass balance, read
        // and written anew under their own names, in winter
        {"the firn and the snow, in winter", {{kFirstYear + 1, 1, 20}, {kFirstYear + 2, 2, 10}}},
        // right after the updates: the cells' new shares, their snow and
        // firn, and the shares of the glacier runoff storages
        {"the shares, at the updates", {{kFirstYear + 1, 10, 1}, {kFirstYear + 2, 10, 1}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        AppModel legs;
        Outputs chain;
        Date from = first;
        for (size_t leg = 0; leg <= k.starts.size(); leg++) {
            const Date to = leg < k.starts.size() ? DayBefore(k.starts[leg]) : last;
            GlacierBasin(legs, from, to, last.year);
            ASSERT_TRUE(Runs(legs)) << "leg " << leg + 1;
            chain.Add(legs);
            if (leg < k.starts.size()) from = k.starts[leg];
        }
        ExpectSameOutputs(chain, once);
    }
}

// Thirty hydrological years in yearly legs.  Every leg reads what the one
// before wrote, and the chain is the run at once.  Every year precipitation
// = runoff + change of snow, firn and ice, where the runoff is what leaves
// the snow and the glaciers (the snow's outflow over each cell's part without
// glacier, the glacier part's snow melt, firn melt and ice melt over the
// glacier part; no snow evaporates with these methods) and the ice is the
// ice of every glacier that the storage content file holds.  And the
// glaciers' mass balance stays within what fell and melted on them.
TEST(GlacierLegs, ThirtyYearlyLegsRunToTheEndKeepTheWaterAndAreTheRunAtOnce) {
    constexpr int kYears = 30;
    const Date first{kFirstYear, 10, 1}, last{kFirstYear + kYears, 9, 30};
    AppModel whole;
    GlacierBasin(whole, first, last, last.year);
    ASSERT_TRUE(Runs(whole));
    Outputs once;
    once.Add(whole);

    // The start: the volume-area relation (28.5 A^1.36 million m3 of ice, A
    // in km2, at least 0.01) on each glacier's area gives the water of the
    // glacier, its firn included.  No snow lies anywhere.
    const Grid share0 = {{1, 0.3, 0.5}, {0.6, 1, 1}, {0, 0, ND}};
    const Grid dem = {{500, 510, 520}, {530, 540, 550}, {560, 570, ND}};
    const auto m3 = [](double mm) { return mm * kCellArea / 1000; };
    const double area1 = (1 + 0.3 + 0.6) * kCellArea / 1e6, area2 = (0.5 + 1 + 1) * kCellArea / 1e6;
    double water = 0;
    for (double area : {area1, area2})
        water += 28.5 * std::pow(std::max(area, 0.01), 1.36) * 1e6 * kWaterPerIce;

    AppModel legs;
    Outputs chain;
    double largestBalance = 0, boundOfBalance = 0;
    int grown = 0, shrunk = 0;
    for (int year = 0; year < kYears; year++) {
        SCOPED_TRACE("year " + std::to_string(year + 1));
        const Date from{kFirstYear + year, 10, 1}, to{kFirstYear + year + 1, 9, 30};
        const Grid share = year == 0 ? share0 : ReadGrid(legs, "glac.asc");
        GlacierBasin(legs, from, to, last.year);
        ASSERT_TRUE(Runs(legs));
        chain.Add(legs);

        // precipitation on the 8 cells
        double rain = 0;
        const int64_t firstDay = DaysSinceEpoch(kFirstYear, 1, 1);
        for (int64_t day = DaysSinceEpoch(from.year, from.month, from.day);
             day <= DaysSinceEpoch(to.year, to.month, to.day); day++)
            rain += Rain(static_cast<int>(day - firstDay + 1));
        // the runoff with the shares of the year (the update changes them
        // after the fluxes of the last step), the water at the end with the
        // shares after the update
        const Grid outflow = ReadGrid(legs, "outflow.sum"), meltg = ReadGrid(legs, "meltg.sum"),
                   firnMelt = ReadGrid(legs, "firn.sum"), iceMelt = ReadGrid(legs, "ice.sum"),
                   shareEnd = ReadGrid(legs, "glac.asc"), S = ReadGrid(legs, "solid.asc"),
                   L = ReadGrid(legs, "liquid.asc"), Sg = ReadGrid(legs, "sg.asc"),
                   Lg = ReadGrid(legs, "lg.asc"), gmb = ReadGrid(legs, "gmb.asc"),
                   firn = FirnOfCells(legs, "firnstack.asc");
        for (const Grid* g : {&outflow, &meltg, &firnMelt, &iceMelt, &shareEnd, &S, &L, &Sg, &Lg,
                              &gmb, &firn})
            ASSERT_EQ(g->size(), 3u);
        double runoff = 0, waterEnd = 0, mostMelt = 0;
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 3; c++) {
                if (dem[r][c] == ND) continue;
                const double g = std::max(0.0, share[r][c]), h = std::max(0.0, shareEnd[r][c]);
                const double glacierOut = meltg[r][c] + firnMelt[r][c] + iceMelt[r][c];
                runoff += m3((1 - g) * outflow[r][c] + g * glacierOut);
                mostMelt = std::max(mostMelt, glacierOut);
                waterEnd += m3((1 - h) * (S[r][c] + L[r][c]) +
                               h * (Sg[r][c] + Lg[r][c] + std::max(0.0, firn[r][c])));
                largestBalance = std::max(largestBalance, std::fabs(gmb[r][c]));
                grown += h > g;
                shrunk += h < g;
            }
        }
        const std::map<int, double> ice =
            StoredIce(apptest::ReadFile(legs.Path("storage.txt_0")));
        ASSERT_EQ(ice.size(), 2u);
        for (const auto& glacier : ice) waterEnd += glacier.second;
        // rain, runoff and the water, m3, to rounding
        const double gap = m3(8 * rain) - runoff - (waterEnd - water);
        EXPECT_NEAR(gap, 0, 1e-9 * m3(8 * rain)) << "rain " << m3(8 * rain) << ", runoff "
                                                  << runoff << ", water " << water << " -> "
                                                  << waterEnd;
        water = waterEnd;
        boundOfBalance += rain + mostMelt;
    }
    // both glaciers changed their cells over the years
    EXPECT_GT(grown, 0);
    EXPECT_GT(shrunk, 0);
    EXPECT_GT(largestBalance, 0);
    EXPECT_LE(largestBalance, boundOfBalance);
    ExpectSameOutputs(chain, once);
}

// A storage content file of an earlier version has no glacier lines: the
// continued run says so and starts the glaciers from the ice of their areas.
TEST(GlacierLegs, AStorageFileWithoutGlacierLinesStartsTheGlaciersFromTheirAreas) {
    AppModel model;
    GlacierBasin(model, {kFirstYear, 10, 1}, {kFirstYear, 12, 31}, kFirstYear + 1);
    ASSERT_TRUE(Runs(model));
    std::string storage;
    for (const std::string& line : apptest::SplitLines(apptest::ReadFile(model.Path("storage.txt_0"))))
        if (line.find("glacier") == std::string::npos) storage += line + "\n";
    apptest::WriteText(model.Path("storage.txt_0"), storage);
    frametest::DropSetDescription(model.Path(""));
    GlacierBasin(model, {kFirstYear + 1, 1, 1}, {kFirstYear + 1, 1, 31}, kFirstYear + 1);
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 0) << run.console;
    EXPECT_NE(run.console.find("in snow/glacier model: the storage content file "),
              std::string::npos)
        << run.console;
    EXPECT_NE(run.console.find("holds no glacier ice (a file of an earlier version): every glacier "
                               "starts with the ice of its area"),
              std::string::npos)
        << run.console;
}

// Without a soil model the snow model's state is carried all the same: the
// glacier runoff storages, the ice of each glacier and the shares its
// storages refer to go into the snow model's own storage content file, and
// yearly legs, each starting right after the glacier update of 30
// September, or a leg starting in the melt season, are the run at once.
// A continued run whose storage content file is gone ends at set-up naming
// it: a cold start would lose the water of the glacier runoff storages.
TEST(GlacierLegs, WithoutASoilModelTheLegsAreTheRunAtOnce) {
    const Date first{kFirstYear, 10, 1}, last{kFirstYear + 3, 9, 30};
    AppModel whole;
    GlacierBasin(whole, first, last, last.year, false);
    ASSERT_TRUE(Runs(whole));
    ASSERT_TRUE(apptest::FileExists(whole.Path("storage.ftz")));
    Outputs once;
    once.Add(whole);

    struct Case {
        const char* label;
        std::vector<Date> starts;   // of the legs after the first
    };
    const Case cases[] = {
        {"yearly, over the updates", {{kFirstYear + 1, 10, 1}, {kFirstYear + 2, 10, 1}}},
        {"in the melt season", {{kFirstYear + 2, 7, 16}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        AppModel legs;
        Outputs chain;
        Date from = first;
        for (size_t leg = 0; leg <= k.starts.size(); leg++) {
            const Date to = leg < k.starts.size() ? DayBefore(k.starts[leg]) : last;
            GlacierBasin(legs, from, to, last.year, false);
            const RunResult run = legs.Run();
            ASSERT_EQ(run.status, 0) << "leg " << leg + 1 << "\n" << run.console;
            // nothing of the state is missing
            for (const char* missing : {"cold start", "with the ice of its area"})
                EXPECT_EQ(run.console.find(missing), std::string::npos) << run.console;
            chain.Add(legs);
            if (leg < k.starts.size()) from = k.starts[leg];
        }
        ExpectSameOutputs(chain, once);
    }

    // the storage content file lost: the continued run is refused
    AppModel lost;
    GlacierBasin(lost, first, {kFirstYear + 1, 9, 30}, last.year, false);
    ASSERT_TRUE(Runs(lost));
    ASSERT_EQ(std::remove(lost.Path("storage.ftz").c_str()), 0);
    GlacierBasin(lost, {kFirstYear + 1, 10, 1}, {kFirstYear + 1, 10, 31}, last.year, false);
    const RunResult refused = lost.Run();
    EXPECT_EQ(refused.status, 71) << refused.console;
    EXPECT_NE(refused.console.find("error in state set flumo_state_set.txt: storage.ftz cannot be "
                                   "read (No such file or directory)"),
              std::string::npos)
        << refused.console;
    // a set of an earlier version, without its description
    frametest::DropSetDescription(lost.Path(""));
    const RunResult run = lost.Run();
    EXPECT_EQ(run.status, 64) << run.console;
    EXPECT_NE(run.console.find("FATAL: in snow/glacier model: error opening storage content file "
                               "storage.ftz: No such file or directory"),
              std::string::npos)
        << run.console;
    EXPECT_EQ(run.console.find("cold start"), std::string::npos) << run.console;
}

// A continued glacier run whose soil model starts anew (readgrid 0) reads
// the glacier grids back but no saved ice: it says so.
TEST(GlacierLegs, GlacierGridsReadBackWithoutTheStorageFileSaySo) {
    AppModel model;
    GlacierBasin(model, {kFirstYear, 10, 1}, {kFirstYear, 12, 31}, kFirstYear + 1);
    ASSERT_TRUE(Runs(model));
    GlacierBasin(model, {kFirstYear + 1, 1, 1}, {kFirstYear + 1, 1, 31}, kFirstYear + 1);
    for (auto& [name, body] : model.sections)
        if (name == "unsatzon_model") body.replace(body.rfind("1\nstorage.txt\n"), 1, "0");
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 0) << run.console;
    EXPECT_NE(run.console.find("in snow/glacier model: the glacier grids are read back, but the "
                               "storage content file is not (read mode 0): the glacier runoff "
                               "storages start from [ice_firn] and every glacier with the ice of "
                               "its area"),
              std::string::npos)
        << run.console;
}
