// glacierrecord and elevationband: size, volume-area relation and elevation
// bands of one dynamic glacier, and the operations that add or remove
// glacier fractions at the margin cells held in the bands.
#include "surface/glacier.h"

#include <cmath>
#include <cstdio>

namespace {

// Passes of one band's change before the remainder is given up.
constexpr int kBandPasses = 5;
constexpr double kSquareMetresPerKm2 = 1000000;
constexpr double kMillimetresPerMetre = 1000;

// Area (km2) of a volume (1e6 m3) by the volume-area relation; 0 for no volume.
double AreaOfVolume(double volume, double scaling, double exponent) {
    // The negated test also turns NaN away, and a negative volume never reaches pow, where a
    // fractional exponent would give NaN.
    if (!(volume > 0)) return 0;
    // Inverts volume = scaling * area^exponent; a volume equal to scaling gives an area of 1 km2.
    return std::pow(volume / scaling, 1.0 / exponent);
}

}  // namespace

// ---------------------------------------------------------------------------
// elevationband
// ---------------------------------------------------------------------------

void elevationband::AddCell(double* fraction, double* code) {
    // The three vectors run in parallel, index i being one cell in each. Pointers into the grids
    // are stored, so the grids must stay in place until the band is cleared.
    fractionCells.push_back(fraction);
    codeCells.push_back(code);
    flags.push_back(0);
    cellCount++;
}

void elevationband::Clear() {
    cellCount = 0;
    fractionCells.clear();
    codeCells.clear();
    flags.clear();
}

// A flag raised here stays raised until Clear, so a cell once full or empty is out for later
// counts too. Direction 0 leaves the flags as they are.
int64_t elevationband::CountChangeable(double direction) {
    if (direction == 0) return 0;
    int64_t count = 0;
    for (size_t i = 0; i < fractionCells.size(); i++) {
        const double f = *fractionCells[i];
        const bool changeable = direction > 0 ? f < 1 : f > 0;
        if (flags[i] == 0 && changeable)
            count++;
        else
            flags[i] = 1;
    }
    return count;
}

double elevationband::ChangeCells(double d) {
    // 1. the band's change over its changeable cells
    int64_t k = 0;
    // A cell that left the glacier in an earlier sweep still has flag 0, so its share counts here
    // and goes to the remaining cells in the later passes.
    for (int flag : flags)
        if (flag == 0) k++;
    double X = d * static_cast<double>(k);
    double a = X;
    for (int pass = 1; pass <= kBandPasses; pass++) {
        // 2. an equal share per cell that took its whole share last time
        const double b = k > 0 ? X / static_cast<double>(k) : 0.0;
        // X is the amount this pass starts with and a what is still unplaced. With d = -0.5 and
        // fractions 0.2 and 0.9, X is -1: the first cell gives 0.2, the second 0.5, and a ends at
        // -0.3. The next pass takes that from the second cell alone, which goes from 0.4 to 0.1.
        a = X;
        k = 0;
        for (size_t i = 0; i < fractionCells.size(); i++) {
            if (flags[i] != 0 || *codeCells[i] < 0) continue;
            double& fraction = *fractionCells[i];
            const double v = fraction + b;
            if (v < 0) {
                // the cell leaves the glacier
                a -= b - v;
                fraction = 0;
                *codeCells[i] = kNoGlacierCode;
            } else if (v > 1) {
                // Only the part that fitted counts as placed: 0.8 with a share of 0.5 takes 0.2.
                // In later passes a full cell takes nothing.
                a -= b - (v - 1);
                fraction = 1;
            } else {
                fraction = v;
                a -= b;
                k++;
            }
        }
        // 3. placed, or nothing more can be placed
        if (std::fabs(a) <= kGlacierChangeTolerance || std::fabs(X - a) <= kGlacierChangeTolerance)
            return a;
        X = a;
    }
    // 4. still a remainder after the last pass
    std::fprintf(stderr,
                 "error: could not remove or add the required number of cells for the glacier\n");
    return a;
}

// ---------------------------------------------------------------------------
// glacierrecord
// ---------------------------------------------------------------------------

glacierrecord::glacierrecord(int32_t code_, int32_t numElevBands_,
                             int32_t extraWeightFactorBand0_, int32_t subbasin_,
                             double VAscaling_, double VAexponent_, double volume_,
                             double area_, double cellSize_)
    : code(code_), cellSize(cellSize_), area(area_), volume(volume_), referenceArea(area_),
      referenceVolume(volume_), VAscaling(VAscaling_), VAexponent(VAexponent_),
      numElevBands(numElevBands_), extraWeightFactorBand0(extraWeightFactorBand0_),
      subbasin(subbasin_) {}

