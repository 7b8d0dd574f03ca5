// Placeholder grid file operations.
#include "frame/modobj.h"

void modelobject::ReadGrid(const char*, double**&, int32_t, bool, bool, double, bool, bool, int32_t, bool) { throw 21; }
void modelobject::WriteGrid(const char*, double**, bool, bool, int32_t) {}
void modelobject::WriteGridMasked(const char*, double**, bool, bool, int32_t) {}
