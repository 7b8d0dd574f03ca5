#pragma once
// The small basin of the routing end-to-end tests: a 3 x 3 grid of three
// subbasins (1 and 2 drain through their own channels into 3, the outlet),
// a four-layer loam under meadow, rain from one station, the soil model
// making the subbasin runoff and a routing section that the tests extend.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/app_test_util.h"
#include "soil/soilbasin.h"

namespace routbasin {

using apptest::AppModel;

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
inline std::string SoilSection(int readgrid) {
    std::string s = soilbasin::SoilSection(
        "0 0", 2, "1 2 3\n12 12 12\n24 24 24\n1 1 1\n100 100 100\n5 5 5\n0.5 0.5 0.5\n", "2",
        readgrid);
    soilbasin::WriteStateEveryStep(s);
    return s;
}

// The routing section: 20 table rows per decade of 1..10000 l/s/km², one
// sub-interval unless set, routed discharge every step; the observed table with its
// column descriptors, descriptions routed before the outlet's, the target's
// area as entered, the outlet's channels and further lines of the outlet's
// description (inflows, abstractions, reservoirs).
struct Routing {
    std::string observed = "none.txt\n0\n";
    std::string leading;
    std::string targetArea = "0.08";
    std::string channels = std::string("OL 1 ") + kChannel1 + "\nOL 2 " + kChannel2 + "\n";
    std::string moreLines;
    int subIntervals = 1;

