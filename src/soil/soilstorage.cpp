// unsatzonmodellklasse: the section "[unsatzon_model]" of the storage content
// file: the water in transit in the flow-time zones and the linear storages,
// with the parameters it belongs to, so that a later run continues the same
// model.  The state is written with round-trip precision, so a run split in
// two continues exactly where the first half stopped.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/ctlcopy.h"
#include "frame/diagstrm.h"
#include "frame/inputfile.h"
#include "frame/exitcodes.h"
#include "frame/outfile.h"
#include "frame/stateset.h"
#include "frame/storedvalue.h"
#include "frame/valuecheck.h"
#include "soil/unsatzon.h"
#include "tables/soiltab.h"

namespace {

constexpr int32_t kCodeStorageContent = kCodeStoredValue;
constexpr const char* kSection = "[unsatzon_model]";
constexpr double kRelativeTolerance = 1e-5;
// Site number of the write error of a file that cannot be opened.
constexpr int32_t kSiteOpen = 1;

}  // namespace

// ---------------------------------------------------------------------------
// writing
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::WriteStorageSection(bool append) {
    char path[kPathBufferSize];
    std::snprintf(path, sizeof path, "%s", storageFileName);
    PrependDirectory(DefaultOutputDirectory, path);
    cOutputFile f;
    if (!StateFileSet::Current().OpenStorageSection(f, path, append)) WriteError(path, kSiteOpen);
    const int32_t N = subbasinCount;
    const int32_t T = static_cast<int32_t>(zoneFZT_QD.size()) - 1;
    auto row = [&](const std::vector<double>& values, const char* annotation) {
        for (int32_t s = 1; s <= N; s++) f.Print("%.17g ", values[s]);
        f.Print("%s\n", annotation);
    };
    f.Print("[unsatzon_model]\n");
    f.Print("%d (number of subasins)\n", N);
    for (int32_t s = 1; s <= N; s++) f.Print("%.0f\t", subbasinCodes[s]);
    f.Print("(code)\n");
    row(kelsqd, "(kelsqd in min)");
    row(kelsqi, "(kelsqi in min)");
    row(flussdichte, "(drainage density)");
    row(kelsqlat,
        "(inverse recession constant for baseflow [needed when using no groundwater model])");
    row(Q0, "(max. baseflow [needed when using no groundwater model])");
    row(SR_Anteil, "(surface runoff fraction of snowmelt)");
    f.Print("%d (number of tracers)\n", T);
    for (int32_t t = 0; t <= T; t++) {
        f.Print("%d (0=runoff, 1...9 = tracers)\n", t);
        for (int32_t s = 1; s <= N; s++) {
            const int32_t zones = static_cast<int32_t>(maxzeit[s]);
            f.Print("%d %d (zone %d and maxzeit)\n", s, zones, s);
            for (int32_t z = 1; z <= zones; z++) {
                for (const auto* array : {&zoneFZT_QD, &zoneFZT_QI}) {
                    const flowtimezone& r = (*array)[t][s][z];
                    f.Print("%.17g %.17g %.17g %.17g %.17g %s\n", r.n, r.sx,
                            r.zonenwert, r.rel, r.RelCellSum,
                            array == &zoneFZT_QD
                                ? "(zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)"
                                : "(zoneFZT_QI.n/.sx/.zonenwert/.rel/.RelCellSum)");
                }
            }
            f.Print("%.17g (QDd[%d][%d])\n", QDd[t][s], t, s);
            f.Print("%.17g (QIi[%d][%d])\n", QIi[t][s], t, s);
        }
    }
    WriteIrrigationState(f);
    f.Print("\n");
    f.CloseOrFail(diag);
}

// ---------------------------------------------------------------------------
// reading
// ---------------------------------------------------------------------------

bool unsatzonmodellklasse::StoredValueAccepted(double stored, double current) {
    return stored != 0 ? std::fabs((stored - current) / stored) <= kRelativeTolerance
                       : current == 0;
}

