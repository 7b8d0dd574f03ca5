// Storage content file section of surface routing.
//
// The values are written with 17 significant digits ("%.17lg"): a run split
// through the file then continues exactly where the unsplit run stands; the
// lines keep their layout, so older files with fewer digits read the same.
#include "routing/surfstate.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "frame/diagstrm.h"
#include "frame/inputfile.h"
#include "frame/storedvalue.h"

namespace {

constexpr const char* kSection = "SurfaceRoutingModel";
constexpr const char* kSectionHeader = "[SurfaceRoutingModel]";
constexpr int32_t kLineLength = 1200;
constexpr const char* kColdStart =
    ". This means that the actual model run will not initialize the flow travel time zones for "
    "direct runoff and interflow, as it was before version 9.08.06.";

void SkipLine(FILE* f) {
    int ch;
    while ((ch = std::fgetc(f)) != EOF && ch != '\n') {
    }
}

[[noreturn]] void StorageValueError(cDiagStream* diag, const char* label, double control,
                                    double stored) {
    *diag << "FATAL: error in storage file content reading " << label
          << ":\nvalue in actual control is:   " << control
          << "\nbut value in storage file is: " << stored << "\nFlumo throws..." << "[end-entry]";
    throw kSurfCodeStateMismatch;
}

// Reads one integer and skips the rest of its line; a missing value counts
// as a mismatch against the control value.  The count is read as 64 bits,
// so that a stored count beyond 32 bits is a mismatch, never cut to match.
int32_t ReadCount(FILE* f, cDiagStream* diag, const char* label, int32_t control) {
    int64_t value = 0;
    if (std::fscanf(f, "%" SCNd64, &value) != 1) StorageValueError(diag, label, control, -1);
    SkipLine(f);
    if (value != control) StorageValueError(diag, label, control, static_cast<double>(value));
    return control;
}

void ReadZone(FILE* f, const char* path, cDiagStream* diag, const char* label, flowtimezone& z) {
    const int n = std::fscanf(f, "%lf %lf %lf %lf %lf", &z.n, &z.sx, &z.zonenwert, &z.rel,
                              &z.RelCellSum);
    if (n != 5) StorageValueError(diag, label, 5, n < 0 ? 0 : n);
    for (double value : {z.n, z.sx, z.zonenwert, z.rel, z.RelCellSum})
        CheckStoredValue(diag, f, path, kSectionHeader, "a value of a flow time zone", value,
                         StoredKind::Value);
    SkipLine(f);
}

// Reads a linear storage content (0 when missing).
void ReadLinearStorage(FILE* f, const char* path, cDiagStream* diag, const char* what,
                      double& content) {
    if (std::fscanf(f, "%lf", &content) != 1) content = 0;
    CheckStoredValue(diag, f, path, kSectionHeader, what, content, StoredKind::Storage);
    SkipLine(f);
}

}  // namespace

bool WriteSurfaceState(const std::string& path, bool append, const SurfaceZones& zones,
                       double** QDd, double** QIi) {
    FILE* f = std::fopen(path.c_str(), append ? "a" : "w");
    if (!f) return false;
    std::fprintf(f, "[%s]\n%d (number of subasins)\n%d (number of tracers)\n", kSection,
                 zones.subbasins, zones.tracers);
    for (int32_t t = 0; t <= zones.tracers; t++) {
        std::fprintf(f, "%d (0=runoff, 1...9 = tracers)\n", t);
        for (int32_t s = 1; s <= zones.subbasins; s++) {
            const int32_t count = static_cast<int32_t>(zones.maxzeit[s]);
            std::fprintf(f, "%d %d (zone %d and maxzeit)\n", s, count, s);
            for (int32_t z = 1; z <= count; z++) {
                const flowtimezone& d = zones.QD[t][s][z];
                const flowtimezone& i = zones.QI[t][s][z];
                std::fprintf(f,
                             "%.17lg %.17lg %.17lg %.17lg %.17lg "
                             "(zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)\n",
                             d.n, d.sx, d.zonenwert, d.rel, d.RelCellSum);
                std::fprintf(f,
                             "%.17lg %.17lg %.17lg %.17lg %.17lg "
                             "(zoneFZT_QI.n/.sx/.zonenwert/.rel/.RelCellSum)\n",
                             i.n, i.sx, i.zonenwert, i.rel, i.RelCellSum);
            }
            std::fprintf(f, "%.17g (QDd[%d][%d])\n", QDd[t][s], t, s);
            std::fprintf(f, "%.17g (QIi[%d][%d])\n", QIi[t][s], t, s);
        }
    }
    std::fprintf(f, "\n");
    return std::fclose(f) == 0;
}

void ReadSurfaceState(const std::string& path, SurfaceZones& zones, double** QDd, double** QIi,
                      cDiagStream* diag) {
    // 1. the file
    std::string failure;
    FILE* f = OpenInputFile(path.c_str(), "rt", failure);
    if (!f) {
        *diag << "WARNING: error opening storage content file " << failure << kColdStart
              << "[end-entry]";
        return;
    }
    // 2. the section
    char line[kLineLength + 1];
    bool found = false;
    while (std::fgets(line, sizeof line, f))
        if (std::strstr(line, kSection)) {
            found = true;
            break;
        }
    if (!found) {
        std::fclose(f);
        *diag << "WARNING: error locking for the section [" << kSection << "] in " << path
              << kColdStart << "[end-entry]";
        return;
    }
    // 3. counts, zones and storages
    try {
        ReadCount(f, diag, "\"number of subbasins\"", zones.subbasins);
        ReadCount(f, diag, "\"number of tracers\"", zones.tracers);
        for (int32_t t = 0; t <= zones.tracers; t++) {
            ReadCount(f, diag, "\"actual tracers(0=runoff)\"", t);
            for (int32_t s = 1; s <= zones.subbasins; s++) {
                const int32_t count = static_cast<int32_t>(zones.maxzeit[s]);
                int64_t storedS = -1, storedCount = -1;
                const int n = std::fscanf(f, "%" SCNd64 "%" SCNd64, &storedS, &storedCount);
                SkipLine(f);
                if (n < 1 || storedS != s)
                    StorageValueError(diag, "\"actual zone\"", s, static_cast<double>(storedS));
                if (n < 2 || storedCount != count)
                    StorageValueError(diag, "\"maxzeit of actual subbasin\"", count,
                                      static_cast<double>(storedCount));
                for (int32_t z = 1; z <= count; z++) {
                    ReadZone(f, path.c_str(), diag,
                             "\"number of fields for zonal statistics QD\"", zones.QD[t][s][z]);
                    ReadZone(f, path.c_str(), diag,
                             "\"number of fields for zonal statistics QI\"", zones.QI[t][s][z]);
                }
                ReadLinearStorage(f, path.c_str(), diag, "the linear storage QDd", QDd[t][s]);
                ReadLinearStorage(f, path.c_str(), diag, "the linear storage QIi", QIi[t][s]);
            }
        }
    } catch (int) {
        std::fclose(f);
        throw;
    }
    // 4.
    std::fclose(f);
}
