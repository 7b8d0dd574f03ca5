// verdunstungsmodellklasse: the section "[evapotranspiration_model]" of the
// storage content file.  Steps shorter than half a day give the night the
// mean relative sunshine of the day's daylight steps, so a step hands that
// mean (grid "SSDTemp"), the daylight flag and the count of the day's
// daylight steps on to the next; a restarted run reads them back and goes
// on as one run would.  Daily steps need them only where the sun may stay
// below the horizon for a whole day.
//
//   [evapotranspiration_model]
//   1 9 (daylight flag and daylight steps of the day)
//   5 (cells of the mean relative sunshine)
//   0.41 0.38 ... (mean relative sunshine of the model cells, row by row)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "frame/diagstrm.h"
#include "frame/outfile.h"
#include "frame/stateset.h"
#include "frame/storedvalue.h"
#include "frame/valuecheck.h"
#include "surface/etpetr.h"

namespace {

const char kEnd[] = "[end-entry]";
const char kSection[] = "[evapotranspiration_model]";
const char kSectionName[] = "evapotranspiration_model";
// Beyond this latitude (degrees) the sun may not rise for a whole day, and a
// daily step takes the sunshine of the day before.
constexpr double kPolarNightLatitude = 66.0;
// Values written per line of the section.
constexpr int64_t kValuesPerLine = 10;

}  // namespace

bool verdunstungsmodellklasse::CarriesSunshine() const {
    return controlSwitch != 0 &&
           (timeStepMinutes < kEtDayNightSplitMinutes || std::fabs(latitude) > kPolarNightLatitude);
}

void verdunstungsmodellklasse::ReadStorageSection(const char* fileName, int32_t readMode) {
    // 1. No state to hand on, no file, or a mode without stored state: nothing
    //    now nor at the end.
    storageFileName.clear();
    if (!CarriesSunshine() || !fileName || !SSDTemp.data || ReadModeWithoutState(readMode))
        return;
    storageFileName = fileName;
    if (readMode == 0) return;

    // 2. The section of the earlier run; a file written before the section
    //    existed starts from the start values, as such a run always did.
    char path[kPathBufferSize];
    std::snprintf(path, sizeof path, "%s", fileName);
    PrependDirectory(InitialStateDirectory, path);
    cStoredFile file(diag, path, kCodeStoredValue);
    if (readMode == 1) file.RequireOpen("evapotranspiration");
    const std::string startValues = "the mean relative sunshine starts at " +
                                    ValueText(kEtInitialRelativeSunshine) + " in every cell";
    if (!file.FindPartSection(kSectionName, kSection, "evapotranspiration", ": " + startValues))
        return;

    // 3. The daylight flag and count, then one share per model cell in the
    //    order they are written.
    InDaylight = static_cast<int32_t>(file.Integer("the daylight flag", IntegerRange::Between(0, 1)));
    DaylightSteps = static_cast<int32_t>(
        file.Integer("the daylight steps of the day", IntegerRange::AtLeast(0)));
    file.SkipLine();
    int64_t cells = 0;
    ForEachStoredCell([&](int32_t, int32_t) { cells++; });
    file.Integer("the cells of the mean relative sunshine", IntegerRange::Between(cells, cells));
    file.SkipLine();
    ForEachStoredCell([&](int32_t r, int32_t c) {
        SSDTemp.data[r][c] = file.Number("the mean relative sunshine", StoredKind::Share);
    });
}

bool verdunstungsmodellklasse::WriteStorageSection(bool append) {
    if (storageFileName.empty() || !SSDTemp.data) return false;
    char path[kPathBufferSize];
    std::snprintf(path, sizeof path, "%s", storageFileName.c_str());
    PrependDirectory(DefaultOutputDirectory, path);
    cOutputFile file;
    if (!StateFileSet::Current().OpenStorageSection(file, path, append)) {
        *diag << "WARNING: in evapotranspiration: cannot open storage content file " << path
              << " for writing, section " << kSection << " not written" << kEnd;
        return false;
    }
    // every digit a double needs, so that the value reads back exactly
    int64_t cells = 0;
    ForEachStoredCell([&](int32_t, int32_t) { cells++; });
    file.Print("%s\n%d %d (daylight flag and daylight steps of the day)\n", kSection, InDaylight,
               DaylightSteps);
    file.Print("%lld (cells of the mean relative sunshine)\n", static_cast<long long>(cells));
    int64_t written = 0;
    ForEachStoredCell([&](int32_t r, int32_t c) {
        written++;
        file.Print("%.17g%s", SSDTemp.data[r][c],
                   written % kValuesPerLine == 0 || written == cells ? "\n" : " ");
    });
    file.Put("\n");
    file.CloseOrFail(diag);
    return true;
}
