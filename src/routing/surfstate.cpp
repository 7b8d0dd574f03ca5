// Storage content file section of surface routing.
//
// The values are written with 17 significant digits ("%.17lg"): a run split
// through the file then continues exactly where the unsplit run stands; the
// lines keep their layout, so older files with fewer digits read the same.
#include "routing/surfstate.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "frame/diagstrm.h"
#include "frame/outfile.h"
#include "frame/inputfile.h"
#include "frame/storedvalue.h"

namespace {

constexpr const char* kSection = "SurfaceRoutingModel";
constexpr const char* kSectionHeader = "[SurfaceRoutingModel]";
constexpr const char* kColdStart =
    ". This means that the actual model run will not initialize the flow travel time zones for "
    "direct runoff and interflow, as it was before version 9.08.06.";

[[noreturn]] void StorageValueError(cDiagStream* diag, const char* label, double control,
                                    double stored) {
    *diag << "FATAL: error in storage file content reading " << label
          << ":\nvalue in actual control is:   " << control
          << "\nbut value in storage file is: " << stored << "\nFlumo throws..." << "[end-entry]";
    throw kSurfCodeStateMismatch;
}

// Reads one count that must equal the control value.  It is read as 64 bits,
// so that a stored count beyond 32 bits is a mismatch, never cut to match.
void ReadCount(cStoredFile& f, cDiagStream* diag, const char* label, int32_t control) {
    const int64_t value = f.Integer(label, IntegerRange::Between(INT64_MIN, INT64_MAX));
    if (value != control) StorageValueError(diag, label, control, static_cast<double>(value));
}

void ReadZone(cStoredFile& f, cDiagStream* diag, const char* label, flowtimezone& z) {
    constexpr int32_t kFields = 5;
    double fields[kFields];
    const int32_t n = f.Numbers("a value of a flow time zone", StoredKind::Value, fields, kFields);
    if (n != kFields) StorageValueError(diag, label, kFields, n);
    z.n = fields[0];
    z.sx = fields[1];
    z.zonenwert = fields[2];
    z.rel = fields[3];
    z.RelCellSum = fields[4];
    f.SkipLine();
}

}  // namespace

void WriteSurfaceState(cOutputFile& f, const SurfaceZones& zones, double** QDd, double** QIi) {
    f.Print("[%s]\n%d (number of subasins)\n%d (number of tracers)\n", kSection,
            zones.subbasins, zones.tracers);
    for (int32_t t = 0; t <= zones.tracers; t++) {
        f.Print("%d (0=runoff, 1...9 = tracers)\n", t);
        for (int32_t s = 1; s <= zones.subbasins; s++) {
            const int32_t count = static_cast<int32_t>(zones.maxzeit[s]);
            f.Print("%d %d (zone %d and maxzeit)\n", s, count, s);
            for (int32_t z = 1; z <= count; z++) {
                const flowtimezone& d = zones.QD[t][s][z];
                const flowtimezone& i = zones.QI[t][s][z];
                f.Print(
                        "%.17lg %.17lg %.17lg %.17lg %.17lg "
                        "(zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)\n",
                        d.n, d.sx, d.zonenwert, d.rel, d.RelCellSum);
                f.Print(
                        "%.17lg %.17lg %.17lg %.17lg %.17lg "
                        "(zoneFZT_QI.n/.sx/.zonenwert/.rel/.RelCellSum)\n",
                        i.n, i.sx, i.zonenwert, i.rel, i.RelCellSum);
            }
            f.Print("%.17g (QDd[%d][%d])\n", QDd[t][s], t, s);
            f.Print("%.17g (QIi[%d][%d])\n", QIi[t][s], t, s);
        }
    }
    f.Print("\n");
}

void ReadSurfaceState(const std::string& path, SurfaceZones& zones, double** QDd, double** QIi,
                      cDiagStream* diag) {
    // 1. the file
    cStoredFile f(diag, path, kSurfCodeStateMismatch);
    if (!f.IsOpen()) {
        *diag << "WARNING: error opening storage content file " << f.OpenFailure() << kColdStart
              << "[end-entry]";
        return;
    }
    // 2. the section
    if (!f.FindSection(kSection, kSectionHeader)) {
        *diag << "WARNING: error locking for the section [" << kSection << "] in " << path
              << kColdStart << "[end-entry]";
        return;
    }
    // 3. counts, zones and storages; the storages of row 0 hold water, those
    // of the tracer rows concentrations
    ReadCount(f, diag, "\"number of subbasins\"", zones.subbasins);
    f.SkipLine();
    ReadCount(f, diag, "\"number of tracers\"", zones.tracers);
    f.SkipLine();
    for (int32_t t = 0; t <= zones.tracers; t++) {
        ReadCount(f, diag, "\"actual tracers(0=runoff)\"", t);
        f.SkipLine();
        const StoredKind storage = t == 0 ? StoredKind::Water : StoredKind::Concentration;
        for (int32_t s = 1; s <= zones.subbasins; s++) {
            const int32_t count = static_cast<int32_t>(zones.maxzeit[s]);
            ReadCount(f, diag, "\"actual zone\"", s);
            ReadCount(f, diag, "\"maxzeit of actual subbasin\"", count);
            f.SkipLine();
            for (int32_t z = 1; z <= count; z++) {
                ReadZone(f, diag, "\"number of fields for zonal statistics QD\"",
                         zones.QD[t][s][z]);
                ReadZone(f, diag, "\"number of fields for zonal statistics QI\"",
                         zones.QI[t][s][z]);
            }
            QDd[t][s] = f.Number("the linear storage QDd", storage);
            f.SkipLine();
            QIi[t][s] = f.Number("the linear storage QIi", storage);
            f.SkipLine();
        }
    }
}
