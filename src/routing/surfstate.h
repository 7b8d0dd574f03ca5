#pragma once
// The section "[SurfaceRoutingModel]" of the storage content file: the
// flow-time zones and the two linear storages of every subbasin, per tracer.
#include <cstdint>
#include <string>

#include "routing/surfzones.h"

class cDiagStream;

class cOutputFile;

constexpr int32_t kSurfCodeStateMismatch = 71;

// Writes the section into the open file, which keeps any failure for its
// close.
void WriteSurfaceState(cOutputFile& file, const SurfaceZones& zones, double** QDd, double** QIi);
// Reads the section back into zones and storages of the same set-up.  A
// missing file or section gives a warning and leaves everything as it is;
// counts that differ from the set-up stop the run with code 71.
void ReadSurfaceState(const std::string& path, SurfaceZones& zones, double** QDd, double** QIi,
                      cDiagStream* diag);
