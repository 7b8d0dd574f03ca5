// irrigationdebt: the section "[irrigation]" of the storage content file.
// What the fields still owe the rivers at the end of a run is handed to the
// run that continues from the file, which goes on paying it back as one run
// would; without it the water owed would be made from nothing at the restart.
// The water the rivers and reservoirs offered to the next step goes with it:
// without it the fields of a continued run would get no surface water in its
// first step.
//
//   [irrigation]
//   3 2 0 (subbasins, irrigation rules and tracers; ...)
//   0 1.25 0        (subbasin 1: without a rule, rule 1, rule 2)
//   0 0 0.5
//   0 0 0
//   4.9 0 3.2       (rivers, row 0: the water of subbasins 1..3)
//   0 0 0           (reservoirs, row 0)
//   ...             (rivers and reservoirs of the tracer rows 1..tracers)
#include <string>

#include "frame/diagstrm.h"
#include "frame/outfile.h"
#include "frame/stateset.h"
#include "frame/storedvalue.h"
#include "frame/valuecheck.h"
#include "surface/irrigdebt.h"

namespace {

const char kSection[] = "[irrigation]";
const char kPart[] = "irrigation";
const char kEnd[] = "[end-entry]";
const char kNothingOwed[] = ": the fields owe the rivers nothing at the start";

}  // namespace

bool irrigationdebt::WriteStorageSection(const std::string& path, bool append,
                                         const offer& supply, cDiagStream* diag) const {
    cOutputFile file;
    if (!StateFileSet::Current().OpenStorageSection(file, path, append)) {
        *diag << "WARNING: in " << kPart << ": cannot open storage content file " << path.c_str()
              << " for writing, section " << kSection << " not written" << kEnd;
        return false;
    }
    // every digit a double needs, so that the debt reads back exactly
    file.Print("%s\n%d %d %d (subbasins, irrigation rules and tracers; per subbasin the mm "
               "its fields owe the rivers without a rule and by rules 1..%d; per row 0..%d the "
               "rivers' and the reservoirs' offer of subbasins 1..%d)\n",
               kSection, zoneCount, ruleCount, supply.tracers, ruleCount, supply.tracers,
               zoneCount);
    for (int32_t z = 1; z <= zoneCount; z++)
        for (int32_t r = 0; r <= ruleCount; r++)
            file.Print("%.17g%s", owed[Slot(z, r)], r < ruleCount ? " " : "\n");
    for (int32_t k = 0; k <= supply.tracers; k++)
        for (double** source : {supply.river, supply.reservoir})
            for (int32_t z = 1; z <= zoneCount; z++)
                file.Print("%.17g%s", source ? source[k][z] : 0.0, z < zoneCount ? " " : "\n");
    file.CloseOrFail(diag);
    return true;
}

void irrigationdebt::ReadStorageSection(const std::string& path, const offer& supply,
                                        cDiagStream* diag, bool continued) {
    cStoredFile file(diag, path, kCodeStoredValue);
    if (continued) file.RequireOpen(kPart);
    if (!file.FindPartSection(kSection, kSection, kPart, kNothingOwed)) return;
    // 1. The set-up the debt belongs to.
    const struct {
        const char* what;
        int32_t own;
    } counts[] = {{"the number of subbasins", zoneCount},
                  {"the number of irrigation rules", ruleCount},
                  {"the number of tracers", supply.tracers}};
    for (const auto& count : counts) {
        const int64_t stored = file.Integer(count.what, IntegerRange::AtLeast(0));
        if (stored != count.own)
            file.RefuseOtherSetUp("", std::string(count.what) + " is " +
                                          std::to_string(count.own) + " in this run, but " +
                                          std::to_string(stored) + " in the storage file");
    }
    file.SkipLine();
    // 2. Every subbasin's debt, row by row.
    for (int32_t z = 1; z <= zoneCount; z++) {
        for (int32_t r = 0; r <= ruleCount; r++) {
            const std::string what = "the debt of subbasin " + std::to_string(z) +
                                     (r > 0 ? " by rule " + std::to_string(r) : " without a rule");
            owed[Slot(z, r)] = file.Number(what, StoredKind::Water);
        }
        file.SkipLine();
    }
    // 3. The offer, row by row: the water of the rivers and reservoirs, then
    //    the tracers' concentrations in them.
    const struct {
        const char* name;
        double** target;
    } offers[] = {{"the rivers'", supply.river}, {"the reservoirs'", supply.reservoir}};
    for (int32_t k = 0; k <= supply.tracers; k++) {
        for (const auto& source : offers) {
            const std::string what = std::string(source.name) + " offer of row " +
                                     std::to_string(k) + " to subbasin ";
            for (int32_t z = 1; z <= zoneCount; z++) {
                const double value = file.Number(what + std::to_string(z), StoredKind::Value);
                if (source.target) source.target[k][z] = value;
            }
            file.SkipLine();
        }
    }
}
