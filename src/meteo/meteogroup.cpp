// The interpolation step of all meteorological inputs together.
#include "meteo/meteogroup.h"

#include <vector>

#include "frame/parallel.h"
#include "meteo/meteoint.h"

namespace {

// Whether the scaling grid of inputs[k] is the result grid of another input:
// its cells must then wait for that input's finished step.
bool ReadsAnotherResult(meteointerpol* const* inputs, int32_t count, int32_t k) {
    const double* const* scaling = inputs[k]->ScalingGrid;
    if (scaling == nullptr) return false;
    for (int32_t j = 0; j < count; ++j) {
        if (j != k && inputs[j]->ResultGrid == scaling) return true;
    }
    return false;
}

// The inputs begun and not yet finished: their cells in one parallel region
// (each input's rows shared by its own `omp for nowait`; the region's end is
// the one barrier), then each input's finish in order.
void RunGroup(std::vector<meteointerpol*>& begun) {
    if (begun.empty()) return;
    int64_t work = 0;
    for (const meteointerpol* input : begun) work += input->CellWork();
#pragma omp parallel if (WorthThreads(work))
    for (meteointerpol* input : begun) input->InterpolateRows();
    for (meteointerpol* input : begun) input->FinishStep();
    begun.clear();
}

// An input whose data ended before the end of the period while the others
// go on: the run needs rows that it does not have.
void RefuseEndedInputs(meteointerpol* const* inputs, int32_t count) {
    int32_t going = -1;
    for (int32_t k = 0; k < count && going < 0; ++k)
        if (!inputs[k]->IsEndOfData()) going = k;
    if (going < 0) return;
    for (int32_t k = 0; k < count; ++k)
        if (inputs[k]->IsEndOfData()) inputs[k]->RefuseEndedData(inputs[going]->CurrentDate());
}

}  // namespace

void InterpolateAllInputs(meteointerpol* const* inputs, int32_t count, int64_t hour, int64_t day,
                          int64_t month, int64_t year) {
    RefuseEndedInputs(inputs, count);
    std::vector<meteointerpol*> begun;
    begun.reserve(static_cast<size_t>(count > 0 ? count : 0));
    for (int32_t k = 0; k < count; ++k) {
        meteointerpol* input = inputs[k];

        // 1. An input whose cells may warn (the warnings follow its own
        //    progress line) or read another input's result runs on its own.
        if (input->MayWarnInCells() || ReadsAnotherResult(inputs, count, k)) {
            RunGroup(begun);
            input->InterpolateStep(hour, day, month, year);
            continue;
        }

        // 2. Its beginning; when that fails, the inputs begun before it end
        //    their step as they would have before it, then the error goes on.
        try {
            input->BeginStep(hour, day, month, year);
        } catch (...) {
            RunGroup(begun);
            throw;
        }
        begun.push_back(input);

        // 3. A statistic that writes its buffer reports it before the next
        //    input's progress line.
        if (input->FinishWritesStatistic()) RunGroup(begun);
    }
    RunGroup(begun);
}
