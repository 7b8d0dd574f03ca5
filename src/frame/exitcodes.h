#pragma once
// Codes that many parts of the model throw for the same failure, defined once.
// docs/exit-codes.md lists every code the program ends with.
#include <cstdint>

constexpr int32_t kCodeAllNodata = 7;          // the zone grid holds only nodata
constexpr int32_t kCodeClose = 11;             // closing the control file failed
constexpr int32_t kCodeCloseControlFile = 11;
constexpr int32_t kCodeTableFull = 12;         // the memory-grid table is full
constexpr int32_t kCodeControlFile = 17;       // section or value missing or invalid
constexpr int32_t kCodeOpen = 28;              // the control file cannot be opened
constexpr int32_t kCodeOpenControlFile = 28;
constexpr int32_t kCodeStorageOpen = 64;       // the storage content file cannot be opened
constexpr int32_t kCodeOtherFailure = 103;     // an exception other than an int code
