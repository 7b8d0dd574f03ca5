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

void unsatzonmodellklasse::StorageValueError(const char* label, double current, double stored) {
    *diag << "FATAL: error in storage file content reading " << label
          << ":\nvalue in actual control is:   " << current
          << "\nbut value in storage file is: " << stored << "\nFlumo throws..." << "[end-entry]";
    throw kCodeStorageContent;
}

void unsatzonmodellklasse::ReadStorageValue(cStoredFile& file, const double& current,
                                            const char* label) {
    const double stored = file.Number(label, StoredKind::Value);
    const bool accepted = stored != 0
                              ? std::fabs((stored - current) / stored) <= kRelativeTolerance
                              : current == 0;
    if (!accepted) StorageValueError(label, current, stored);
}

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
    // A count, code or zone number of the section must equal the run's own
    // value; it is read as 64 bits, so that a value beyond 32 bits is refused
    // instead of cut to one that matches.
    auto readCount = [&](int32_t current, const char* label) {
        const int64_t stored = f.Integer(label);
        if (stored != current) StorageValueError(label, current, static_cast<double>(stored));
    };
    // 3./4. subbasins and their codes
    const int32_t N = subbasinCount;
    readCount(N, "number of subbasins");
    f.SkipLine();
    for (int32_t s = 1; s <= N; s++)
        readCount(static_cast<int32_t>(subbasinCodes[s]), "subbasin code");
    f.SkipLine();
    // 5. parameters
    struct parameterrow {
        const std::vector<double>* values;
        const char* label;
    };
    const parameterrow rows[] = {{&kelsqd, "m"},       {&kelsqi, "kelsqi"},
                                 {&flussdichte, "flussdichte"}, {&kelsqlat, "kelsqlat"},
                                 {&Q0, "Q0"},          {&SR_Anteil, "SR_Anteil"}};
    for (const parameterrow& r : rows) {
        for (int32_t s = 1; s <= N; s++) ReadStorageValue(f, (*r.values)[s], r.label);
        f.SkipLine();
    }
    // 6. tracers
    const int32_t T = static_cast<int32_t>(zoneFZT_QD.size()) - 1;
    readCount(T, "number of tracers");
    f.SkipLine();
    // 7. zones and storages; the storages of row 0 hold water, those of the
    // tracer rows concentrations
    constexpr int32_t kZoneFields = 5;
    for (int32_t t = 0; t <= T; t++) {
        readCount(t, "actual tracers(0=runoff)");
        f.SkipLine();
        const StoredKind storage = t == 0 ? StoredKind::Water : StoredKind::Concentration;
        for (int32_t s = 1; s <= N; s++) {
            readCount(s, "actual zone");
            const int32_t zones = static_cast<int32_t>(maxzeit[s]);
            readCount(zones, "maxzeit of actual subbasin");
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
                        StorageValueError(direct ? "number of fields for zonal statistics QD"
                                                 : "number of fields for zonal statistics QI",
                                          kZoneFields, read);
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
