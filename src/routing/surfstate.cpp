// Storage content file section of surface routing.
//
// The values are written with 17 significant digits ("%.17lg"): a run split
// through the file then continues exactly where the unsplit run stands; the
// lines keep their layout, so older files with fewer digits read the same.
#include "routing/surfstate.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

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

// The velocities towards the eight neighbours (layers 1..8 of a cell's
// velocity record); the main direction and the water surface are formed
// anew at every sub step.
constexpr int32_t kFirstVelocity = 1, kLastVelocity = 8;
constexpr int32_t kVelocities = kLastVelocity - kFirstVelocity + 1;

bool HasVelocity(const SurfaceField& field, size_t k) {
    for (int32_t d = kFirstVelocity; d <= kLastVelocity; d++)
        if (field.velocity[k][d] != 0) return true;
    return false;
}

// The grid's size, the number of cells that move water, and per such cell
// its row, column and velocities, every digit kept.
void WriteVelocities(cOutputFile& f, const SurfaceField& field) {
    int32_t moving = 0;
    for (int32_t r = 1; r <= field.rows; r++)
        for (int32_t c = 1; c <= field.cols; c++)
            moving += field.Counts(r, c) && HasVelocity(field, field.At(r, c));
    f.Print("%d %d (rows and columns of the surface velocities)\n", field.rows, field.cols);
    f.Print("%d (number of cells with a surface velocity)\n", moving);
    for (int32_t r = 1; r <= field.rows; r++)
        for (int32_t c = 1; c <= field.cols; c++) {
            const size_t k = field.At(r, c);
            if (!field.Counts(r, c) || !HasVelocity(field, k)) continue;
            f.Print("%d %d", r, c);
            for (int32_t d = kFirstVelocity; d <= kLastVelocity; d++)
                f.Print(" %.17g", field.velocity[k][d]);
            f.Print(" (row, column and velocities N..NW in m/s)\n");
        }
}

void ReadVelocities(cStoredFile& f, cDiagStream* diag, SurfaceField& field) {
    // 1. a file of an earlier version ends the section after the storages
    if (!f.MoreValues()) {
        *diag << "WARNING: in surface routing: the storage content file " << f.Path()
              << " holds no surface velocities (a file of an earlier version): the first sub "
                 "step starts from velocities of 0"
              << "[end-entry]";
        return;
    }
    // 2. the grid of the same set-up
    ReadCount(f, diag, "\"number of rows\"", field.rows);
    ReadCount(f, diag, "\"number of columns\"", field.cols);
    f.SkipLine();
    const int64_t moving = f.Integer("the number of cells with a surface velocity",
                                     IntegerRange::Between(0, static_cast<int64_t>(field.rows) *
                                                                  field.cols));
    f.SkipLine();
    // 3. each cell that moved water; every other cell stays at 0
    for (int64_t n = 0; n < moving; n++) {
        const int64_t r = f.Integer("the row of a cell", IntegerRange::Between(1, field.rows));
        const int64_t c = f.Integer("the column of a cell", IntegerRange::Between(1, field.cols));
        if (!field.Counts(static_cast<int32_t>(r), static_cast<int32_t>(c)))
            f.RefuseOtherSetUp("cell (" + std::to_string(r) + ", " + std::to_string(c) + ")",
                               "the cell lies outside the model area of this run");
        double values[kVelocities];
        const int32_t read =
            f.Numbers("a surface velocity", StoredKind::Value, values, kVelocities);
        if (read != kVelocities)
            StorageValueError(diag, "\"number of surface velocities of a cell\"", kVelocities, read);
        std::array<double, 10>& v =
            field.velocity[field.At(static_cast<int32_t>(r), static_cast<int32_t>(c))];
        for (int32_t d = kFirstVelocity; d <= kLastVelocity; d++) v[d] = values[d - kFirstVelocity];
        f.SkipLine();
    }
}

}  // namespace

void WriteSurfaceState(cOutputFile& f, const SurfaceZones& zones, double** QDd, double** QIi,
                       const SurfaceField* field) {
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
    if (field) WriteVelocities(f, *field);
    f.Print("\n");
}

void ReadSurfaceState(const std::string& path, SurfaceZones& zones, double** QDd, double** QIi,
                      cDiagStream* diag, SurfaceField* field) {
    // 1. the file, which a continued run needs
    cStoredFile f(diag, path, kSurfCodeStateMismatch);
    f.RequireOpen("surface routing");
    // 2. the section; a file of an earlier version may lack it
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
    // 4. the velocities of the last sub step
    if (field) ReadVelocities(f, diag, *field);
}
