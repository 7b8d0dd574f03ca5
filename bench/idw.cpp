// Benchmark: one input interpolated by inverse distance weighting (weight 2)
// onto a 2000 x 2000 grid of 100 m cells from 50 stations, several steps, on
// one thread and on all cores.  Prints cells per second.
//
//   bench_idw [steps] [output folder for the station CSV used by gdal_grid]
#include <omp.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/memgrid.h"
#include "frame/modobj.h"
#include "meteo/meteoint.h"

namespace {

// With 100 m cells the square is 200 km wide and has 4 million cells per step.
constexpr int kCells = 2000;
constexpr double kCellSize = 100.0;
constexpr int kStations = 50;
constexpr int kDefaultSteps = 5;

struct Station {
    double x, y, z;
};

// Builds five header lines (title, altitudes, x, y, the word free) and then one row per day. There
// is one row more than steps, because Run calls ReadNextRows after the last step too. The
// generator comes by reference, so the values continue the sequence that placed the stations.
std::string StationFile(const std::vector<Station>& stations, int steps, std::mt19937& random) {
    std::ostringstream s;
    s << "benchmark stations\nYY MM DD HH";
    for (const Station& st : stations) s << " " << st.z;
    s << "\nYY MM DD HH";
    for (const Station& st : stations) s << " " << st.x;
    s << "\nYY MM DD HH";
    for (const Station& st : stations) s << " " << st.y;
    s << "\nfree\n";
    std::uniform_real_distribution<double> value(-5.0, 25.0);
    for (int d = 1; d <= steps + 1; ++d) {
        s << "2012 1 " << d << " 24";
        for (int k = 0; k < kStations; ++k) s << " " << value(random);
        s << "\n";
    }
    return s.str();
}

// Under perfect scaling on 4 threads, wall is four times the single-thread figure and cpu stays
// the same; a falling cpu rate shows processor time lost to the threading.
struct Rate {
    double wall;   // cells per second of elapsed time
    double cpu;    // cells per second of processor time (all threads)
};

// This clock adds up the time of all threads of the process, so it can run faster than elapsed
// time: 2 s on 4 busy threads count as about 8.
double ProcessSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Builds a new model from the same control file on each call, so that runs with different thread
// counts do the same work. The grids must already be registered in table.
Rate Run(int threads, int steps, memorygrid* table, const std::string& control,
           cDiagStream& diag, int32_t record, std::vector<columnrange>& columns,
           std::vector<zonerecord>& zones, std::vector<int32_t>& zoneIndex) {
    // Set before the model is constructed, so the set-up runs under the same thread count as the
    // steps.
    omp_set_num_threads(threads);
    int error = 0;
    meteointerpol m(error, &diag, nullptr, 200, "temperature", 0.0, 0.0, 0.0, kCellSize,
                    -9999.0, control.c_str(), 24, 0, nullptr, table, record, zoneIndex.data(),
                    zones.data(), columns.data(), 1, 1, nullptr, 0, 0, nullptr, kCells, kCells, 1,
                    kCells, 24, 1, 1, 2012, 24, 31, 1, 2012, nullptr, nullptr, true, false, ".",
                    ".", nullptr, nullptr, nullptr, 0, nullptr);
    m.SetSearchWarnings(0);
    // Both clocks start after the set-up, which therefore does not count in the rates.
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessSeconds();
    // The model itself says which date is due; ReadNextRows comes last, to move on to the next
    // row. Reading the station file is thus part of the measured time.
    for (int s = 0; s < steps; ++s) {
        int64_t h, d, mo, y;
        m.GetCurrentDate(h, d, mo, y);
        m.InterpolateStep(h, d, mo, y);
        m.ReadNextRows();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpuSeconds = ProcessSeconds() - cpuStart;
    m.DeleteModule();
    // The cast makes the product a double, so many steps cannot overflow int. Five steps are 20
    // million cells, and 0.5 s for them gives 4e7 cells/s.
    const double cells = static_cast<double>(kCells) * kCells * steps;
    return {cells / seconds, cells / cpuSeconds};
}

}  // namespace

int main(int argc, char** argv) {
    const int steps = argc > 1 ? std::atoi(argv[1]) : kDefaultSteps;
    const std::string folder = argc > 2 ? argv[2] : "bench_idw_data";
    std::filesystem::create_directories(folder);

    // The fixed seed gives the same stations and values on every run with the same standard
    // library, so results can be compared.
    std::mt19937 random(20121);
    std::uniform_real_distribution<double> position(0.0, kCells * kCellSize);
    std::uniform_real_distribution<double> altitude(200.0, 1500.0);
    std::vector<Station> stations;
    for (int k = 0; k < kStations; ++k) {
        // Braces evaluate from left to right, which fixes the order of the draws as x, y,
        // altitude.
        stations.push_back({position(random), position(random), altitude(random)});
    }
    const std::string stationPath = folder + "/stations.txt";
    // The temporary stream closes at the end of the statement, so the file is complete when it is
    // read back below.
    std::ofstream(stationPath) << StationFile(stations, steps, random);

    // The first row's values as CSV for gdal_grid.
    {
        std::ifstream in(stationPath);
        std::string line;
        // Skips the five header lines of StationFile; the four reads into v below then drop year,
        // month, day and hour, leaving one value per station in the stations' order.
        for (int l = 0; l < 5; ++l) std::getline(in, line);
        std::getline(in, line);
        std::istringstream row(line);
        double v;
        row >> v >> v >> v >> v;
        std::ofstream csv(folder + "/stations.csv");
        csv << "x,y,value\n";
        for (const Station& st : stations) {
            row >> v;
            csv << st.x << "," << st.y << "," << v << "\n";
        }
    }

    const std::string control = folder + "/control.ini";
    // The section name must match the "temperature" that Run passes to the model.
    std::ofstream(control) << "[temperature]\n1\n" << stationPath
                           << "\nnone\nresult.asc\n0\n1.0\nstat.txt 0\n9998\n2\n0\n1e9\n0\n1\n"
                              "-1e9\n-1e9\n1e9\n1e9\n0\n";

    // The model: memory-grid table, zone grid, elevation, cell areas, corners.
    cDiagStream diag("", 0);
    std::ostringstream quiet;
    diag.SetConsole(&quiet);
    memorygrid* table = AllocateMemoryGridTable();
    modelobject registrar(&diag, "", 0, false, false, "", "", nullptr, nullptr, nullptr, 0,
                          nullptr);
    registrar.memoryGrids = table;
    registrar.ncols = registrar.nrows = kCells;
    registrar.firstRow = 1;
    registrar.lastRow = kCells;
    // The position in this list matters: the loop below picks the coordinate grids by index 3 and
    // 4 and registers each grid under its index plus 1.
    const char* names[] = {"zone_grid", "[elevation_model]", "RelCellArea", "CoordX", "CoordY"};
    std::vector<double**> grids;
    for (int g = 0; g < 5; ++g) {
        double** m = registrar.matrix(1, kCells, 1, kCells, kCells);
        for (int r = 1; r <= kCells; ++r) {
            for (int c = 1; c <= kCells; ++c) {
                // Coordinates are those of a cell's lower left corner. Column 1 has x = 0 and
                // column 2000 has 199900; row 1 is the northernmost with y = 199900, and row 2000
                // has 0.
                m[r][c] = g == 3 ? (c - 1) * kCellSize : g == 4 ? (kCells - r) * kCellSize : 1.0;
            }
        }
        registrar.RegisterGrid(g + 1, names[g], m, nullptr, 0, names[g], 0, 1, kCells);
        grids.push_back(m);
    }
    // Rows, zones and zone codes count from 1, so element 0 of each vector is a spare. The zone
    // grid holds 1 everywhere, which zoneIndex maps to zones[1].
    std::vector<columnrange> columns(kCells + 1, columnrange{1, kCells});
    std::vector<zonerecord> zones(2, zonerecord{0, 0, 1, 1, 0});
    std::vector<int32_t> zoneIndex = {0, 1};

    const int cores = omp_get_num_procs();
    // Record 6 is the first number after the five grids registered above.
    const Rate one = Run(1, steps, table, control, diag, 6, columns, zones, zoneIndex);
    const Rate all = Run(cores, steps, table, control, diag, 6, columns, zones, zoneIndex);
    std::printf("IDW weight 2, %d x %d cells, %d stations, %d steps\n", kCells, kCells, kStations,
                steps);
    std::printf("1 thread : %.3g cells/s (%.3g cells per processor second)\n", one.wall, one.cpu);
    std::printf("%d threads: %.3g cells/s (%.2fx the single thread)\n", cores, all.wall,
                all.wall / one.wall);
    std::printf("stations for gdal_grid: %s/stations.csv\n", folder.c_str());

    // The registrations are released first, then the matrices they refer to, and the table last,
    // because ReleaseGrid still works on it.
    for (int i = 1; i < kMemoryGridFull; ++i) {
        if (table[i].name != nullptr) registrar.ReleaseGrid(i);
    }
    for (double** m : grids) registrar.free_matrix(m, 1, kCells, 1, kCells, kCells);
    FreeMemoryGridTable(table);
    return 0;
}
