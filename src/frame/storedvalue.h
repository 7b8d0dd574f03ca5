#pragma once
// Checks of the numbers a restarted run reads back from the storage content
// file (the state an earlier run left): every value must be finite, and the
// contents of storages (and shares) must not be negative.  A value that fails ends the run
// with a message naming the file, the line and the section, so that a
// damaged or hand-edited file never turns into NaN or negative discharges.
#include <cstdint>
#include <cstdio>

class cDiagStream;

// Code of a storage content file whose content does not fit the run.
constexpr int32_t kCodeStoredValue = 71;

// What a stored value is: any state value, or one that cannot be negative
// (the content of a storage, a share).
enum class StoredKind { Value, Storage };

// Line (counted from 1) of the file's current position; the position is kept.
long LineOfPosition(FILE* file);

// Ends the run (kCodeStoredValue) when the value just read from file is not
// finite, or is negative while kind is Storage.  what names the value,
// section the file's section (as "[unsatzon_model]").
void CheckStoredValue(cDiagStream* diag, FILE* file, const char* fileName, const char* section,
                      const char* what, double value, StoredKind kind);
