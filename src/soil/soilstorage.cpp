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
#include "frame/storedvalue.h"
#include "frame/valuecheck.h"
#include "soil/unsatzon.h"

namespace {

constexpr int32_t kCodeStorageContent = kCodeStoredValue;
constexpr const char* kSection = "[unsatzon_model]";
constexpr double kRelativeTolerance = 1e-5;
constexpr int kSectionLineLength = 1200;
// Site numbers of the write errors.
constexpr int32_t kSiteOpen = 1;
constexpr int32_t kSiteWrite = 2;

void SkipLine(FILE* file) {
    int c = std::fgetc(file);
    while (c != EOF && c != '\n') c = std::fgetc(file);
}

}  // namespace

// ---------------------------------------------------------------------------
// writing
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::WriteStorageSection(bool append) {
    char path[kPathBufferSize];
    std::snprintf(path, sizeof path, "%s", storageFileName);
    PrependDirectory(DefaultOutputDirectory, path);
    FILE* f = std::fopen(path, append ? "a" : "w");
    if (!f) WriteError(path, kSiteOpen);
    const int32_t N = subbasinCount;
    const int32_t T = static_cast<int32_t>(zoneFZT_QD.size()) - 1;
    bool ok = true;
    auto put = [&](int written) { ok = ok && written >= 0; };
    auto row = [&](const std::vector<double>& values, const char* annotation) {
        for (int32_t s = 1; s <= N; s++) put(std::fprintf(f, "%.17g ", values[s]));
        put(std::fprintf(f, "%s\n", annotation));
    };
    put(std::fprintf(f, "[unsatzon_model]\n"));
    put(std::fprintf(f, "%d (number of subasins)\n", N));
    for (int32_t s = 1; s <= N; s++) put(std::fprintf(f, "%.0f\t", subbasinCodes[s]));
    put(std::fprintf(f, "(code)\n"));
    row(kelsqd, "(kelsqd in min)");
    row(kelsqi, "(kelsqi in min)");
    row(flussdichte, "(drainage density)");
    row(kelsqlat,
        "(inverse recession constant for baseflow [needed when using no groundwater model])");
    row(Q0, "(max. baseflow [needed when using no groundwater model])");
    row(SR_Anteil, "(surface runoff fraction of snowmelt)");
    put(std::fprintf(f, "%d (number of tracers)\n", T));
    for (int32_t t = 0; t <= T; t++) {
        put(std::fprintf(f, "%d (0=runoff, 1...9 = tracers)\n", t));
        for (int32_t s = 1; s <= N; s++) {
            const int32_t zones = static_cast<int32_t>(maxzeit[s]);
            put(std::fprintf(f, "%d %d (zone %d and maxzeit)\n", s, zones, s));
            for (int32_t z = 1; z <= zones; z++) {
                for (const auto* array : {&zoneFZT_QD, &zoneFZT_QI}) {
                    const flowtimezone& r = (*array)[t][s][z];
                    put(std::fprintf(f, "%.17g %.17g %.17g %.17g %.17g %s\n", r.n, r.sx,
                                     r.zonenwert, r.rel, r.RelCellSum,
                                     array == &zoneFZT_QD
                                         ? "(zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)"
                                         : "(zoneFZT_QI.n/.sx/.zonenwert/.rel/.RelCellSum)"));
                }
            }
            put(std::fprintf(f, "%.17g (QDd[%d][%d])\n", QDd[t][s], t, s));
            put(std::fprintf(f, "%.17g (QIi[%d][%d])\n", QIi[t][s], t, s));
        }
    }
    put(std::fprintf(f, "\n"));
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed) WriteError(path, kSiteWrite);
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

