#pragma once
// irrigation_rule: one rule of "[irrigation_table]": the method of an
// irrigation code (fixed dates, schedules in words, demand by suction or by
// the ratio of real to potential evapotranspiration), its water source and
// its dates with amounts.  The table is a zero-filled array of n+1 records;
// record 0 is a header whose code holds n.
#include <cstdint>
#include <cstdio>
#include <string>

#include "frame/valuecheck.h"

class cDiagStream;
class modelobject;

constexpr int kIrrigationNameSize = 50;
constexpr int kIrrigationTableError = 29;

// Methods of a rule.
constexpr int kIrrigationFixedDates = 1;
constexpr int kIrrigationSchedules = 2;
constexpr int kIrrigationBySuction = 3;
constexpr int kIrrigationByEtRatio = 4;
// Water sources of a rule.
constexpr int kIrrigationFromGroundwater = 1;
constexpr int kIrrigationFromSurfaceWater = 2;

struct irrigation_rule {
    int32_t code;
    char name[kIrrigationNameSize];
    int32_t method;
    int32_t origin;
    double psi_dry;
    double psi_wet;
    double min_etr_etp;
    int32_t tabcnt;
    int64_t* month;     // [0..tabcnt], owned by the table
    int64_t* day;
    double* amount;
};

// Reads "[irrigation]" (its switch into irrigationSwitch) and, when the switch
// is not 0, "[irrigation_table]".  Nothing unless modelVariant is above 1.
// monthDays: the month table (1..12) used to step through the calendar.
// Returns the table, or null when the switch is 0.
irrigation_rule* ReadIrrigationTable(modelobject& owner, int32_t modelVariant,
                                     int32_t& irrigationSwitch, const int32_t* monthDays);
// Reads the table body (count and rules) from an open file positioned after
// "[irrigation_table]"; a code given twice ends the run, naming the file
// (source, when given) and the lines of both rules.
irrigation_rule* ReadIrrigationTableBody(cDiagStream* diag, FILE* file, const int32_t* monthDays,
                                         const char* source = nullptr);
// Expands the schedules of one method-2 line into the rule's dates (rule
// position i for the messages, source naming where the line was read).
void ExpandIrrigationSchedules(cDiagStream* diag, irrigation_rule& rule, int position,
                               const std::string& line, const int32_t* monthDays,
                               const ValueSource& source);
// Reports a schedule that cannot be understood and throws code 29.
[[noreturn]] void IrrigationDescriptionError(cDiagStream* diag, int position);
void FreeIrrigationTable(irrigation_rule*& table);
