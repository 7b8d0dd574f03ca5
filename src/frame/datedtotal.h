#pragma once
// What a run reports once per cause at its end instead of once per step: an
// amount summed over the steps in which it occurred, with the date of the
// first and of the last of them.  Amounts below the cause's rounding floor
// (the remainder of a subtraction of two equal figures) are no occurrence.
#include <cstdint>
#include <string>

class DatedTotal {
public:
    // floor: the least amount of one step that counts.
    explicit DatedTotal(double floor = 0.0) : least(floor) {}

    // Adds the amount of the step dated y.m.d h when it reaches the floor;
    // several amounts of one step count as one step.
    void Add(double amount, int64_t y, int64_t m, int64_t d, int64_t h);
    bool Any() const { return steps > 0; }
    double Total() const { return total; }
    // The total with enough digits to tell it from a figure it is compared
    // with.
    std::string Figure() const;
    // "in <n> step(s) from d.m.y, h h to d.m.y, h h"
    std::string When() const;
    // "from d.m.y, h h to d.m.y, h h"
    std::string Span() const;

private:
    double least = 0;
    double total = 0;
    int64_t steps = 0;
    int64_t first[4] = {0, 0, 0, 0}, last[4] = {0, 0, 0, 0};  // y, m, d, h
};
