#pragma once
// memorygrid: one record of the memory-grid table through which all model
// parts exchange grids by name.  The table has kMemoryGridRecords records;
// record 0 holds no grid (only the table's settings), records 1..999 are used, index 1000 means "no record
// free".
#include <cstdint>
#include <string>

class zonalstatistic;
struct zonestatrecord;

constexpr int kMemoryGridRecords = 1001;
constexpr int kMemoryGridFull = 1000;   // index meaning "no free record"
constexpr int kPathBufferSize = 1201;   // paths hold at most 1199 characters
constexpr int kNameBufferSize = 101;    // names hold at most 100 characters
constexpr int kGridTableFullCode = 12;        // thrown when no record is free
constexpr int kRequiredGridMissingCode = 33;
// The same code under the name the set-up tables and the interpolators use.
constexpr int kNoFreeGridRecord = kGridTableFullCode;  // thrown when a required grid is missing

struct memorygrid {
    double** data;
    double** sumgrid;
    double** mingrid;
    double** maxgrid;
    double*** stack;
    int32_t levels;
    char* path;
    char* sumpath;
    char* minpath;
    char* maxpath;
    char* name;
    int32_t writecode;
    int32_t sumcode;
    int32_t writemin;
    int32_t writemax;
    int32_t minmaxset;
    int32_t fillcode;
    int32_t keepdata;
    double sumcount;
    int32_t vegcode;
    double** veggrid;
    char* vegpath;
    int32_t vegwrite;
    int32_t vegreset;
    double** vegstart;
    double** vegstop;
    double** vegduration;
    int32_t periodicity;
    int32_t periodcount;
    int32_t periodvalue2;
    int32_t periodsub;
    int32_t periodlast;
    char* periodunit;
    char* periodpath;
    unsigned char persistent;
    unsigned char temporary;
    double** savedgrid;
    int32_t persiststeps;
    int32_t persistcount;
    double defaultValue;
    char* outname;
    int32_t statcode;
    char* statfile;
    zonestatrecord* statzones;
    zonalstatistic* statistic;
    double** statzonegrid;
    int32_t* statzonemap;
    int32_t readcode;
    int32_t ownsoutname;
    int64_t datedcount;
    int64_t datedyear, datedmonth, datedday, datedhour;
    int64_t firstrow, lastrow;
    // Per cell: the steps with a valid value in sumgrid since it was last
    // written; a mean divides by it (only for mean codes of the tens digit).
    double** sumvalid;
    // 1: the grid is a state a later run reads back; its ASCII files hold
    // every value exactly.
    int32_t restartstate;
    // Only in record kTableSettingsRecord, for the whole table: 1 when the
    // run's aggregate grids (sums and means of years, months and days,
    // vegetation periods) carry the four-digit year in their names, since
    // the year modulo 100 would repeat within the run; 0 for that year.
    int32_t fullyearnames;
};

// The record that holds no grid but the settings of the whole table.
constexpr int kTableSettingsRecord = 0;

// Tens digits of the writecode from this one on ask for means, not sums.
constexpr int32_t kFirstMeanSumcode = 5;

// Allocates a zeroed table of kMemoryGridRecords records and gives records
// 1..1000 their defaults (levels 1, sumcount 1, periodicity -1, periodcount -1,
// persistent 1, readcode 1).  Released with FreeMemoryGridTable.  Null when
// the memory is not there.
memorygrid* AllocateMemoryGridTable();
void FreeMemoryGridTable(memorygrid* table);

// For a message about zone 0: "zone 0 of the zone grid <path>" and why a
// zone grid with 0 where the basin ends goes wrong (those cells become a
// subbasin of the model domain).  Zone 0 is a valid zone; a mask exported
// with 0 in place of its nodata value is the usual cause.
std::string ZoneZeroNote(const char* zoneGridPath);
