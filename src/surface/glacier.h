#pragma once
// glacierrecord and elevationband: one dynamic glacier of the snow model with
// its size, volume-area relation and elevation bands, each band holding the
// glacier's margin cells in one elevation interval.  A band refers to the
// cells' values in the grids "GlacierizedCells" and "GlacierCodes", so that
// changing a held cell changes the grids themselves.
#include <cstdint>
#include <memory>
#include <vector>

// Smallest area (km2) and volume (1e6 m3) a glacier keeps in the volume-area relation.
constexpr double kGlacierMinArea = 0.01;
constexpr double kGlacierMinVolume = 0.0543;
// Changes below this (cells) count as placed.
constexpr double kGlacierChangeTolerance = 0.00001;
// The code a cell gets when it leaves its glacier.
constexpr double kNoGlacierCode = -9999;

class elevationband {
public:
    elevationband(double lower, double upper) : lowerElevation(lower), upperElevation(upper),
                                                 width(upper - lower) {}
    void AddCell(double* fraction, double* code);
    void Clear();
    bool Contains(double elevation) const {
        return lowerElevation <= elevation && elevation < upperElevation;
    }
    bool HigherUpper(const elevationband& other) const {
        return other.upperElevation > upperElevation;
    }
    // Number of held cells that may change in the direction of the sign of
    // direction; every other held cell is flagged as unchangeable.
    int64_t CountChangeable(double direction);
    // Spreads d per changeable cell over the band; returns what is left unplaced.
    double ChangeCells(double d);

    double lowerElevation = 0, upperElevation = 0, width = 0;
    int64_t cellCount = 0;
    std::vector<double*> fractionCells;
    std::vector<double*> codeCells;
    std::vector<int> flags;
};

class glacierrecord {
public:
    glacierrecord() = default;
    glacierrecord(int32_t code, int32_t numElevBands, int32_t extraWeightFactorBand0,
                  int32_t subbasin, double VAscaling, double VAexponent, double volume,
                  double area, double cellSize);

    void AddCell(bool updateRange, double cellArea, double elevation, double fraction);
    // Area to volume keeps the smallest glacier's volume; volume to area
    // keeps no floor: a glacier without volume has no area.
    void VolumeFromArea();
    void AreaFromVolume();
    void ReferenceAreaFromVolume();
    void ComputeCellsToChange();
    void AddToVolume(double amount) { volume += amount; }
    void AddToReferenceVolume(double amount) { referenceVolume += amount; }
    void MakeElevationBands();
    void AddCellToBand(double* fraction, double* code, double elevation);
    void ClearBands();
    void ReleaseBands() { bands.clear(); }
    // Count, area and elevation range before a recount.
    void ResetCount();
    bool HasCountedCells() const { return minElevation != kNoMinElevation; }
    int64_t CountChangeableCells(double direction);
    double ChangePerWeightedCell(double change);
    double ChangePerWeightedCell() { return ChangePerWeightedCell(cellsToChange); }
    double ChangeSweep(int32_t lastBand, double d);
    // The ice melt each cell may give in the next step (mm over its glacier
    // part): the ice left spread over the glacier's area, 0 without ice.
    void SetIceMeltLimit();

    double GetArea() const { return area; }
    void SetArea(double a) { area = a; }
    double GetVolume() const { return volume; }
    void SetVolume(double v) { volume = v; }
    double GetReferenceArea() const { return referenceArea; }
    void SetReferenceArea(double a) { referenceArea = a; }
    double GetReferenceVolume() const { return referenceVolume; }
    void SetReferenceVolume(double v) { referenceVolume = v; }
    double GetCellsToChange() const { return cellsToChange; }
    int32_t GetExtraWeightFactorBand0() const { return extraWeightFactorBand0; }
    void SetExtraWeightFactorBand0(int32_t w) { extraWeightFactorBand0 = w; }

    static constexpr double kNoMinElevation = 10000;
    static constexpr double kNoMaxElevation = -10000;

    int32_t code = 0;
    double cellSize = 100;
    int64_t cellCount = 0;
    double area = 0;
    double volume = 0;
    double referenceArea = 0;
    double referenceVolume = 0;
    double VAscaling = 28.5;
    double VAexponent = 1.36;
    double minElevation = kNoMinElevation;
    double maxElevation = kNoMaxElevation;
    int32_t numElevBands = 1;
    double cellsToChange = 0;
    double sweepRemainder = 0;
    int64_t bandCellCount = 0;
    int32_t extraWeightFactorBand0 = 0;
    int32_t subbasin = 0;
    // The mass balance (mm times glacier fraction) and the fraction sum of
    // the glacier's cells before and after an update, and the shift that
    // keeps its mean balance.
    double oldBalanceSum = 0;
    double oldFractionSum = 0;
    double newBalanceSum = 0;
    double newFractionSum = 0;
    double balanceShift = 0;
    // The ice the glacier holds (m3 of water; its volume without firn and
    // snow), the area its cells cover (m2, share times cell area) and the
    // ice melt each cell may give in the next step.
    double iceWater = 0;
    double iceArea = 0;
    double iceMeltLimit = 0;
    std::vector<std::unique_ptr<elevationband>> bands;
};