namespace {

// A parameter row of the section as the control file gives it: its key in
// "[unsatzon_model]" and the value the user wrote for a stored one.
struct StoredParameter {
    const char* key;
    const char* unit;   // " h", or "" where the value is kept as written
    double (*asWritten)(double stored);
};

double Unchanged(double value) { return value; }
double MinutesAsHours(double minutes) { return minutes / 60.0; }
// kelsqlat is kept as its inverse; 0 stands for a negative one (no base flow)
double Inverse(double value) { return value != 0 ? 1.0 / value : 0.0; }

std::string AsWritten(const StoredParameter& p, double value) {
    if (p.asWritten == Inverse && value == 0) return "below 0 (no base flow)";
    return ValueText(p.asWritten(value)) + p.unit;
}

}  // namespace

void unsatzonmodellklasse::ReadStorageSection() {
    char path[kPathBufferSize];
    std::snprintf(path, sizeof path, "%s", storageFileName);
    PrependDirectory(InitialStateDirectory, path);
    // 1. the file
    cStoredFile f(diag, path, kCodeStorageContent);
    if (!f.IsOpen()) {
        *diag << "FATAL: error opening storage content file " << f.OpenFailure() << "[end-entry]";
        throw kCodeStorageOpen;
    }
    // 2. the section
    if (!f.FindSection("unsatzon_model", kSection)) {
        *diag << "FATAL: error locking for the section [unsatzon_model] in " << path
              << "[end-entry]";
        throw kCodeStorageContent;
    }
    // Every value that does not fit names what decides it in the control
    // file, with both values as the user gives them.  A count, code or zone
    // number is read as 64 bits, so that a value beyond 32 bits is refused
    // instead of cut to one that matches.
    const std::string controlFile = "control file " + ControlFileName(controlFilePath);
    const std::string inSection = "in " + controlFile + ", [unsatzon_model]";
    const std::string inGrid = " in this set-up (grid zonegrid_soilmodel of " + controlFile + ")";
    auto codeOf = [&](int32_t s) {
        return std::to_string(static_cast<int64_t>(subbasinCodes[s]));
    };
    auto subbasin = [&](int32_t s) { return "subbasin " + codeOf(s); };
    auto compared = [](const std::string& current, const std::string& stored) {
        return current + ", but " + stored + " in the storage file";
    };
    // a number that only counts the records: another one means a damaged file
    auto readIndex = [&](int64_t expected, const char* label) {
        const int64_t stored = f.Integer(label);
        if (stored != expected)
            RefuseValue(diag, f.Source(), label, std::to_string(stored),
                        "but " + std::to_string(expected) +
                            " stands here in a file that this set-up writes");
    };
    // 3./4. subbasins and their codes
    const int32_t N = subbasinCount;
    const int64_t storedCount = f.Integer("number of subbasins");
    if (storedCount != N)
        f.RefuseOtherSetUp("", compared("the number of subbasins is " + std::to_string(N) + inGrid,
                                        std::to_string(storedCount)));
    f.SkipLine();
    for (int32_t s = 1; s <= N; s++) {
        const int64_t code = f.Integer("subbasin code");
        if (code != static_cast<int64_t>(subbasinCodes[s]))
            f.RefuseOtherSetUp("subbasin " + std::to_string(s) + " in the order of the codes",
                               compared("its code is " + codeOf(s) + inGrid,
                                        std::to_string(code)));
    }
    f.SkipLine();
    // 5. parameters, per subbasin as read from the control file
    struct parameterrow {
        const std::vector<double>* values;
        StoredParameter parameter;
    };
    const parameterrow rows[] = {
        {&kelsqd, {"kelsqd", " h", MinutesAsHours}},
        {&kelsqi, {"kelsqi", " h", MinutesAsHours}},
        {&flussdichte, {"channel network density", "", Unchanged}},
        {&kelsqlat, {"kelsqlat", "", Inverse}},
        {&Q0, {"QB-Red.Faktor", "", Unchanged}},
        {&SR_Anteil, {"SnowRunoff_fraction", "", Unchanged}}};
    for (const parameterrow& r : rows) {
        for (int32_t s = 1; s <= N; s++) {
            const double current = (*r.values)[s];
            const double stored = f.Number(r.parameter.key, StoredKind::Value);
            if (!StoredValueAccepted(stored, current))
                f.RefuseOtherSetUp(subbasin(s),
                                   compared(std::string(r.parameter.key) + " is " +
                                                AsWritten(r.parameter, current) + " " + inSection,
                                            AsWritten(r.parameter, stored)));
        }
        f.SkipLine();
    }
    // 6. tracers
    const int32_t T = static_cast<int32_t>(zoneFZT_QD.size()) - 1;
    const int64_t storedTracers = f.Integer("number of tracers");
    if (storedTracers != T)
        f.RefuseOtherSetUp("", compared("the number of tracers is " + std::to_string(T) +
                                            " in this set-up ([substance_transport] of " +
                                            controlFile + ")",
                                        std::to_string(storedTracers)));
    f.SkipLine();
    // 7. zones and storages; the storages of row 0 hold water, those of the
    // tracer rows concentrations
    constexpr int32_t kZoneFields = 5;
    for (int32_t t = 0; t <= T; t++) {
        readIndex(t, "the tracer index (0=runoff)");
        f.SkipLine();
        const StoredKind storage = t == 0 ? StoredKind::Water : StoredKind::Concentration;
        for (int32_t s = 1; s <= N; s++) {
            readIndex(s, "the subbasin index");
            // the flow-time zones: one per time step of the longest travel time
            const int32_t zones = static_cast<int32_t>(maxzeit[s]);
            const int64_t storedZones = f.Integer("maxzeit of actual subbasin");
            if (storedZones != zones)
                f.RefuseOtherSetUp(
                    subbasin(s),
                    compared("its longest flow time spans " + std::to_string(zones) +
                                 " time steps of " + ValueText(timeStepMinutes) +
                                 " min in this set-up (grid flow_times and the time step " +
                                 inSection + ")",
                             std::to_string(storedZones)));
            f.SkipLine();
            for (int32_t z = 1; z <= zones; z++) {
                for (auto* array : {&zoneFZT_QD, &zoneFZT_QI}) {
                    const bool direct = array == &zoneFZT_QD;
                    flowtimezone& r = (*array)[t][s][z];
                    double fields[kZoneFields];
                    const int32_t read =
                        f.Numbers(direct ? "a value of zoneFZT_QD" : "a value of zoneFZT_QI",
                                  StoredKind::Value, fields, kZoneFields);
                    if (read != kZoneFields)
                        RefuseValue(diag, f.Source(),
                                    direct ? "the number of values of a zoneFZT_QD line"
                                           : "the number of values of a zoneFZT_QI line",
                                    std::to_string(read),
                                    "but " + std::to_string(kZoneFields) +
                                        " stand here in a file that this set-up writes");
                    r.n = fields[0];
                    r.sx = fields[1];
                    r.zonenwert = fields[2];
                    r.rel = fields[3];
                    r.RelCellSum = fields[4];
                    f.SkipLine();
                }
            }
            for (double** array : {QDd, QIi}) {
                array[t][s] = f.Number(
                    array == QDd ? "the linear storage QDd" : "the linear storage QIi", storage);
                f.SkipLine();
            }
        }
    }
    ReadIrrigationState(f);
}

