// unsatzonmodellklasse: opening and closing of a time step around the
// sub-steps (progress line, start temperatures, zone shift, statistics,
// subbasin runoff, grids by writecode), the control-point buffers, the flush
// on request and the run end with its log summaries and the release of the
// module's memory.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <string>

#include "frame/diagstrm.h"
#include "frame/outfile.h"
#include "frame/specialout.h"
#include "frame/sigctl.h"
#include "soil/unsatzon.h"
#include "tables/soiltab.h"

namespace {

constexpr int kProgressNameWidth = 20;
constexpr int32_t kCodePointFileAppend = 65;
constexpr double kMmPerM = 1000.0;
// Code of a soil temperature that is no longer a finite number.
constexpr int32_t kCodeTemperatureNotFinite = 68;

}  // namespace

// ---------------------------------------------------------------------------
// step start and end
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::BeginStep(int64_t h, int64_t d, int64_t m, int64_t y) {
    if (controlSwitch == 0) return;
    // 1. the date
    hour = h;
    day = d;
    month = m;
    year = y;
    // The routing, set up after the soil model, marks the cells of its lakes.
    if (!lakeOverflowLookedUp) {
        const int32_t index = FindGrid("lake_overflow");
        lakeOverflowGrid = index > 0 ? memoryGrids[index].data : nullptr;
        lakeOverflowLookedUp = true;
    }
    // 2. progress line with the configuration tag
    if (reportInterval == 1 ||
        (reportInterval > 1 && (h + static_cast<int64_t>(stepShift)) % reportInterval == 0))
        *diag << std::setw(kProgressNameWidth) << name << " " << static_cast<long long>(d) << "."
              << static_cast<long long>(m) << "." << static_cast<long long>(y) << " "
              << static_cast<long long>(h) << ". h " << "(time of meteo data)"
              << configurationTag << "[end-entry]";
    // 3. start temperatures between the air and the lower boundary, once
    if (heatOn() && !soilTemperaturesSet && temperatureStack && airTemperatureGrid) {
        const int32_t n = soilLayerCount;
        for (int32_t r = 1; r <= nrows; r++)
            for (int32_t c = 1; c <= ncols; c++) {
                double* T = temperatureStack[r][c];
                if (!ActiveCell(r, c)) {
                    for (int32_t j = 1; j <= n; j++) T[j] = nodata;
                    continue;
                }
                const double* z = geodeticStack[r][c];
                const double low = lowerTemperatureGrid[r][c];
                T[0] = low;
                for (int32_t j = 1; j <= n; j++) {
                    const double A = (z[0] - (z[j - 1] + z[j]) / 2) / (z[0] - z[n]);
                    T[j] = low * A + airTemperatureGrid[r][c] * (1 - A);
                }
            }
        soilTemperaturesSet = true;
    }
    // 4. zones, base-flow sums and glacier runoff of the new step
    ShiftZones();
    std::fill(baseflowSum.begin(), baseflowSum.end(), 0.0);
    std::fill(baseflowWeight.begin(), baseflowWeight.end(), 0.0);
    std::fill(glacierRunoff.begin(), glacierRunoff.end(), 0.0);
    // 5. statistics
    for (zonalstatistic* table : statistic)
        if (table) table->StartStatStep();
    for (zonalstatistic* table : {riverInfiltrationStat, riverExfiltrationStat})
        if (table) table->StartStatStep();
    StartTracerStep();
}

void unsatzonmodellklasse::EndStep(int64_t, int64_t, int64_t, int64_t) {
    if (controlSwitch == 0) return;
    // 1. subbasin runoff
    ComputeSubbasinRunoff();
    // 2. statistics
    for (zonalstatistic* table : statistic)
        if (table) table->FinishStatStep(year, month, day, hour);
    for (zonalstatistic* table : {riverInfiltrationStat, riverExfiltrationStat})
        if (table) table->FinishStatStep(year, month, day, hour);
    // the tracers' cell concentrations, subbasin runoff and statistics
    FinishTracerStep();
    // a soil temperature that is not finite (heat steps far too long for
    // the thickness of a layer) would spread into every output: the run ends
    if (heatOn() && temperatureStack)
        for (int32_t r = firstRow; r <= lastRow; r++)
            for (int32_t c = FirstColumn(r); c <= LastColumn(r); c++) {
                if (!ActiveCell(r, c)) continue;
                for (int32_t j = 1; j <= soilLayerCount; j++) {
                    const double T = temperatureStack[r][c][j];
                    if (std::isfinite(T)) continue;
                    *diag << "FATAL: in " << name << ": the soil temperature of layer " << j
                          << " at row " << r << ", column " << c << " is " << T
                          << ", which is not a finite number (check the thickness of the soil "
                             "layers and the heat step limits in [heat_transfer])"
                          << "[end-entry]";
                    throw kCodeTemperatureNotFinite;
                }
            }
    // 3. grids and stacks by writecode
    for (const ownedgrid& g : ownGrids) {
        if (g.record <= 0) continue;
        if (g.stack)
            WriteStackByCode(g.record);
        else
            WriteGridByCode(g.record);
    }
}

