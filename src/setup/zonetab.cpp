// defaultini: the zone table of the zone grid and the region table of the
// regression regions.  Codes get dense indexes in ascending code order.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "frame/ctlcopy.h"
#include "frame/diagstrm.h"
#include "frame/exitcodes.h"
#include "frame/valuecheck.h"
#include "setup/defltuzr.h"

namespace {
constexpr int32_t kSiteTables = 1;
constexpr int32_t kCodeInvalidCode = 3;
constexpr int32_t kCodeTooManyCodes = 4;
constexpr double kSquareMetresPerSquareKilometre = 1000000.0;
// Serves as index both into the table handed to RankZones and into memoryGrids, from which
// CheckOutputListZones takes the path for its message.
constexpr int32_t kZoneGridRecord = 1;

// The code of a cell, once the grid is snapped to whole numbers
// (SnapCodeGrid); -1 when it lies outside lowest..kMaxZoneCode (or the value
// is not a number).
int32_t CodeOf(double value, int32_t lowest) {
    // The range test comes before the cast because casting a double outside the int32_t range is
    // undefined. It is written as a negation so that a NaN, which fails both comparisons, also
    // yields -1.
    if (!(value > lowest - 1.0 && value < kMaxZoneCode + 1.0)) return -1;
    return static_cast<int32_t>(value);
}

// Bubble sort of records 1..count by their code, keeping the code map in step.
template <class Record, class CodeOfRecord>
void SortByCode(std::vector<Record>& records, int32_t count, std::vector<int32_t>& map,
                CodeOfRecord codeOf) {
    // Record 0 takes no part, and a count of 0 or 1 leaves everything untouched. Codes 7, 3 found
    // in that order start with map[7] = 1 and map[3] = 2; the exchange gives map[3] = 1 and map[7]
    // = 2.
    for (int32_t pass = 1; pass < count; ++pass) {
        bool exchanged = false;
        for (int32_t k = 1; k < count; ++k) {
            if (codeOf(records[k]) <= codeOf(records[k + 1])) continue;
            std::swap(records[k], records[k + 1]);
            map[codeOf(records[k])] = k;
            map[codeOf(records[k + 1])] = k + 1;
            exchanged = true;
        }
        // A pass without an exchange proves the order, so grids whose codes already appear in
        // ascending order cost a single pass.
        if (!exchanged) break;
    }
}
}  // namespace

