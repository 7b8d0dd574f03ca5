// Benchmark: the routing of a channel-heavy basin alone.  Twelve tributaries
// of 20 to 300 km with flood plains drain into one outlet at hourly steps;
// every tributary's runoff carries floods of one to three days on a base
// flow.  Prints the routing's seconds and the outlet's mean flow (the same
// in every build that routes alike).
//
//   bench_channels [sub-intervals] [days]
//
// Run it under valgrind --tool=callgrind with OMP_NUM_THREADS=1 for the
// instructions (the routing runs on the main thread).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "frame/diagstrm.h"
#include "frame/memgrid.h"
#include "frame/modobj.h"
#include "frame/zonestat.h"
#include "routing/abfluss.h"

namespace {

constexpr int kTributaries = 12;
constexpr int kSubbasins = kTributaries + 1;
constexpr double kSubbasinKm2 = 500;
constexpr int kDefaultSubIntervals = 24;
constexpr int kDefaultDays = 20;
constexpr int kLargestCode = 100;
constexpr double kPi = 3.14159265358979323846;

// Tributary i's channel: 20 to 300 km, 20 or 40 m wide with flood plains
// of 200 m, storage constants of 1 to 4 h.
std::string ChannelLine(int i) {
    const double km = 20 + (300 - 20) * (i - 1) / (kTributaries - 1.0);
    std::ostringstream s;
    s << "OL " << i + 1 << " (km=" << 1 + i % 4 << ", kf=" << 2 + i % 3
      << ", bm=" << (i % 2 ? 20 : 40) << ", bf=200, H=3, kstm=30, kstf=15, I=0.0005, L="
      << km * 1000 << ", A=" << kSubbasinKm2 << ")\n";
    return s.str();
}

// Runoff of tributary i at hour h, m³/s: a base of 5 and floods to 80.
double Runoff(int i, int h) {
    const double period = 24.0 * (3 + i % 4);
    const double u = std::fmod(h + 7.0 * i, period) / period;
    const double flood = u < 0.5 ? std::pow(std::sin(2 * kPi * u), 2) : 0.0;
    return 5 + 75 * flood;
}

}  // namespace

int main(int argc, char** argv) {
    const int subIntervals = argc > 1 ? std::atoi(argv[1]) : kDefaultSubIntervals;
    const int days = argc > 2 ? std::atoi(argv[2]) : kDefaultDays;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("bench_channels_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);

    // 1. the control file: one description, the tributaries into subbasin 1
    std::ostringstream text;
    text << "[routing_model]\n1\n60\n1 1000 60 " << subIntervals
         << "\nqstat.txt 2001\nnone.txt\n0\n0\n"
         << "TG 1 (A=" << kSubbasinKm2 * kSubbasins << ", v=1)\n";
    for (int i = 1; i <= kTributaries; i++) text << ChannelLine(i);
    text << "\n\n[output_interval]\n24\n0\n1   unit\n0\n";
    std::ofstream((dir / "control.ctl").string()) << text.str();

    // 2. the routing model, as the application builds it
    cDiagStream diag((dir / "diag.xml").string(), 1);
    memorygrid* table = AllocateMemoryGridTable();
    statregistryrecord* registry = AllocateStatRegistry(kStatRegistryCount);
    std::vector<zonerecord> zones(kSubbasins + 1, zonerecord{0, 0, 0, 0, 0});
    zones[0].zoneShare = kSubbasinKm2 * kSubbasins;
    std::vector<int32_t> indexOfCode(kLargestCode + 1, 0);
    for (int i = 1; i <= kSubbasins; i++) {
        zones[i].zoneCode = i;
        zones[i].zoneShare = 1.0 / kSubbasins;
        indexOfCode[i] = i;
    }
    std::vector<columnrange> columns(3, columnrange{1, 2});
    int32_t error = 0;
    auto* routing = new abflussmodellklasse(
        error, &diag, registry, kStatRegistryCount, "routing_model", 50, 10, 15, 0, 0, 0, 100,
        -9999, (dir / "control.ctl").c_str(), 24, 0, nullptr, table, indexOfCode.data(),
        zones.data(), columns.data(), kSubbasins, kSubbasins, 2, 2, 1, 2, 0, 1, 1, 2020, 0,
        nullptr, nullptr, nullptr, 0, nullptr, false, false, nullptr, nullptr, nullptr, nullptr,
        nullptr, 0, nullptr, 0, CalendarDate{9999, 12, 31, 24});
    if (error != 0) {
        std::fprintf(stderr, "routing set-up failed with code %d\n", error);
        return 1;
    }
    std::vector<std::vector<double>> runoff(1, std::vector<double>(kSubbasins + 1, 0.0));
    std::vector<double*> rows{runoff[0].data()};
    auto fill = [&](int h) {
        for (int i = 1; i <= kTributaries; i++)
            runoff[0][i + 1] = Runoff(i, h) * 0.06 * 60 / kSubbasinKm2;
    };
    fill(0);
    routing->SetRunoffInput(rows.data());
    routing->RouteInitDischarges();
    routing->SetInitialized(1);

    // 3. the steps
    double outlet = 0;
    const auto start = std::chrono::steady_clock::now();
    const int steps = days * 24;
    for (int n = 0; n < steps; n++) {
        fill(n);
        routing->RunTimeStep(n % 24, 1 + n / 24 % 28, 1 + n / 672, 2020);
        outlet += routing->flows.subbasin[0][1];
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d sub-intervals, %d days: routing %.3f s, outlet mean %.9g mm per step\n",
                subIntervals, days, seconds, outlet / steps);
    if (routing->controlFile) std::fclose(routing->controlFile);
    routing->controlFile = nullptr;
    routing->DeleteModule();
    delete routing;
    FreeMemoryGridTable(table);
    FreeStatRegistry(registry);
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(dir);
    return 0;
}