// ---------------------------------------------------------------------------
// control-point buffers
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::WritePointBuffer(pointbuffer& buffer) {
    // 1. nothing buffered
    if (buffer.used == 0) return;
    // 2. Ctrl-C waits
    ignore_sigint();
    *diag << "write " << buffer.file << "[end-entry]";
    // 3. append
    cOutputFile out;
    if (!out.Open(buffer.file, "a+")) {
        arm_sigint();
        *diag << "FATAL: \nerror opening file " << buffer.file << out.ReasonText() << "[end-entry]";
        throw kCodePointFileAppend;
    }
    // 4. the rows
    for (int64_t k = 0; k < buffer.used; k++) {
        const pointrow& row = buffer.rows[static_cast<size_t>(k)];
        out.Print("%ld\t%ld\t%ld\t%ld", static_cast<long>(row.year),
                  static_cast<long>(row.month), static_cast<long>(row.day),
                  static_cast<long>(row.hour));
        for (int32_t v = 0; v < buffer.valueCount; v++) out.Print("\t%g", row.values[v]);
        out.Print("\n");
    }
    // 5. close and report; a failed write ends the run
    if (!out.Close()) {
        arm_sigint();
        out.Fail(diag);
    }
    *diag << "(" << static_cast<long long>((8 * buffer.valueCount + kPointRowOverheadBytes) * buffer.used)
          << " of " << static_cast<long long>(kPointBufferBytes) << " buffer-bytes)"
          << "[end-entry]";
    buffer.used = 0;
    arm_sigint();
}

void unsatzonmodellklasse::AppendPointRow(pointbuffer& buffer, const double* values) {
    pointrow& row = buffer.rows[static_cast<size_t>(buffer.used)];
    row.year = year;
    row.month = month;
    row.day = day;
    row.hour = hour;
    std::copy(values, values + buffer.valueCount, row.values);
    buffer.used++;
    if (buffer.used >= buffer.capacity) WritePointBuffer(buffer);
}

void unsatzonmodellklasse::FlushOutputs() {
    if (controlSwitch == 0) return;
    if (controlPointActive)
        for (pointbuffer& buffer : pointBuffers) WritePointBuffer(buffer);
    for (size_t t = 1; t < soilTracers.size(); t++)
        if (controlPointActive && !soilTracers[t].point.rows.empty())
            WritePointBuffer(soilTracers[t].point);
    for (zonalstatistic* table : statistic)
        if (table) table->WriteStatBuffer();
    for (zonalstatistic* table : {riverInfiltrationStat, riverExfiltrationStat})
        if (table) table->WriteStatBuffer();
    for (size_t t = 1; t < soilTracers.size(); t++)
        if (soilTracers[t].statistic) soilTracers[t].statistic->WriteStatBuffer();
}

// ---------------------------------------------------------------------------
// run end
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::WriteEndReports() {
    std::string text;
    char line[512];
    if (controlPointActive) {
        std::snprintf(line, sizeof line,
                      "(mpi_rank %d) soil water content (control point r=%d c=%d) at model-end: "
                      "%lf mm\n",
                      processNumber, control_row, control_column,
                      kMmPerM * ColumnWater(control_row, control_column, false));
        text += line;
    }
    if (processNumber == 0) {
        double U = 0, G = 0, WU = 0, WG = 0;
        for (int32_t r = 1; r <= nrows; r++)
            for (int32_t c = 1; c <= ncols; c++) {
                if (!ActiveCell(r, c) || !(subbasinGrid[r][c] > 0)) continue;
                const double g =
                    glacierGrid ? std::min(1.0, std::max(0.0, glacierGrid[r][c])) : 0.0;
                const double w =
                    relCellArea && relCellArea[r][c] > nodata ? relCellArea[r][c] : 1.0;
                U += ColumnWater(r, c, false) * (1 - g);
                G += ColumnWater(r, c, true) * g;
                WU += w * (1 - g) + g;
                WG += w * g + (1 - g);
            }
        text += MeanSoilWaterLines("model-end", WU > 0 ? U / WU : 0.0, WG > 0 ? G / WG : 0.0);
    }
    AppendToLog(text, processNumber);
}

void unsatzonmodellklasse::FinishRun(bool append) {
    if (controlSwitch != 0 && initialised != 0) {
        // 1. the storage section, 3. the summaries
        WriteStorageSection(append);
        WriteEndReports();
        // 5. the control-point series
        if (controlPointActive)
            for (pointbuffer& buffer : pointBuffers) WritePointBuffer(buffer);
    }
    // 4. tracers and runoff arrays, 6./7. statistics, grids and arrays
    ClearTracers();
    ReleaseOwnMemory(true);
    modelobject::DeleteModule();
}