// Ranks the zones in two passes over the grid: the first collects distinct codes and column
// ranges, the second adds up cells and areas through the finished index. Only process 0 does this;
// on the others the members stay as they were. CheckOutputListZones and the region ranking rely on
// its results or on the same grid, so a change of the index layout reaches them too.
void defaultini::RankZones(memorygrid* table, double** weights, int32_t cols, int32_t rows,
                           double nodataValue) {
    if (processNumber != 0) return;
    const char* zonePath = table[kZoneGridRecord].path;
    double** zones = table[kZoneGridRecord].data;
    *diag << "ranking zones from " << zonePath << " for " << name << "[end-entry]";
    // Snapping must come first: the area pass below casts the cell values straight to an index
    // without calling CodeOf again.
    SnapCodeGrid(diag, {std::string("grid ") + zonePath, kReadErrorCode}, "zone code",
                 GridCells{zones, 1, rows, nullptr, cols, nodataValue});

    // 1. work table, code map and valid column ranges
    std::vector<zonerecord> work;
    std::vector<int32_t> map;
    try {
        work.assign(kMaxZones + 1, zonerecord{0, 0, 0, 0, 0});
        // An entry of 0 means that the code has not been seen, which works because zone indexes
        // start at 1.
        map.assign(kMaxZoneCode + 1, 0);
    } catch (const std::bad_alloc&) {
        memory_error(kSiteTables);
    }
    std::free(validColumns);
    validColumns = static_cast<columnrange*>(
        alloc_buffer(static_cast<int32_t>((rows + 1) * sizeof(columnrange)), kSiteTables));
    zoneCount = 0;
    largestZoneCode = 0;

    // 2. distinct codes and valid column ranges
    for (int32_t r = 1; r <= rows; ++r) {
        // A row without valid cells keeps the pair 0, -1, so that a loop from first to last does
        // not run. With valid cells in columns 3 and 5 only, the pair is 3, 5 and encloses the
        // nodata cell in column 4.
        int32_t first = 0, last = -1;
        for (int32_t c = 1; c <= cols; ++c) {
            const double value = zones[r][c];
            if (value == nodataValue) continue;
            if (first == 0) first = c;
            last = c;
            const int32_t code = CodeOf(value, 0);
            if (code < 0)
                ReportFatal((std::string("FATAL: invalid zone code in ") + zonePath +
                       "!\n (codes has to be between 0 and " + std::to_string(kMaxZoneCode) +
                       ")!").c_str(),
                      kCodeInvalidCode);
            if (map[code] != 0) continue;
            // The count is raised and checked before the record is written, which keeps the index
            // within the kMaxZones + 1 records of the work table.
            if (++zoneCount > kMaxZones)
                ReportFatal((std::string("FATAL: too much zones in ") + zonePath + ", (max. " +
                       std::to_string(kMaxZones) + ")!").c_str(),
                      kCodeTooManyCodes);
            if (code > largestZoneCode) largestZoneCode = code;
            // This index follows the order of discovery, row by row, and is provisional until the
            // sort below renumbers it.
            map[code] = zoneCount;
            work[zoneCount] = zonerecord{0, 0, static_cast<double>(code), 0, 0};
        }
        validColumns[r] = columnrange{first, last};
    }

    // 3. ascending order of the codes
    SortByCode(work, zoneCount, map,
               [](const zonerecord& z) { return static_cast<int32_t>(z.zoneCode); });

    // 4. keep the used part of the tables
    std::free(zoneRecords);
    std::free(zoneIndexOfCode);
    zoneRecords = static_cast<zonerecord*>(
        alloc_buffer(static_cast<int32_t>((zoneCount + 1) * sizeof(zonerecord)), kSiteTables));
    // The map reaches only to the largest code in use, so a code from elsewhere has to be compared
    // with largestZoneCode before it is looked up here.
    zoneIndexOfCode = static_cast<int32_t*>(
        alloc_buffer(static_cast<int32_t>((largestZoneCode + 1) * sizeof(int32_t)), kSiteTables));
    std::memcpy(zoneRecords, work.data(), (zoneCount + 1) * sizeof(zonerecord));
    std::memcpy(zoneIndexOfCode, map.data(), (largestZoneCode + 1) * sizeof(int32_t));

    // 5. cells and areas
    for (int32_t r = 1; r <= rows; ++r)
        for (int32_t c = 1; c <= cols; ++c) {
            if (zones[r][c] == nodataValue) continue;
            zonerecord& zone = zoneRecords[zoneIndexOfCode[static_cast<int32_t>(zones[r][c])]];
            // Without weights each cell counts as 1, and the area sum is then simply the number of
            // cells.
            const double weight = weights ? weights[r][c] : 1.0;
            zone.zoneCells += 1;
            zone.zoneArea += weight;
            zone.zoneWeight += weight;
        }

    // 6. shares and the total area in km²
    double total = 0;
    for (int32_t k = 1; k <= zoneCount; ++k) total += zoneRecords[k].zoneArea;
    // Besides an empty grid this catches weights that add up to 0, since the shares are divided by
    // the total.
    if (zoneCount == 0 || total == 0)
        ReportFatal((std::string("FATAL: all cells in the zone grid ") + zonePath + " are NODATA!")
                  .c_str(),
              kCodeAllNodata);
    for (int32_t k = 1; k <= zoneCount; ++k) zoneRecords[k].zoneShare = zoneRecords[k].zoneArea / total;
    // Record 0 belongs to no zone; its share field carries the total area in km² instead. For 400
    // unweighted cells with a cellsize of 500 that is 400 * 500 * 500 / 1000000 = 100. Sums over
    // the shares must therefore start at record 1.
    zoneRecords[0].zoneShare = total * cellsize * cellsize / kSquareMetresPerSquareKilometre;
}