    std::string Text() const {
        return "1\n1440\n1 10000 80 " + std::to_string(subIntervals) + "\nqstat.txt 2001\n" +
               observed + "0\n" + leading +
               "TG 3 (A=" + targetArea + ", v=1)\n" + channels + moreLines + "\n";
    }
};
inline std::string RoutingSection() { return Routing().Text(); }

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

// The precipitation from rain.txt (nearest station) and the output interval
// of the given unit, with the grids written in double precision, so that a
// run continued from its state grids goes on exactly.
inline void RainInput(AppModel& model, int unit = 0) {
    model.Set("meteo_data_count", "1\n");
    model.Set("meteo_names", "precipitation\n");
    model.Set("precipitation", "4\nrain.txt AdditionalColumns=0\nnone\nrain.asc\n0\n1.0\nnone 0\n"
                               "9998\n2.0\n0.0\n50000\n0.0\n1.0\n-100\n-100\n1000\n1000\n0\n");
    model.Set("output_interval",
              "24\n0\n" + std::to_string(unit) + "\n0\nWriteDoubleGrids = 1\n\n");
}

// Land use 5 and a four-layer loam everywhere; the grids of the parts that
// are switched off from default values; rain from rain.txt.
inline void Basin(AppModel& model, int readgrid, const std::string& routing = RoutingSection(),
                  int unit = 0) {
    model.zone = {{1, 1, 2}, {1, 3, 2}, {3, 3, ND}};
    model.dem = {{520, 510, 530}, {515, 500, 525}, {505, 495, ND}};
    soilbasin::LandUseAndSoil(model);
    model.Set("standard_grids", soilbasin::GridList(false));
    model.Set("unsatzon_model", SoilSection(readgrid));
    RainInput(model, unit);
    model.Set("routing_model", routing);
}

// Lake modelling on: the soil model ponds water (writing its ponding grid
// every step) on the cells of the grid maxPonding (mm), and the lakes lie on
// the cells that lakes marks with their numbers; readLevel is the lakes'
// start from the level of their cells ("[lake_model]" readgrids).
inline void LakeCells(AppModel& model, const std::vector<std::vector<double>>& lakes,
                      const std::vector<std::vector<double>>& maxPonding, int readLevel) {
    for (auto& section : model.sections) {
        std::string& s = section.second;
        if (section.first == "unsatzon_model") {
            s.replace(0, std::string("1\n1440\n2\n0\n0\n").size(), "1\n1440\n2\n0\n1\n");
            s.replace(s.find("pond.asc\n0"), std::string("pond.asc\n0").size(), "pond.asc\n1");
        }
        if (section.first == "standard_grids") {
            s.replace(0, s.find('\n'), "13");
            s += "lake.asc lake_codes fillcode=0\nmaxpond.asc max_ponding_storage fillcode=0\n";
        }
    }
    model.WriteGrid("lake.asc", lakes);
    model.WriteGrid("maxpond.asc", maxPonding);
    model.Set("lake_model", "1 switch\n1 initialization method\n0.08 albedo\n0.001 z0\n" +
                                std::to_string(readLevel) + " readgrids\n");
}

// Period from 1 January 2020 on: first day and last day counted from it.
inline std::string Period(int firstDay, int lastDay) {
    auto date = [](int day) {
        int m = 1, d = day;
        const int lengths[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        while (d > lengths[m]) d -= lengths[m++];
        return std::to_string(d) + "\n" + std::to_string(m) + "\n";
    };
    return "24\n" + date(firstDay) + "2020\n24\n" + date(lastDay) + "2020\n";
}

// The value columns of the step rows of a statistic table.
inline std::vector<std::vector<double>> StepRows(const std::string& path) {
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
// file, in mm·km² (a = 1 sub-interval, no tracers): the header gives the
// count of the cells of the channel's kinematic wave, each holding its water
// (mm per step times steps); S sub-channels follow, each with the last
// outflow y of its storages, their flood-plain share g and a line without
// state.  The first sub-channel's two linear storages hold V = k x outflow
// (k in days for a daily step).  A channel's mm are water over the area its
// inflow drains: its own subbasin's, or the catchment of a gauge routed
// before it (channelKm2 of channels 1 and 2, km²).
inline double StoredWater(const std::string& storageText,
                          const double (&channelKm2)[2] = {kCells[1] * kCellKm2,
                                                           kCells[2] * kCellKm2}) {
    std::istringstream in(storageText.substr(storageText.find("[routing_model]")));
    std::string line;
    std::getline(in, line);  // section
    std::getline(in, line);  // target line
    struct Channel {
        double area, km, kf;
    };
    const Channel channels[2] = {{channelKm2[0], kKm1, kKf1}, {channelKm2[1], kKm2, kKf2}};
    double stored = 0;
    for (const Channel& ch : channels) {
        // "0 x length (tracer/flow index, ...)", after the river record of the
        // channel before when the soil exchanges water with the rivers
        while (std::getline(in, line) && line.find("tracer/flow index") == std::string::npos) {
        }
        std::istringstream header(line);
        int row = 0, column = 0;
        size_t length = 0;
        header >> row >> column >> length;
        std::vector<double> buffer(length + 1, 0.0);
        for (size_t q = 1; q <= length; q++) in >> buffer[q];
        std::getline(in, line);  // end of the last buffer line
        // outflow and flood-plain share of every sub-channel
        struct SubChannel {
            double y, g;
        };
        std::vector<SubChannel> outflows;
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
            std::getline(in, line);  // no state
            outflows.push_back({y, g});
        }
        // the first sub-channel holds the channel's storages, k (days) each
        double water = 0;
        if (!outflows.empty()) {
            const auto& first = outflows[0];
            water += ch.km / 24 * (1 - first.g) * first.y + ch.kf / 24 * first.g * first.y;
        }
        for (size_t q = 1; q <= length; q++) water += buffer[q];
        stored += ch.area * water;
    }
    return stored;
}

// The rain (m3 over the basin's 8 cells) and the runoff at the outlet (m3,
// from the routed discharge rows: mm a step over its 0.08 km2) of the days
// first + 1 .. first + days of the rain file.
template <class Rain>
std::pair<double, double> RainAndRunoffM3(Rain rain, const std::vector<std::vector<double>>& outlet,
                                          int first, int days) {
    constexpr double kCubicMetresPerKm2Mm = 1000;
    double rainM3 = 0, runoffM3 = 0;
    for (int d = first + 1; d <= first + days; d++) {
        rainM3 += rain(d) * 8 * kCellKm2 * kCubicMetresPerKm2Mm;
        runoffM3 += outlet[static_cast<size_t>(d - 1)][2] * kTotalKm2 * kCubicMetresPerKm2Mm;
    }
    return {rainM3, runoffM3};
}

// The days of the years 2020, 2021 and 2022 ([1]..[3]) of the runs over
// years from 1 January 2020.
constexpr int kYearDays[4] = {0, 366, 365, 365};

// Rain and outlet runoff (m3) of a year after the first of such a run.
struct YearWater {
    int year;  // 2 or 3
    double rain, runoff;
};

// The water of the years 2 and 3 from the routed discharge rows of the
// whole three-year run (the first year starts from routing's warm-up, whose
// channel water is not known).
template <class Rain>
std::vector<YearWater> LaterYears(Rain rain, const std::vector<std::vector<double>>& outlet) {
    std::vector<YearWater> years;
    const size_t days = static_cast<size_t>(kYearDays[1] + kYearDays[2] + kYearDays[3]);
    EXPECT_EQ(outlet.size(), days);
    if (outlet.size() != days) return years;
    int first = kYearDays[1];
    for (int y = 2; y <= 3; y++) {
        const auto [rainM3, runoffM3] = RainAndRunoffM3(rain, outlet, first, kYearDays[y]);
        years.push_back({y, rainM3, runoffM3});
        first += kYearDays[y];
    }
    return years;
}

// The per-rule warning of irrigation: the m3 the rivers did not give, its
// first and last date (day, month, year) and the m3 still owed at the end.
struct RuleWarning {
    int count = 0;
    double notGiven = 0, owed = 0;
    int first[3] = {0, 0, 0}, last[3] = {0, 0, 0};
};
inline RuleWarning RuleWarningOf(const std::string& console, const std::string& rule) {
    RuleWarning w;
    const std::string mark = "in modul irrigation: irrigation rule " + rule +
                             ": the rivers and reservoirs could not give ";
    w.count = apptest::Count(console, mark);
    const size_t at = console.find(mark);
    if (at == std::string::npos) return w;
    const size_t from = at + mark.size();
    const std::string line = console.substr(from, console.find('\n', from) - from);
    std::sscanf(line.c_str(), "%lf m3 of its surface water from %d.%d.%d, 24 h to %d.%d.%d",
                &w.notGiven, &w.first[0], &w.first[1], &w.first[2], &w.last[0], &w.last[1],
                &w.last[2]);
    const std::string owedMark = ", except ";
    const size_t owed = line.find(owedMark);
    if (owed != std::string::npos) w.owed = std::atof(line.c_str() + owed + owedMark.size());
    return w;
}

}  // namespace routbasin
