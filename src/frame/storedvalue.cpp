#include "frame/storedvalue.h"

#include <cmath>

#include "frame/diagstrm.h"

long LineOfPosition(FILE* file) {
    const long position = std::ftell(file);
    if (position < 0) return 0;
    // 1. the line ends before the position, read from the start
    std::rewind(file);
    long line = 1;
    for (long k = 0; k < position; ++k) {
        const int c = std::fgetc(file);
        if (c == EOF) break;
        if (c == '\n') ++line;
    }
    // 2. back to where the reading stood
    std::fseek(file, position, SEEK_SET);
    return line;
}

void CheckStoredValue(cDiagStream* diag, FILE* file, const char* fileName, const char* section,
                      const char* what, double value, StoredKind kind) {
    const bool finite = std::isfinite(value);
    if (finite && !(kind == StoredKind::Storage && value < 0)) return;
    *diag << "FATAL: error in storage content file";
    if (fileName && *fileName) *diag << " " << fileName;
    *diag << ", line " << LineOfPosition(file) << ", section " << section << ": " << what << " is " << value
          << (finite ? ", but it cannot be negative"
                     : ", which is not a finite number")
          << "[end-entry]";
    throw static_cast<int>(kCodeStoredValue);
}
