// meteointerpol: the kept field as part of the saved state.  A step in which
// the input has no data keeps the field of the step before; a run that
// continues an earlier one (a leg of a chain) may begin on such a step, and
// then keeps the field the earlier run ended with.  The field is written
// with the rest of the end state (aside, put in place as one set when the
// run ends in order) and read back only by a run whose first steps have no
// data; a state without it is read as before.
#include <cstdio>
#include <string>

#include "frame/gridhelp.h"
#include "frame/outputpaths.h"
#include "frame/stateset.h"
#include "meteo/meteoint.h"

namespace {

// The file of the kept field, in the output folder and read back from the
// initial-state folder: this prefix and the input's name.
constexpr char kKeptFieldPrefix[] = "kept_field_";

}  // namespace

std::string meteointerpol::KeptFieldFile() const { return std::string(kKeptFieldPrefix) + name; }

bool meteointerpol::SavesKeptField() const {
    // A grid list gives a grid in every step: it never keeps a field.
    return Method != kMethodGridList;
}

void meteointerpol::PlanKeptField() {
    if (!SavesKeptField()) return;
    const std::string file = KeptFieldFile();
    PlanOutputFile(FullPath(*this, file.c_str(), DefaultOutputDirectory).data(),
                   std::string("[") + name + "] kept field", /*readBack=*/true);
}

void meteointerpol::SaveKeptField() {
    if (!SavesKeptField() || !FieldComputed || ResultGrid == nullptr) return;
    // Only the end state of a run goes with the set: outside a run (the
    // name is not written aside) nothing is written.
    const std::string file = KeptFieldFile();
    StateFileSet& set = StateFileSet::Current();
    const std::string aside = set.WriteName(file);
    if (aside == file) return;
    set.AddFile(FullPath(*this, file.c_str(), DefaultOutputDirectory).data());
    WriteStateGrid(aside.c_str(), ResultGrid, WriteAsciiGrids);
}

void meteointerpol::LoadKeptField() {
    if (FieldComputed || !SavesKeptField()) return;
    const std::string file = KeptFieldFile();
    const std::vector<char> full = FullPath(*this, file.c_str(), InitialStateDirectory);
    std::FILE* probe = std::fopen(full.data(), "rb");
    if (probe == nullptr) return;
    std::fclose(probe);
    ReadGrid(file.c_str(), ResultGrid, 0, false, true, 0.0, false);
    FieldComputed = true;
}
