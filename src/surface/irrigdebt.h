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
// and the last date of a shortfall and what its fields still owed.
#include <cstddef>
#include <cstdint>
#include <vector>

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

private:
    struct ruleshortfall {
        double m3 = 0;  // what was not given over the run
        int64_t first[4] = {0, 0, 0, 0}, last[4] = {0, 0, 0, 0};  // y, m, d, h
    };
    size_t Slot(int32_t z, int32_t rule) const {
        return static_cast<size_t>(z) * static_cast<size_t>(ruleCount + 1) +
               static_cast<size_t>(rule);
    }

    int32_t zoneCount = 0, ruleCount = 0;
    std::vector<double> km2;      // [subbasin]
    std::vector<double> request;  // [Slot] of the step
    std::vector<double> owed;     // [Slot] mm over the subbasin
    std::vector<ruleshortfall> rules;
};
