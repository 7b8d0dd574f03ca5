#pragma once
// The section "[SurfaceRoutingModel]" of the storage content file: the
// flow-time zones and the two linear storages of every subbasin, per tracer,
// then the flow velocities of the last sub step, from which the first sub
// step of the next run starts its iteration.
#include <cstdint>
#include <string>

#include "routing/surfcell.h"
#include "routing/surfzones.h"

class cDiagStream;

class cOutputFile;

constexpr int32_t kSurfCodeStateMismatch = 71;

// Writes the section into the open file, which keeps any failure for its
// close; with a field, the velocities of its cells follow the storages.
void WriteSurfaceState(cOutputFile& file, const SurfaceZones& zones, double** QDd, double** QIi,
                       const SurfaceField* field = nullptr);
// Reads the section back into zones and storages of the same set-up (and,
// with a field, its velocities); it is called when a run continues the
// saved state.  A file that cannot be opened ends the run (code 64, naming
// the file and the reason); a file without the section (of an earlier
// version) gives a warning and leaves everything as it is; counts that
// differ from the set-up stop the run with code 71.  A section without velocities (a file of an earlier
// version) leaves them at 0 with a warning.
void ReadSurfaceState(const std::string& path, SurfaceZones& zones, double** QDd, double** QIi,
                      cDiagStream* diag, SurfaceField* field = nullptr);
