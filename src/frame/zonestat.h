#pragma once
// zonalstatistic: one statistic table of one quantity.  Per time step it
// collects the value of every cell into the cell's zone, forms the
// area-weighted zone means and the area-weighted total, aggregates them over
// an interval of steps, buffers the finished rows and appends them to a
// tab-separated text file.
//
// The statistics registry: a table enters itself into the first free record
// when it writes its header, so that the external coupling can read its
// latest finished row through the record's pointers.
#include <cstdint>
#include <cstdio>
#include <string>

#include "frame/outfile.h"

class cDiagStream;

// Accumulator of one zone of a statistic table (index 0..zones; the creator
// owns the array and fills code and share from the zone table).
struct zonestatrecord {
    double count;   // sum of the weights added this step (or interval)
    double sum;     // sum of value x cell area x weight
    double code;    // zone code
    double share;   // zone's share of the model area
    double area;    // sum of cell area x weight
};

// One record of the statistics registry: ten 8-byte words.  A record whose
// currentValues pointer is null is free.
struct statregistryrecord {
    int64_t year, month, day, hour;   // copies taken when the header is written
    int64_t columnCount;
    double* currentValues;
    double* accumulatedValues;
    double* shares;
    char* title;
    int64_t* codes;
};

// Number of records the application gives the registry (one more is allocated).
constexpr int32_t kStatRegistryCount = 200;

// Allocates count + 1 zeroed registry records; free with FreeStatRegistry.
statregistryrecord* AllocateStatRegistry(int32_t count);
void FreeStatRegistry(statregistryrecord* registry);
// Index of the first free record among 0..count-1, or -1 when all are in use.
int32_t FindFreeStatRecord(const statregistryrecord* registry, int32_t count);

// Size of the row buffer of a statistic table, in bytes.
constexpr int64_t kStatBufferBytes = 2097152;
// Bytes of a buffered row besides its values (date and value pointer).
constexpr int64_t kStatRowOverheadBytes = 32;
// Statcodes below this make a table inactive.
constexpr int32_t kStatcodeActive = 1001;
// Precision from which values are written with "%.6g".
constexpr int32_t kStatPrecisionGeneral = 99;
// Value returned by WriteStatHeader of an inactive table.
constexpr int64_t kStatInactive = -1;

// Creates the files of the tables set up since the run began, with their
// headers, in the order they were set up (see zonalstatistic::OpenStatFile).
void WriteWaitingStatHeaders();

class zonalstatistic {
public:
    struct row {
        int64_t year, month, day, hour;
        double* values;
    };

    // result: 0 success, 1 failure (reported).  fileName is a buffer of at
    // least 1201 bytes: a relative name gets the output directory in front,
    // in place.
    zonalstatistic(int32_t& result, cDiagStream* diag, statregistryrecord* registry,
                   int32_t registryCount, double** cellAreaGrid, int32_t nrows, int32_t ncols,
                   zonestatrecord*& zones, int32_t zoneCount, int32_t statcode,
                   int32_t precision, char* fileName, const char* outputDirectory,
                   int32_t selectedCount, int32_t* selectedCodes);
    // Frees what DeleteStatistic has not freed (it writes nothing).
    virtual ~zonalstatistic();

    virtual void OpenStatFile(const char* mode);
    virtual void CloseStatFile();
    virtual void WriteStatBuffer();
    virtual void AddZoneValue(int32_t row, int32_t column, int32_t zone, double value,
                              double weight);
    virtual void StartStatStep();
    virtual void FinishStatStep(int64_t year, int64_t month, int64_t day, int64_t hour);
    virtual int64_t WriteStatHeader(const char* quantity, const char* partName,
                                    statregistryrecord* registry, int32_t registryCount);
    virtual void DeleteStatistic();
    // Names the table's file among the run's outputs before its header is
    // written, as written by owner or, when that is empty, by the text made
    // of quantity and part.
    void PlanStatFile(const char* quantity, const char* partName) const;
    // Who writes the table, in the words of a FATAL about its file
    // ("[temperature] statistic file"); set before WriteStatHeader.
    std::string owner;

    bool IsActive() const { return type > 0; }
    // Between StartStatStep and FinishStatStep: whether this step completes a
    // row, and whether that row fills the buffer, so that FinishStatStep
    // writes the buffer to the file (and reports it).
    bool StepClosesRow() const { return stepsInInterval == interval; }
    bool StepWritesBuffer() const {
        return IsActive() && StepClosesRow() && rowsUsed + 1 >= rowCapacity;
    }

    // ---- members ----
    int32_t constructed = 0;
    cDiagStream* diag = nullptr;
    zonestatrecord* zones = nullptr;        // non-owning
    row* rows = nullptr;
    int64_t lastYear = 0, lastMonth = 0, lastDay = 0, lastHour = 0;
    int64_t columnCount = 0;
    double* currentValues = nullptr;        // columns 1..columnCount
    double* accumulatedValues = nullptr;
    double* shares = nullptr;
    char* title = nullptr;                  // owned, 1200 bytes
    int64_t* codes = nullptr;
    int64_t rowCapacity = 0, rowsUsed = 0, valuesInRow = 0;
    double** cellArea = nullptr;            // non-owning "RelCellArea" data or null
    int32_t nrows = 0, ncols = 0;
    double nodata = -9999.0;
    int32_t zoneCount = 0, precision = 0, type = -1, interval = 0, selectedCount = 0;
    int32_t* selectedCodes = nullptr;       // non-owning, 1..selectedCount
    char path[1201] = {0};
    char directory[1201] = {0};
    cOutputFile file;
    // The header made while the run is set up, written by
    // WriteWaitingStatHeaders once every file of the run has been checked.
    bool headerWaits = false;
    std::string waitingHeader;
    int32_t stepsInInterval = 0;
    double* intervalCount = nullptr;
    double* intervalSum = nullptr;
    double* intervalArea = nullptr;
    int32_t* selectedIndex = nullptr;       // per selected column its zone index
    // Per zone 0..zones the cells left out this step (or interval) because
    // they held nodata; a zone of such cells only has no value.
    double* nodataCells = nullptr;
    double* intervalNodataCells = nullptr;

private:
    bool HasZoneColumns() const { return type == 2 || type == 4 || type == 5 || type == 6; }
    bool SumsOverInterval() const { return type == 3 || type == 4 || type >= 6; }
    int64_t TotalColumn() const { return HasZoneColumns() ? columnCount : 1; }
    int32_t ZoneColumnCount() const;
    int64_t ZoneOfColumn(int64_t column) const;
    void FreeBuffers();
    // The mean of a zone: sum / area over the cells that had a value; nodata
    // when every cell offered was left out; 0 when no cell was offered.
    double ZoneValue(double count, double sum, double area, double leftOut) const {
        if (count > 0) return sum / area;
        return leftOut > 0 ? nodata : 0.0;
    }
};
