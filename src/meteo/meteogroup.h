#pragma once
// The interpolation step of all meteorological inputs together.
//
// Each input's cell loop is short on a basin of a few thousand cells (some
// tens of microseconds), too short alone to pay for the threads.  The step
// therefore begins every input first (date check, progress line, the fields
// made before the cells), runs the cells of all of them in one parallel
// region, and then finishes every input (response units, zone statistic), each
// part in the inputs' order.  Every input writes only its own result grid, so
// the result of every cell is the same as in a step of each input on its own.
#include <cstdint>

class meteointerpol;

// Interpolates the current rows of inputs[0..count-1] for the model's date.
// The console shows the same messages in the same order as one InterpolateStep
// per input would: an input whose cells may warn, or whose statistic writes
// its buffer, closes the group of inputs run together.  When an input's
// beginning fails, the inputs begun before it finish their step and the error
// is thrown on.
void InterpolateAllInputs(meteointerpol* const* inputs, int32_t count, int64_t hour, int64_t day,
                          int64_t month, int64_t year);
