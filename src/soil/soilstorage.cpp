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
#include "frame/storedvalue.h"
#include "frame/valuecheck.h"
#include "soil/unsatzon.h"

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
    if (!f.Open(path, append ? "a" : "w")) WriteError(path, kSiteOpen);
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
}
