// schneemodellklasse: the section "[snow_surface]" of the storage content
// file.  The snow model writes into land-use grids that another part reads
// before the snow model's next step: the albedo of its cover, which the next
// step's potential evapotranspiration takes, and the root depth of layer 1,
// which the permafrost thaw keeps at the shallowest thawed depth since the
// daily update of the land-use parameters.  A continued run would set both
// up with the land use's values of the date; the section hands them on
// instead, so that the continued run's first step is the one run's.  With
// permafrost the thaw depth and the days with and without snow cover it
// grows from go along (they start at 0 otherwise).
//
//   [snow_surface]
//   1 0 (albedo and permafrost grids kept: 1 yes, 0 no)
//   5 (cells)
//   0.81 0.8 ... (albedo of the model cells, row by row)
//   ... (with permafrost: root depth of layer 1, thaw depth, snow-free
//   days, snow-cover days, each over the model cells)
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/outfile.h"
#include "frame/stateset.h"
#include "frame/storedvalue.h"
#include "surface/snowmod.h"

namespace {

const char kEnd[] = "[end-entry]";
const char kSection[] = "[snow_surface]";
const char kSectionName[] = "snow_surface";
const char kPart[] = "snow model";
// Values written per line of the section.
constexpr int64_t kValuesPerLine = 10;

}  // namespace

void schneemodellklasse::SetAlbedoHandedOn(bool handedOn) { albedoHandedOn = handedOn; }

bool schneemodellklasse::CarriesAlbedo() const {
    return controlSwitch > 0 && albedoHandedOn && albedoGrid;
}

bool schneemodellklasse::CarriesPermafrost() const {
    return controlSwitch > 0 && snowFreeDaysGrid && snowCoverDaysGrid && thawDepthGrid &&
           rootDepthGrid;
}

std::vector<double**> schneemodellklasse::SurfaceSectionGrids() const {
    std::vector<double**> grids;
    if (CarriesAlbedo()) grids.push_back(albedoGrid);
    if (CarriesPermafrost())
        for (double** g : {rootDepthGrid, thawDepthGrid, snowFreeDaysGrid, snowCoverDaysGrid})
            grids.push_back(g);
    return grids;
}

// Calls f(r, c) for every model cell of the row band, row by row.
template <class F>
void schneemodellklasse::ForEachSurfaceCell(F f) const {
    for (int32_t r = firstRow; r <= lastRow; r++) {
        const int32_t first = validColumns ? validColumns[r].first : 1;
        const int32_t last = validColumns ? validColumns[r].last : ncols;
        for (int32_t c = first; c <= last; c++)
            if (zoneGridData[r][c] != nodata) f(r, c);
    }
}

void schneemodellklasse::ReadSurfaceSection(const char* fileName, int32_t readMode) {
    // 1. Nothing handed on, no file, or a mode without stored state: nothing
    //    now nor at the end.
    surfaceSectionFile.clear();
    if ((!CarriesAlbedo() && !CarriesPermafrost()) || !fileName || ReadModeWithoutState(readMode))
        return;
    surfaceSectionFile = fileName;
    if (readMode == 0) return;

    // 2. The section of the run before; a file of an earlier version lacks
    //    it, and the grids keep the land use's values.
    char path[kPathBufferSize];
    std::snprintf(path, sizeof path, "%s", fileName);
    PrependDirectory(InitialStateDirectory, path);
    cStoredFile file(diag, path, kSnowStorageMismatchCode);
    if (readMode == 1) file.RequireOpen(kPart);
    if (!file.FindPartSection(kSectionName, kSection, kPart,
                              ": the first step starts from the land use's albedo and root "
                              "depth and no thawed ground"))
        return;

    // 3. The grids kept and the cells, as this run keeps them.
    const bool albedo = CarriesAlbedo(), permafrost = CarriesPermafrost();
    const int64_t storedAlbedo = file.Integer("the albedo flag", IntegerRange::Between(0, 1));
    const int64_t storedPermafrost =
        file.Integer("the permafrost flag", IntegerRange::Between(0, 1));
    auto flagText = [](bool kept) { return kept ? std::string("kept") : std::string("not kept"); };
    if (storedAlbedo != (albedo ? 1 : 0))
        file.RefuseOtherSetUp("the albedo", flagText(albedo) + " in this run, but " +
                                                flagText(storedAlbedo == 1) +
                                                " in the storage file");
    if (storedPermafrost != (permafrost ? 1 : 0))
        file.RefuseOtherSetUp("the permafrost grids",
                              flagText(permafrost) + " in this run, but " +
                                  flagText(storedPermafrost == 1) + " in the storage file");
    file.SkipLine();
    int64_t cells = 0;
    ForEachSurfaceCell([&](int32_t, int32_t) { cells++; });
    const int64_t storedCells = file.Integer("the number of cells", IntegerRange::AtLeast(0));
    if (storedCells != cells)
        file.RefuseOtherSetUp("the number of cells", std::to_string(cells) + " in this run, but " +
                                                         std::to_string(storedCells) +
                                                         " in the storage file");
    file.SkipLine();

    // 4. The values, one grid after the other.
    for (double** grid : SurfaceSectionGrids())
        ForEachSurfaceCell([&](int32_t r, int32_t c) {
            grid[r][c] = file.Number("a value of a land-use or permafrost grid", StoredKind::Value);
        });
}

bool schneemodellklasse::WriteSurfaceSection(bool append) {
    if (surfaceSectionFile.empty() || !initialised) return false;
    const bool albedo = CarriesAlbedo(), permafrost = CarriesPermafrost();
    if (!albedo && !permafrost) return false;
    char path[kPathBufferSize];
    std::snprintf(path, sizeof path, "%s", surfaceSectionFile.c_str());
    PrependDirectory(DefaultOutputDirectory, path);
    cOutputFile file;
    if (!StateFileSet::Current().OpenStorageSection(file, path, append)) {
        *diag << "WARNING: in " << kPart << ": cannot open storage content file " << path
              << " for writing" << file.ReasonText() << ", section " << kSection
              << " not written" << kEnd;
        return false;
    }
    // every digit a double needs, so that the values read back exactly
    int64_t cells = 0;
    ForEachSurfaceCell([&](int32_t, int32_t) { cells++; });
    file.Print("%s\n%d %d (albedo and permafrost grids kept: 1 yes, 0 no)\n", kSection,
               albedo ? 1 : 0, permafrost ? 1 : 0);
    file.Print("%lld (cells)\n", static_cast<long long>(cells));
    for (double** grid : SurfaceSectionGrids()) {
        int64_t written = 0;
        ForEachSurfaceCell([&](int32_t r, int32_t c) {
            written++;
            file.Print("%.17g%s", grid[r][c],
                       written % kValuesPerLine == 0 || written == cells ? "\n" : " ");
        });
    }
    file.Put("\n");
    file.CloseOrFail(diag);
    return true;
}