// ---------------------------------------------------------------------------
// the grids irrigation reads at the start of a step
// ---------------------------------------------------------------------------
//
// The irrigation rules of a step read the root-zone water content, the ratio
// of real to potential transpiration and the irrigation in progress that the
// soil model's last step left, and groundwater irrigation takes the
// concentration of each tracer the last step left in the soil's top layer;
// the set-up cannot make them anew (the root depth and the transpiration of
// that step are gone, and it gives the tracers the concentration of the
// groundwater-table layer).  With an irrigation table the section ends with
// them, over the model cells row by row:
//   8 (model cells of SB_1_grid, row by row)
//   0.31 0.29 ...
//   8 (model cells of ETR2ETP, row by row)
//   ...
//   8 (model cells of irrigation_amounts, row by row)
//   ...
//   8 (model cells of concstor_tracer_1_unsatzon_model, row by row)
//   ...

namespace {

constexpr const char* kIrrigationGrids[] = {"SB_1_grid", "ETR2ETP", "irrigation_amounts"};
constexpr int64_t kIrrigationValuesPerLine = 10;

}  // namespace

std::vector<std::string> unsatzonmodellklasse::IrrigationStateGrids() const {
    std::vector<std::string> names(std::begin(kIrrigationGrids), std::end(kIrrigationGrids));
    for (size_t t = 1; t < soilTracers.size(); t++)
        names.push_back("concstor_tracer_" + std::to_string(t) + "_" + name);
    return names;
}

