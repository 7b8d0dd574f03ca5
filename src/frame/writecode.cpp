// Placeholder output by writecode.
#include "frame/modobj.h"

void modelobject::WriteStackByCode(int32_t) {}
void modelobject::WriteGridByCode(int32_t, int32_t, int32_t) {}
