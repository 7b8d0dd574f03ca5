// The memory-grid table: records through which all model parts exchange grids
// by name, with the derived output grids each writecode asks for.
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/diagstrm.h"
#include "frame/gridhelp.h"
#include "frame/modobj.h"
#include "frame/outputpaths.h"

namespace {

// Writecode digits: ones selects the grid's own output, tens the sum or mean,
// hundreds the minimum/maximum, thousands the vegetation-period grid.
constexpr int32_t kWriteFilledOnRegistration = 8;
constexpr int32_t kMinimumOnly = 1;
constexpr int32_t kMaximumOnly = 2;
constexpr int32_t kMinimumAndMaximum = 3;

const char* OrEmpty(const char* text) { return text ? text : ""; }

// Names joined as "a, b or c" for the messages of RequireGridOf3/4.
std::string JoinNames(const char* const* names, int count) {
    std::string joined;
    for (int i = 0; i < count; ++i) {
        if (i > 0) joined += (i == count - 1) ? " or " : ", ";
        joined += OrEmpty(names[i]);
    }
    return joined;
}

// Who reads the grids of a part (as the grid reader notes its inputs): the
// part may read the state its grids write.
std::string GridReader(const modelobject& part) {
    return std::string("the grids of ") + OrEmpty(part.name);
}

}   // namespace

std::string ZoneZeroNote(const char* zoneGridPath) {
    return std::string("zone 0 of the zone grid ") + (zoneGridPath ? zoneGridPath : "") +
           ": the cells of code 0 are part of the model domain, as a subbasin of their own; "
           "where 0 stands for outside the basin, give those cells the grid's nodata value";
}

memorygrid* AllocateMemoryGridTable() {
    auto* table = static_cast<memorygrid*>(std::calloc(kMemoryGridRecords, sizeof(memorygrid)));
    if (!table) return nullptr;   // the caller reports it
    for (int i = 1; i < kMemoryGridRecords; ++i) {
        table[i].levels = 1;
        table[i].sumcount = 1.0;
        table[i].periodicity = -1;
        table[i].periodcount = -1;
        table[i].persistent = 1;
        table[i].readcode = 1;
    }
    return table;
}

void FreeMemoryGridTable(memorygrid* table) { std::free(table); }

void modelobject::CopyPath(char*& buffer, const char* text, const char* what) {
    if (std::strlen(OrEmpty(text)) > static_cast<size_t>(kMaxPathLength))
        ReportFatal(std::string("FATAL: ") + what + " longer than " +
                        std::to_string(kMaxPathLength) + " characters: " + text,
                    kControlFileErrorCode);
    if (!buffer) buffer = static_cast<char*>(alloc_buffer(kPathBufferSize, kModelObjectAllocSite));
    std::strcpy(buffer, OrEmpty(text));
}

void modelobject::FreeDerivedGrids(memorygrid& record) {
    double*** const grids[] = {&record.sumgrid, &record.mingrid, &record.maxgrid, &record.veggrid,
                               &record.sumvalid};
    char** const paths[] = {&record.sumpath, &record.minpath, &record.maxpath, &record.vegpath};
    for (double*** grid : grids) {
        free_matrix(*grid, record.firstrow, record.lastrow, 1, ncols, nrows);
        *grid = nullptr;
    }
    for (char** path : paths) {
        std::free(*path);
        *path = nullptr;
    }
}

void modelobject::RegisterGrid(int32_t index, const char* path, double** data, double*** stack,
                               int32_t levels, const char* gridName, int32_t writecode,
                               int64_t firstrow, int64_t lastrow) {
    // 1. Index 1000 (or beyond) means the table is full.
    if (!memoryGrids || index >= kMemoryGridFull || index < 1)
        ReportFatal("FATAL: no free grid in memory,(max. " + std::to_string(kMemoryGridFull) + ")!",
                    kGridTableFullCode);
    if (std::strlen(OrEmpty(gridName)) > static_cast<size_t>(kMaxNameLength))
        ReportFatal("FATAL: grid name longer than " + std::to_string(kMaxNameLength) +
                        " characters: " + gridName,
                    kControlFileErrorCode);
    memorygrid& record = memoryGrids[index];

    // 2. Path, output name and name.
    CopyPath(record.path, path, "grid path");
    if (!record.outname) {
        CopyPath(record.outname, path, "grid path");
        record.ownsoutname = 1;
    }
    if (!record.name)
        record.name = static_cast<char*>(alloc_buffer(kNameBufferSize, kModelObjectAllocSite));
    std::strcpy(record.name, OrEmpty(gridName));

    // 3. The grid itself.
    record.data = data;
    record.stack = stack;
    record.levels = levels;
    record.sumcount = 0.0;
    record.minmaxset = 0;

    // 4. Split the writecode into its digits.
    FreeDerivedGrids(record);   // grids of an earlier registration of this record
    record.writecode = writecode % 10;
    record.sumcode = (writecode % 100) / 10;
    const int32_t minmaxDigit = (writecode % 1000) / 100;
    record.vegcode = (writecode % 10000) / 1000;
    record.firstrow = firstrow;
    record.lastrow = lastrow;
    record.writemin = (minmaxDigit == kMinimumOnly || minmaxDigit == kMinimumAndMaximum) ? 1 : 0;
    record.writemax = (minmaxDigit == kMaximumOnly || minmaxDigit == kMinimumAndMaximum) ? 1 : 0;

    // 5. Derived grids over the same row band, named after the path.
    const auto derive = [&](double**& grid, char*& derivedPath) {
        grid = matrix(firstrow, lastrow, 1, ncols, nrows);
        CopyPath(derivedPath, record.path, "grid path");
    };
    if (record.sumcode != 0) derive(record.sumgrid, record.sumpath);
    if (record.sumcode >= kFirstMeanSumcode) record.sumvalid = matrix(firstrow, lastrow, 1, ncols, nrows);
    if (record.writemin) derive(record.mingrid, record.minpath);
    if (record.writemax) derive(record.maxgrid, record.maxpath);
    if (record.vegcode != 0) derive(record.veggrid, record.vegpath);

    // 6. The files the writecode will write: no other output of the run, and
    //    none of its inputs, may be one of them.  A grid lent under a second
    //    name writes the same values: one name plans its files.  Every grid
    //    is an owner of its own; the part may read the grids it writes (its
    //    state).
    bool lent = false;
    for (int32_t other = 1; other < kMemoryGridFull && data && !lent; ++other)
        lent = other != index && memoryGrids[other].data == data && memoryGrids[other].name;
    if (!lent) PlanFilesByCode(index, GridOutputOwner(index), GridReader(*this));

    // 7. Filled grids are written at once.
    if (record.writecode == kWriteFilledOnRegistration) WriteGridByCode(index, 1, 0);
}