void unsatzonmodellklasse::ReadStorageValue(FILE* file, const double& current,
                                            const char* label) {
    double stored = 0;
    if (std::fscanf(file, "%lf", &stored) != 1) StorageValueError(label, current, std::nan(""));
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
    std::string failure;
    FILE* f = OpenInputFile(path, "rt", failure);
    if (!f) {
        *diag << "FATAL: error opening storage content file " << failure << "[end-entry]";
        throw kCodeStorageOpen;
    }
    struct closer {
        FILE* f;
        ~closer() { std::fclose(f); }
    } guard{f};
    // 2. the section
    char line[kSectionLineLength + 1];
    bool found = false;
    while (std::fgets(line, sizeof line, f))
        if (std::strstr(line, "unsatzon_model")) {
            found = true;
            break;
        }
    if (!found) {
        *diag << "FATAL: error locking for the section [unsatzon_model] in " << path
              << "[end-entry]";
        throw kCodeStorageContent;
    }
    // A count, code or zone number of the section: read as 64 bits, so that
    // a value beyond 32 bits is refused instead of cut to one that matches;
    // then it must equal the run's own value.
    auto readCount = [&](int32_t current, const char* label) {
        int64_t stored = 0;
        bool overflow = false;
        if (!ScanFileInteger(f, 10, stored, overflow)) StorageValueError(label, current, 0);
        const ValueSource source{std::string("storage content file ") + path + ", line " +
                                     std::to_string(LineOfPosition(f)) + ", section " + kSection,
                                 kCodeStorageContent};
        CheckInteger(diag, source, label, stored, IntegerRange::Int32(), overflow);
        if (stored != current) StorageValueError(label, current, static_cast<double>(stored));
    };
    // 3./4. subbasins and their codes
    const int32_t N = subbasinCount;
    readCount(N, "number of subbasins");
    SkipLine(f);
    for (int32_t s = 1; s <= N; s++)
        readCount(static_cast<int32_t>(subbasinCodes[s]), "subbasin code");
    SkipLine(f);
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
        SkipLine(f);
    }
    // 6. tracers
    const int32_t T = static_cast<int32_t>(zoneFZT_QD.size()) - 1;
    readCount(T, "number of tracers");
    SkipLine(f);
    // 7. zones and storages
    for (int32_t t = 0; t <= T; t++) {
        readCount(t, "actual tracers(0=runoff)");
        SkipLine(f);
        for (int32_t s = 1; s <= N; s++) {
            readCount(s, "actual zone");
            const int32_t zones = static_cast<int32_t>(maxzeit[s]);
            readCount(zones, "maxzeit of actual subbasin");
            SkipLine(f);
            for (int32_t z = 1; z <= zones; z++) {
                for (auto* array : {&zoneFZT_QD, &zoneFZT_QI}) {
                    flowtimezone& r = (*array)[t][s][z];
                    const int fields = std::fscanf(f, "%lf %lf %lf %lf %lf", &r.n, &r.sx,
                                                   &r.zonenwert, &r.rel, &r.RelCellSum);
                    if (fields == 5)
                        for (double value : {r.n, r.sx, r.zonenwert, r.rel, r.RelCellSum})
                            CheckStoredValue(diag, f, path, kSection,
                                             array == &zoneFZT_QD ? "a value of zoneFZT_QD"
                                                                  : "a value of zoneFZT_QI",
                                             value, StoredKind::Value);
                    SkipLine(f);
                    if (fields != 5)
                        StorageValueError(array == &zoneFZT_QD
                                              ? "number of fields for zonal statistics QD"
                                              : "number of fields for zonal statistics QI",
                                          5, fields);
                }
            }
            for (double** array : {QDd, QIi}) {
                if (std::fscanf(f, "%lf", &array[t][s]) != 1)
                    StorageValueError(array == QDd ? "QDd" : "QIi", 0, std::nan(""));
                CheckStoredValue(diag, f, path, kSection,
                                 array == QDd ? "the linear storage QDd" : "the linear storage QIi",
                                 array[t][s], StoredKind::Storage);
                SkipLine(f);
            }
        }
    }
}
