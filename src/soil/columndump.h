#pragma once
// Diagnostics of the soil column solver: dump files of a column whose water
// step looks implausible ("-dumpmode") and the log line of a water step that
// needed more than 100 Picard iterations.
#include <string>

#include "soil/soilcolumn.h"

// The column state before the Picard iteration, in the dump file's layout.
std::string DumpCopy(const SoilColumn& column, const ColumnPlace& place,
                     const ColumnOutputs& out);
// Prefixes of the tests that hold after the iteration and the heat steps
// ("h_", "th_", "dgw_"),
// empty when the step looks sound.
std::string DumpPrefixes(const SoilColumn& column);
// "dump_row_..." file name of water step `step` (from 1) for the call's date.
std::string DumpFileName(const std::string& prefixes, const ColumnPlace& place, int step);
// Writes the copy; a file that cannot be opened is skipped silently.
void WriteDumpFile(const std::string& name, const std::string& copy);
// Appends the log line of a slowly converging water step; false when the
// log file cannot be opened or written.
bool LogSlowConvergence(const ColumnSettings& settings, const ColumnPlace& place,
                        int iterations, double change);
