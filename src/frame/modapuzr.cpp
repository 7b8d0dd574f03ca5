#include "frame/modapuzr.h"

// The model parts are built by later work; until then a run sets up, steps and
// tears down nothing.
void ModellApplication::init(cDiagStream* diagStream, int, char**, int) { diag = diagStream; }

int ModellApplication::run() { return 0; }

void ModellApplication::ClearMemory() {}
