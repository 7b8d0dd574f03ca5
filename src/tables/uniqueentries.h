#pragma once
// The entries of a control-file table or list by their code or name.  Parts
// look an entry up by its code (a land-use, soil or irrigation code) or its
// name (a standard grid, a meteorological input); an entry given twice would
// leave one of the two unused without a word, so the second one ends the run,
// naming the table, the code or name and both places in the control file.
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "frame/valuecheck.h"

class cDiagStream;

class UniqueEntries {
public:
    // list: the control file and the section ("control file run.ctl,
    // [soil_table]") and the code that ends the run.
    explicit UniqueEntries(ValueSource list) : where(std::move(list)) {}

    // Notes that the entry (e.g. "entry 2") gives the key (e.g. "land use 7")
    // at the control file's line (0 when not known).  A key noted before ends
    // the run: "FATAL: error in <list>: land use 7 is given twice, in entry 1
    // at line 12 and in entry 2 at line 14".
    void Note(cDiagStream* diag, const std::string& key, const std::string& entry, int64_t line);

private:
    ValueSource where;
    std::map<std::string, std::pair<std::string, int64_t>> firstPlace;
};
