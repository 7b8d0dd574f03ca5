// Placeholder memory-grid table operations.
#include "frame/modobj.h"

memorygrid* AllocateMemoryGridTable() { return nullptr; }
void FreeMemoryGridTable(memorygrid*) {}
int32_t modelobject::FindGrid(const char*, bool) { return 0; }
int32_t modelobject::RequireGrid(const char*) { throw 33; }
int32_t modelobject::RequireGridOf3(const char*, const char*, const char*) { throw 33; }
int32_t modelobject::RequireGridOf4(const char*, const char*, const char*, const char*) { throw 33; }
void modelobject::RegisterGrid(int32_t, const char*, double**, double***, int32_t, const char*,
                               int32_t, int64_t, int64_t) {}
void modelobject::ReleaseGrid(int32_t) {}