// Adds to the running area, so a recount needs ResetCount first. The first cell sets both ends of
// the range even when updateRange is false.
void glacierrecord::AddCell(bool updateRange, double cellArea, double elevation,
                            double fraction) {
    const bool first = cellCount == 0;
    cellCount++;
    area += cellArea * fraction / kSquareMetresPerKm2;
    if (first) {
        minElevation = maxElevation = elevation;
    } else if (updateRange) {
        if (elevation > maxElevation)
            maxElevation = elevation;
        else if (elevation < minElevation)
            minElevation = elevation;
    }
}

void glacierrecord::ResetCount() {
    cellCount = 0;
    area = 0;
    minElevation = kNoMinElevation;
    maxElevation = kNoMaxElevation;
}

void glacierrecord::VolumeFromArea() {
    // The floor changes area itself, not just the volume derived from it.
    if (area <= kGlacierMinArea) area = kGlacierMinArea;
    volume = VAscaling * std::pow(area, VAexponent);
}

// A volume below the smallest glacier's is not raised: that would make ice
// every year a glacier melts to it.
void glacierrecord::AreaFromVolume() { area = AreaOfVolume(volume, VAscaling, VAexponent); }

void glacierrecord::ReferenceAreaFromVolume() {
    referenceArea = AreaOfVolume(referenceVolume, VAscaling, VAexponent);
}

void glacierrecord::SetIceMeltLimit() {
    // Cubic metres over square metres give metres of water: 500 m3 on 10000 m2 allow 50 mm.
    iceMeltLimit = iceArea > 0 && iceWater > 0 ? iceWater / iceArea * kMillimetresPerMetre : 0.0;
}

void glacierrecord::ComputeCellsToChange() {
    // Signed number of whole cells, negative for a shrinking glacier: 0.98 km2 against 1.0 km2
    // with 100 m cells gives -2.
    cellsToChange = (area - referenceArea) * kSquareMetresPerKm2 / (cellSize * cellSize);
    sweepRemainder = 0;
}

void glacierrecord::MakeElevationBands() {
    bands.clear();
    const int32_t n = numElevBands;
    if (n <= 0) return;
    // Needs a counted elevation range. If all cells lie at one height, h is 0 and no band contains
    // anything; AddCellToBand then uses band 0.
    const double h = (maxElevation - minElevation) / n;
    for (int32_t i = 0; i < n; i++)
        bands.push_back(std::make_unique<elevationband>(minElevation + i * h,
                                                        minElevation + (i + 1) * h));
}

void glacierrecord::AddCellToBand(double* fraction, double* code_, double elevation) {
    const size_t n = bands.size();
    for (size_t i = 0; i < n; i++) {
        // Bands exclude their upper bound, so the highest cell needs the second test; cells
        // outside the range go to the end bands.
        if (bands[i]->Contains(elevation) || (elevation >= maxElevation && i + 1 == n) ||
            (elevation <= minElevation && i == 0)) {
            bands[i]->AddCell(fraction, code_);
            bandCellCount++;
            return;
        }
    }
}

// Keeps the bands and their limits but drops their cells. CollectMarginCells and GrowGlacier read
// a zero bandCellCount as no cell found yet.
void glacierrecord::ClearBands() {
    for (auto& band : bands) band->Clear();
    bandCellCount = 0;
}

int64_t glacierrecord::CountChangeableCells(double direction) {
    int64_t count = 0;
    for (auto& band : bands) count += band->CountChangeable(direction);
    return count;
}

// Reads the flags set by CountChangeableCells, which must run first with the same direction.
double glacierrecord::ChangePerWeightedCell(double change) {
    // weights: band i counts n - i times, band 0 extraWeightFactorBand0 times more
    const int64_t n = static_cast<int64_t>(bands.size());
    double weighted = 0;
    for (int64_t i = 0; i < n; i++) {
        int64_t changeable = 0;
        for (int flag : bands[i]->flags)
            if (flag == 0) changeable++;
        // Matches the sweeps of UpdateGlaciers, where lastBand runs from 0 to n - 1 and band i is
        // reached n - i times. Three bands with 2, 4 and 1 changeable cells weigh 6 + 8 + 1 = 15;
        // an extra factor of 1 adds 2 * 3, so a change of -2.1 gives -0.1 per weighted cell.
        weighted += static_cast<double>(changeable * (n - i));
        if (i == 0) weighted += static_cast<double>(extraWeightFactorBand0 * changeable * n);
    }
    return weighted > 0 ? change / weighted : 0.0;
}

double glacierrecord::ChangeSweep(int32_t lastBand, double d) {
    sweepRemainder = 0;
    for (int32_t i = 0; i <= lastBand && i < static_cast<int32_t>(bands.size()); i++) {
        const int32_t times = i == 0 ? 1 + extraWeightFactorBand0 : 1;
        // Each call tries to place d per cell again, so the remainders add up; the caller sums
        // them over its sweeps to get what the next pass must place.
        for (int32_t t = 0; t < times; t++) sweepRemainder += bands[i]->ChangeCells(d);
    }
    return sweepRemainder;
}