// Ranks the region codes found inside the model domain and returns one centroid record per region,
// from index 1 in ascending code order. The array stays a member and is freed by the next call on
// process 0, so an earlier returned pointer does not outlive that call. Other processes get the
// member as it stands.
centroidrecord* defaultini::RankRegions(int32_t regionIndex) {
    if (processNumber != 0) return regionCentroids;
    const char* regionPath = memoryGrids[regionIndex].path;
    double** regions = memoryGrids[regionIndex].data;
    *diag << "ranking regions from " << regionPath << " for " << name << "[end-entry]";
    // Nodata inside the model domain is no region; the ranking refuses it.
    GridCells regionCells{regions, 1, nrows, nullptr, ncols, nodata};
    regionCells.mask = zoneGridData;
    SnapCodeGrid(diag, {std::string("grid ") + regionPath, kReadErrorCode}, "region code",
                 regionCells);

    // 1. distinct codes over the model domain
    std::vector<int32_t> codes;
    std::vector<int32_t> map;
    try {
        codes.assign(kMaxZones + 1, 0);
        map.assign(kMaxZoneCode + 1, 0);
    } catch (const std::bad_alloc&) {
        memory_error(kSiteTables);
    }
    regionCount = 0;
    largestRegionCode = 0;
    maxRegions = kMaxRegions;
    for (int32_t r = 1; r <= nrows; ++r)
        for (int32_t c = 1; c <= ncols; ++c) {
            // The zone grid alone decides what belongs to the domain; region cells outside it are
            // neither checked nor counted.
            if (zoneGridData[r][c] == nodata) continue;
            // Regions start at code 1, whereas zones may also use code 0.
            const int32_t code = CodeOf(regions[r][c], 1);
            if (code < 1)
                ReportFatal((std::string("FATAL: invalid region code in ") + regionPath +
                       "!\n (codes has to be between 1 and " + std::to_string(kMaxZoneCode) +
                       ")!\n").c_str(),
                      kCodeInvalidCode);
            if (map[code] != 0) continue;
            if (++regionCount > maxRegions)
                ReportFatal((std::string("FATAL: too much zones in ") + regionPath + ", (max. " +
                       std::to_string(maxRegions) + ")!\n").c_str(),
                      kCodeTooManyCodes);
            if (code > largestRegionCode) largestRegionCode = code;
            map[code] = regionCount;
            codes[regionCount] = code;
        }

    // 2. ascending order
    if (regionCount > 1) SortByCode(codes, regionCount, map, [](int32_t code) { return code; });
    std::free(regionRankOfCode);
    regionRankOfCode = static_cast<int32_t*>(
        alloc_buffer(static_cast<int32_t>((largestRegionCode + 1) * sizeof(int32_t)), kSiteTables));
    std::memcpy(regionRankOfCode, map.data(), (largestRegionCode + 1) * sizeof(int32_t));

    // 3. centroids
    std::free(regionCentroids);
    // The cell counts below are increased without being set first, so they depend on this buffer
    // starting out zeroed.
    regionCentroids = static_cast<centroidrecord*>(
        alloc_buffer(static_cast<int32_t>((regionCount + 1) * sizeof(centroidrecord)), kSiteTables));
    std::vector<double> rowSums(regionCount + 1, 0.0), colSums(regionCount + 1, 0.0);
    for (int32_t r = 1; r <= nrows; ++r)
        for (int32_t c = 1; c <= ncols; ++c) {
            if (zoneGridData[r][c] == nodata || regions[r][c] == nodata) continue;
            const int32_t k = regionRankOfCode[static_cast<int32_t>(regions[r][c])];
            rowSums[k] += r;
            colSums[k] += c;
            regionCentroids[k].regionCells += 1;
        }
    for (int32_t k = 1; k <= regionCount; ++k) {
        centroidrecord& centroid = regionCentroids[k];
        // A region enters the table only through a domain cell, so the divisor is at least 1 as
        // long as the nodata value is not itself a valid region code.
        centroid.meanRow = rowSums[k] / centroid.regionCells;
        centroid.meanCol = colSums[k] / centroid.regionCells;
        // The cast cuts off the fraction: cells in columns 2, 3 and 3 have a mean of 2.67 and give
        // centroid column 2. For a curved or split region that cell may lie outside the region.
        centroid.centroidRow = static_cast<int32_t>(centroid.meanRow);
        centroid.centroidCol = static_cast<int32_t>(centroid.meanCol);
    }
    return regionCentroids;
}

// Needs the zone tables, so it has to run after RankZones. Without an output list there is nothing
// to check.
void defaultini::CheckOutputListZones() {
    if (processNumber != 0 || !outputList) return;
    const ValueSource source{ControlFilePlace(controlFilePath) +
                                 ", [output_list]",
                             kCodeControlFile};
    for (int32_t k = 1; k <= outputListCount; ++k) {
        const int32_t code = outputList[k];
        // The order of the tests matters: the two range tests keep the lookup inside the map, and
        // an entry of 0 then marks a code in range that no cell carries. With zones 2 and 5, code
        // 3 fails on the lookup and code 6 on the range.
        if (code < 0 || code > largestZoneCode || zoneIndexOfCode[code] == 0)
            RefuseValue(diag, source, "code " + std::to_string(k) + " in output-list",
                        std::to_string(code),
                        std::string("which is no zone of the zone grid ") +
                            memoryGrids[kZoneGridRecord].path);
    }
}