template <class F>
void unsatzonmodellklasse::ForEachIrrigationCell(F f) const {
    for (int32_t r = firstRow; r <= lastRow; r++)
        for (int32_t c = FirstColumn(r); c <= LastColumn(r); c++)
            if (ActiveCell(r, c)) f(r, c);
}

void unsatzonmodellklasse::WriteIrrigationState(cOutputFile& f) {
    if (!irrigationTable) return;
    int64_t cells = 0;
    ForEachIrrigationCell([&](int32_t, int32_t) { cells++; });
    for (const std::string& grid : IrrigationStateGrids()) {
        double** values = memoryGrids[FindGrid(grid.c_str())].data;
        f.Print("%lld (model cells of %s, row by row)\n", static_cast<long long>(cells),
                grid.c_str());
        int64_t written = 0;
        ForEachIrrigationCell([&](int32_t r, int32_t c) {
            written++;
            f.Print("%.17g%s", values[r][c],
                    written % kIrrigationValuesPerLine == 0 || written == cells ? "\n" : " ");
        });
        if (cells == 0) f.Print("\n");
    }
}

void unsatzonmodellklasse::ReadIrrigationState(cStoredFile& f) {
    if (!irrigationTable) return;
    // 1. A file of an earlier version, or of a run without irrigation: the
    //    start values of the set-up.
    if (!f.MoreValues()) {
        *diag << "WARNING: in " << name << ": the grids irrigation reads ("
              << kIrrigationGrids[0] << " ...) are not in storage content file " << f.Path()
              << ": they start from their start values[end-entry]";
        return;
    }
    // 2. Each grid over the model cells; the suction of the root zone
    //    follows from its water content as at the end of a step.
    int64_t cells = 0;
    ForEachIrrigationCell([&](int32_t, int32_t) { cells++; });
    for (const std::string& grid : IrrigationStateGrids()) {
        const std::string what = "the model cells of " + grid;
        const int64_t stored = f.Integer(what, IntegerRange::AtLeast(0));
        if (stored != cells)
            f.RefuseOtherSetUp("", what + " are " + std::to_string(cells) + " in this set-up, but " +
                                       std::to_string(stored) + " in the storage file");
        f.SkipLine();
        double** values = memoryGrids[FindGrid(grid.c_str())].data;
        ForEachIrrigationCell([&](int32_t r, int32_t c) {
            values[r][c] = f.Number("a value of " + grid, StoredKind::Value);
        });
        f.SkipLine();
    }
    ForEachIrrigationCell([&](int32_t r, int32_t c) {
        meanThetaRootGrid[r][c] = SoilOf(r, c).SuctionFromTheta(1, sb1Grid[r][c]);
    });
}
