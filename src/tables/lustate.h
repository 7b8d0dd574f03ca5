#pragma once
// The section "[landuse_state]" of the storage content file: what the
// land-use parameter grids carry from one step to the next and the set-up
// does not rebuild from the inputs, so that a restarted run goes on as one
// run would, at any step length.
//
//   [landuse_state]
//   1140 1 5 1 1 1 (model cells, land-use layers, ..., start-time stacks)
//   3 (days of the seven-day temperature window)
//   0 (fixed start of each table entry)
//   1 (VegetationStart1)
//   91 91 ... (one value per level and model cell, row by row)
//   ...
//
// The vegetation period of every layer is always there; the phenology
// (forcing, chilling, start day, threshold, start times, the day's running
// mean temperature, the leaf fall and the seven-day window) with a dynamic
// phenology method.  The section is kept only where something reads that
// state: with a dynamic phenology method, or when an output sums over the
// vegetation period or writes one of its grids.
#include <string>

#include "tables/lugrids.h"

class modelobject;
class landuse_class;

// True when the run carries land-use state that its outputs depend on.
bool CarriesLanduseState(const modelobject& owner, const LanduseGrids& grids);

// Reads the section from the storage content file at path into the grids
// and the table's entries.  A file that cannot be opened ends a continued
// run (continued: read mode 1; code 64), and gives any other a WARNING; a
// file without the section (of an earlier version): a WARNING, and the
// state keeps its start values.  A section of another set-up, or a value
// that is no finite number, ends the run (71).
void ReadLanduseState(modelobject& owner, LanduseGrids& grids, landuse_class* table,
                      double** zoneGrid, const std::string& path, bool continued);

// Writes the section to the file at path (appended when append is set);
// false with a WARNING when the file cannot be opened for writing.
bool WriteLanduseState(modelobject& owner, const LanduseGrids& grids, const landuse_class* table,
                       double** zoneGrid, const std::string& path, bool append);
