#pragma once
// A small routing model for the unit tests: subbasins with codes and area
// shares, the memory-grid table, a control file with "[routing_model]" and
// "[output_interval]" in a scratch directory that is also the working
// directory (the waterlevel-discharge tables are written there), and the
// construction of the routing model with the diagnostics captured.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/frame_test_util.h"
#include "frame/memgrid.h"
#include "frame/submodel_fixture.h"
#include "routing/abfluss.h"

namespace routtest {

using frametest::CodeOf;
using frametest::FileExists;
using frametest::ReadFile;
using frametest::SplitLines;

// The head of "[routing_model]": switch, step, table values, statistic,
// observed table, descriptors and efficiency offset.
struct RoutingHead {
    int routingSwitch = 1;
    double stepMinutes = 60;
    std::string tableLine = "10 1000 20 1";
    std::string statLine = "qstat.txt 2001";
    std::string observedFile = "none.txt";
    std::vector<std::pair<int, int>> descriptors;
    std::string descriptorText;  // replaces the descriptor lines when not empty
    std::string countText;       // replaces the descriptor count when not empty
    int efficiencyOffset = 0;

    std::string Text() const {
        std::ostringstream s;
        s << routingSwitch << "   switch\n"
          << stepMinutes << "   time step\n"
          << tableLine << "   min/max spec. discharge, intervals, sub-intervals\n"
          << statLine << "\n"
          << observedFile << "\n"
          << (countText.empty() ? std::to_string(descriptors.size()) : countText)
          << "   column descriptors\n";
        if (!descriptorText.empty())
            s << descriptorText;
        else
            for (const auto& d : descriptors) s << d.first << " " << d.second << "\n";
        s << efficiencyOffset << "   efficiency offset\n";
        return s.str();
    }
};

using RoutingPtr = std::unique_ptr<abflussmodellklasse, testutil::SubModelDeleter>;

class RoutingFixture {
public:
    // Subbasins with the given codes and area shares of a basin of
    // totalArea km² (codes ascending, as the soil model ranks them).
    RoutingFixture(std::vector<int> codes, std::vector<double> shareList, double totalArea)
        : diag(dir.File("diag.xml"), 4) {
        diag.SetConsole(&console);
        char here[4096];
        previous = getcwd(here, sizeof here) ? here : "/tmp";
        if (chdir(dir.path().c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir.path();
        table = AllocateMemoryGridTable();
        registry = AllocateStatRegistry(kStatRegistryCount);
        const int n = static_cast<int>(codes.size());
        zones.assign(n + 1, zonerecord{0, 0, 0, 0, 0});
        zones[0].zoneShare = totalArea;
        indexOfCode.assign(32768, 0);
        for (int i = 1; i <= n; i++) {
            zones[i].zoneCode = codes[i - 1];
            zones[i].zoneShare = shareList[i - 1];
            indexOfCode[codes[i - 1]] = i;
            largest = std::max(largest, codes[i - 1]);
        }
        columns.assign(3, columnrange{1, 2});
    }
    ~RoutingFixture() {
        part.reset();
        FreeMemoryGridTable(table);
        FreeStatRegistry(registry);
        if (chdir(previous.c_str()) != 0) ADD_FAILURE() << "cannot return to " << previous;
    }

    std::string File(const std::string& name) const { return dir.File(name); }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(dir.File(name), std::ios::binary) << text;
    }

    // Writes the control file (routing section, then the given further text)
    // and builds the routing model; returns the error code it left.
    int Build(const RoutingHead& head, const std::string& descriptions,
              const std::string& further = "") {
        const std::string routing = "[routing_model]\n" + head.Text() + descriptions;
        const std::string output =
            "[output_interval]\n24\n0\n" + std::to_string(outputUnit) + "   unit\n0\n";
        Write("control.ctl", routingLast ? output + further + routing : routing + output + further);
        int32_t error = 0;
        part.reset(new abflussmodellklasse(
            error, &diag, registry, kStatRegistryCount, "routing_model", 50, 10, 15, minToIntEnd,
            0, 0, 100, -9999, File("control.ctl").c_str(), 24, 0, nullptr, table, indexOfCode.data(),
            zones.data(), columns.data(), static_cast<int32_t>(zones.size()) - 1, largest, 2, 2, 1,
            2, startHour, startDay, startMonth, startYear, 0, nullptr, nullptr, nullptr,
            tracerCount, tracerTable, false, false, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
            nullptr, readgrid, periodEnd));
        return error;
    }

    std::string Console() const { return console.str(); }
    // True when the console shows the message; the console drops the level
    // prefix ("FATAL: ", "WARNING: ", "INFO: "), so it is dropped here too.
    bool Shows(std::string message) const {
        for (const char* prefix : {"FATAL: ", "ERROR: ", "WARNING: ", "INFO: ", "DEBUG: "})
            if (message.rfind(prefix, 0) == 0) message = message.substr(std::string(prefix).size());
        return console.str().find(message) != std::string::npos;
    }
    routingclass& Element(int k) const { return *part->routingElements[static_cast<size_t>(k)]; }

    frametest::TempDir dir;
    std::ostringstream console;
    cDiagStream diag;
    std::string previous;
    memorygrid* table = nullptr;
    statregistryrecord* registry = nullptr;
    std::vector<zonerecord> zones;
    std::vector<int32_t> indexOfCode;
    std::vector<columnrange> columns;
    int largest = 0;
    int outputUnit = 1;
    // Minutes from a step's stamp to its end ([output_interval]'s fourth
    // value); 0: the stamp is the end.
    double minToIntEnd = 0;
    int64_t startHour = 0, startDay = 1, startMonth = 1, startYear = 2020;
    // The end of the period: the observed discharges' dates are checked up
    // to its row.  Far off unless a test sets it.
    CalendarDate periodEnd{9999, 12, 31, 24};
    int32_t tracerCount = 0;
    tracer_info_table tracerTable = nullptr;
    int32_t readgrid = 0;
    bool routingLast = false;  // the routing section ends the control file
    RoutingPtr part;
};


// A runoff array shaped like the soil model's: (tracers + 1) rows of
// (subbasins + 1) values.
struct RunoffArray {
    RunoffArray(int tracers, int subbasins)
        : values(tracers + 1, std::vector<double>(subbasins + 1, 0.0)) {
        for (auto& row : values) rows.push_back(row.data());
    }
    double** Rows() { return rows.data(); }
    std::vector<std::vector<double>> values;
    std::vector<double*> rows;
};

// Hands the runoff array to the built routing model and starts it as the
// application does after its set-up.
inline void Start(RoutingFixture& f, RunoffArray& q) {
    abflussmodellklasse& m = *f.part;
    m.SetRunoffInput(q.Rows());
    m.RouteInitDischarges();
    m.SetInitialized(1);
}

// Routing step n of hourly steps from 1.1.2020 0 h.
inline void Step(RoutingFixture& f, int n) { f.part->RunTimeStep(n % 24, 1 + n / 24, 1, 2020); }

// Ten channel values in the label "=" value form of a description.
inline std::string Channel(double km, double kf, double bm, double bf, double H, double kstm,
                           double kstf, double slope, double L, double A) {
    std::ostringstream s;
    s << " (km=" << km << ", kf=" << kf << ", bm=" << bm << ", bf=" << bf << ", H=" << H
      << ", kstm=" << kstm << ", kstf=" << kstf << ", I=" << slope << ", L=" << L << ", A=" << A
      << ")";
    return s.str();
}

// Weights with which a channel's flow reaches the outlet of its element.
inline double OutletWeight(const routingclass& e, int c) {
    const routingchannel& ch = e.channels[static_cast<size_t>(c)];
    if (ch.kind == channelkind::tributary)
        return e.shares[static_cast<size_t>(c)] / e.setup.abfrel[1][e.ColumnOf(c)];
    if (ch.kind == channelkind::summed) {
        double W = 0;
        for (int32_t code : ch.joined) W += e.setup.abfrel[0][e.setup.indexOfCode[code]];
        W += e.setup.abfrel[0][e.ColumnOf(c)];
        return e.v_TG / e.setup.abfrel[0][e.setup.indexOfCode[e.targetCode]] * W;
    }
    return ch.A / e.A_TG * e.v_TG;
}

inline double WeightedStorage(const routingclass& e) {
    double water = 0;
    for (int c = 1; c <= e.counts.Channels(); c++)
        water += OutletWeight(e, c) * e.ChannelStorage(c);
    return water;
}

}  // namespace routtest