std::string modelobject::GridOutputOwner(int32_t index) const {
    return std::string("the grid ") + OrEmpty(memoryGrids[index].name) + " of " + OrEmpty(name);
}

int32_t modelobject::SearchGrid(const char* gridName, bool requireData) const {
    if (!memoryGrids || !gridName) return 0;
    for (int32_t i = 1; i < kMemoryGridFull; ++i) {
        const memorygrid& record = memoryGrids[i];
        if (!record.name) continue;   // free or released record
        if (requireData && !record.data) continue;
        if (std::strcmp(record.name, gridName) == 0) return i;
    }
    return 0;
}

int32_t modelobject::FindGrid(const char* gridName, bool allRecords) {
    return SearchGrid(gridName, !allRecords);
}

int32_t modelobject::RequireGrid(const char* gridName) {
    const int32_t index = SearchGrid(gridName, false);
    if (index > 0) return index;
    ReportFatal(
        std::string("FATAL: \n---------------- !!! ERROR !!!  --------------------------\n") +
            OrEmpty(gridName) + " not found in memory,\nThese data are needed within " +
            OrEmpty(name) +
            " \nif they are interpolated data, please specify an interpolator for\n" +
            OrEmpty(gridName) +
            " in the control file or read it in as a standardfile,\n"
            "-----------------------------------------------------------\n",
        kRequiredGridMissingCode);
}

int32_t modelobject::RequireGridOf3(const char* name1, const char* name2, const char* name3) {
    return modelobject::RequireGridOf4(name1, name2, name3, nullptr);
}

int32_t modelobject::RequireGridOf4(const char* name1, const char* name2, const char* name3,
                                    const char* name4) {
    const char* const names[] = {name1, name2, name3, name4};
    const int count = name4 ? 4 : 3;
    for (int i = 0; i < count; ++i) {
        const int32_t index = SearchGrid(names[i], false);
        if (index > 0) return index;
    }
    const std::string joined = JoinNames(names, count);
    ReportFatal(
        "FATAL: \n---------------- !!! ERROR !!!  ------------------------------------\n"
        "Wether " +
            joined +
            " \nwhere found in memory,\n"
            "One of these data sets has to be present within " +
            OrEmpty(name) +
            " \n"
            "If the data are to be interpolated, please specify an interpolatior for\n" +
            joined +
            " in the control file,\n"
            "or read it as a standard grid \n"
            "-----------------------------------------------------------------------\n",
        kRequiredGridMissingCode);
}

void modelobject::MarkRestartState(int32_t index) {
    if (!memoryGrids || index < 1 || index >= kMemoryGridFull) return;
    memoryGrids[index].restartstate = 1;
    // the state a restart chain reads at the start may be written anew
    const memorygrid& record = memoryGrids[index];
    const std::string part = GridReader(*this);
    if (record.outname)
        MarkReadBack(FullPath(*this, record.outname, DefaultOutputDirectory).data(), part);
    if (record.path)
        MarkReadBack(FullPath(*this, record.path, DefaultOutputDirectory).data(), part);
}

void modelobject::ReleaseGrid(int32_t index) {
    if (!memoryGrids || index < 1 || index >= kMemoryGridFull) return;
    memorygrid& record = memoryGrids[index];
    std::free(record.path);
    std::free(record.name);
    record.path = nullptr;
    record.name = nullptr;
    record.writecode = 0;
    record.restartstate = 0;
    record.levels = 0;
    record.sumcount = 0.0;
    record.data = nullptr;   // data and stack belong to the registrant
    record.stack = nullptr;
    FreeDerivedGrids(record);
    if (record.ownsoutname == 1) {
        std::free(record.outname);
        record.outname = nullptr;
        record.ownsoutname = 0;
    }
}
