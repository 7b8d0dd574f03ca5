#pragma once
// irrigationdebt: the surface water that irrigation put on its fields and
// the rivers and reservoirs could not give.  Irrigation waters its fields
// before routing takes the withdrawals out of the rivers and reservoirs in
// the same step; what they cannot give then (routing's shortfall, mm over
// the subbasin) is owed by the fields of that subbasin and paid back at the
// next steps: the cells there that draw surface water get that much less,
// in proportion to their amounts, until the debt is paid.  The debt is kept
// per subbasin and per irrigation rule, so that every rule that fell short
// is reported once at the end with the water that was not given, the first
// and the last date of a shortfall and what its fields still owed.  What
// they owe at the end of a run is kept in the storage content file, so that
// a run continued from it goes on paying (irrigdebtstore.cpp).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/datedtotal.h"

class cDiagStream;
struct irrigation_rule;

class irrigationdebt {
public:
    // Subbasins 1..zones, rules 1..rules; km2[z] the area of subbasin z.
    void Resize(int32_t zones, int32_t rules, std::vector<double> km2);

    // Adds what the fields of rule `rule` in subbasin z asked for in this
    // step (amount x relative cell area); Collect shares the shortfall of
    // the step by it.
    void AddRequest(int32_t z, int32_t rule, double weightedAmount) {
        request[Slot(z, rule)] += weightedAmount;
    }
    // Collects routing's shortfall of the step whose requests were added
    // (dated y.m.d h), sets it to 0 and clears the requests.
    void Collect(double* shortfall, int64_t y, int64_t m, int64_t d, int64_t h);
    // The share (0..1) of their amounts that the surface-water fields of
    // subbasin z receive in this step, when they ask for `mean` mm over the
    // subbasin; what they keep back pays the debt.
    double Pay(int32_t z, double mean);
    // One WARNING per rule (table rows 1..rules) that fell short.
    void Report(cDiagStream& diag, const char* partName, const irrigation_rule* table) const;

    // The river and reservoir water routing offered to the next step, rows
    // 0..tracers (the water, then the tracers' concentrations) of subbasins
    // 1..zones; not owned.  The storage content file carries it beside the
    // debt, so that the first step of a continued run shares the surface
    // water as one run would.
    struct offer {
        double** river = nullptr;
        double** reservoir = nullptr;
        int32_t tracers = 0;
    };
    // The section of the storage content file at path: the counts of
    // subbasins, rules and tracers, per subbasin what its fields owe
    // (without a rule, rules 1..rules; mm over the subbasin), then the
    // offer, with every digit.  False (with a warning) when the file cannot
    // be opened for writing; a failed write ends the run.
    bool WriteStorageSection(const std::string& path, bool append, const offer& supply,
                             cDiagStream* diag) const;
    // Reads that section back at the start of a continued run; without the
    // section nothing is owed nor offered.  A file that cannot be opened
    // ends a run told to continue (read mode 1; code 64); counts of another
    // set-up and values that are no debt end the run.
    void ReadStorageSection(const std::string& path, const offer& supply, cDiagStream* diag,
                            bool continued);

private:
    size_t Slot(int32_t z, int32_t rule) const {
        return static_cast<size_t>(z) * static_cast<size_t>(ruleCount + 1) +
               static_cast<size_t>(rule);
    }

    int32_t zoneCount = 0, ruleCount = 0;
    std::vector<double> km2;      // [subbasin]
    std::vector<double> request;  // [Slot] of the step
    std::vector<double> owed;     // [Slot] mm over the subbasin
    std::vector<DatedTotal> rules;  // m3 not given to each rule over the run
};
