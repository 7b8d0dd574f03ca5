// Amounts summed over the steps of a run with their first and last date.
#include "frame/datedtotal.h"

#include <cstdio>

namespace {
// Significant digits of a reported total: more than the console's six, so
// that a total shows where it differs from a figure it is compared with.
constexpr int kTotalDigits = 7;

std::string DateText(const int64_t date[4]) {
    return std::to_string(date[2]) + "." + std::to_string(date[1]) + "." +
           std::to_string(date[0]) + ", " + std::to_string(date[3]) + " h";
}
}  // namespace

void DatedTotal::Add(double amount, int64_t y, int64_t m, int64_t d, int64_t h) {
    if (!(amount >= least) || !(amount > 0)) return;
    const int64_t date[4] = {y, m, d, h};
    bool sameStep = steps > 0;
    for (int i = 0; i < 4; i++) sameStep = sameStep && last[i] == date[i];
    if (steps == 0)
        for (int i = 0; i < 4; i++) first[i] = date[i];
    for (int i = 0; i < 4; i++) last[i] = date[i];
    total += amount;
    if (!sameStep) steps++;
}

std::string DatedTotal::Span() const { return "from " + DateText(first) + " to " + DateText(last); }

std::string DatedTotal::Figure() const {
    char figure[64];
    std::snprintf(figure, sizeof figure, "%.*g", kTotalDigits, total);
    return figure;
}

std::string DatedTotal::When() const {
    return "in " + std::to_string(steps) + (steps == 1 ? " step " : " steps ") + Span();
}
