// Placeholder stack file operations.
#include "frame/modobj.h"

int64_t modelobject::ReadStack(const char*, double***&, bool) { throw 21; }
void modelobject::WriteStack(const char*, double***, int64_t, bool, bool) {}
