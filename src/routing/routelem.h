#pragma once
// routingclass: one routing element, the run-time form of one routing
// description of "[routing_model]": the target subbasin (TG) with the
// channels of its tributaries (OL), of its summed tributary groups (SUMTRIB)
// and of its inflows (ZL).  The routing model creates one element per
// description while it reads the section and feeds it entry by entry.
//
// The implementation is spread over several files by topic:
//   routelem.cpp   construction, inflows, partial areas and teardown
//   wqtable.cpp    channel hydraulics and waterlevel-discharge tables
//   routstep.cpp   the channel state and the routing of one step
//   routstate.cpp  external inflows per step and the records in the
//                  storage content file
//   routriver.cpp  the river records of the soil model's river exchange
//   routirrig.cpp  the irrigation withdrawals from the rivers and reservoirs
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frame/datedtotal.h"
#include "frame/modobj.h"
#include "frame/tracerops.h"
#include "routing/abstract.h"
#include "routing/reservoir.h"
#include "routing/tsfile.h"

class cOutputFile;

struct riverflowrecord;
class cStoredFile;

// Codes of the routing element.
constexpr int32_t kCodeRoutingMemory = 1;
constexpr int32_t kCodeInflowTableMissing = 37;
constexpr int32_t kCodeInflowTableSearch = 38;

// Row buffer of an external inflow table, bytes.
constexpr int64_t kInflowTableBytes = 100000;
// Years below this are written with two digits: 1900 is added.
constexpr int32_t kShortYearLimit = 1000;
constexpr int32_t kShortYearBase = 1900;
// Conversions between m³/s and mm per time step over A km² (dt in minutes).
constexpr double kM3sToMmFactor = 0.06;
constexpr double kMmToM3sFactor = 16.6666667;
// River infiltration a river misses by less than this (mm) is rounding.
constexpr double kLeastReportedMm = 1e-6;
// Difference in km² up to which the target area of the control file and the
// zone grid's area count as equal.
constexpr double kAreaTolerance = 0.001;

// The sub-channel at a channel's outlet end, which holds its storages.
constexpr int32_t kStorageSubChannel = 1;

// Kinds of channel, in the order the channels are numbered.
enum class channelkind { tributary, summed, inflow };

// Inflow modi of a ZL entry.
constexpr int32_t kInflowConstant = 1;
constexpr int32_t kInflowIntern = 3;
constexpr int32_t kInflowExtern = 4;

// Waterlevel-discharge table of one channel.  Row arrays have n+2 entries,
// rows 1..n+1 are used (row 1 the smallest, row n+1 the largest discharge).
struct wqtab {
    std::vector<double> q;           // specific discharge, l/s/km²
    std::vector<double> q_mm;        // the same in mm per time step
    std::vector<double> Q;           // discharge, m³/s
    std::vector<double> v;           // mean velocity, m/s
    std::vector<double> v_m;         // velocity in the main channel
    std::vector<double> v_f;         // velocity on the flood plain
    std::vector<double> t;           // travel time through the whole channel, h
    double S = 1;                    // number of sub-channels
    std::vector<double> R_m, R_f;    // hydraulic radii, m
    std::vector<double> d_m, d_f;    // water depths, m
    int32_t totalDelay = 0;          // (a + largest delay, rounded up) x S
    // Travel time through one sub-channel in sub-intervals, and its whole
    // part (the table file's delay).
    std::vector<double> travel;
    std::vector<int32_t> delay;
    std::vector<double> floodShare;  // Q_f / (Q_m + Q_f)
    // The channel's kinematic wave (routstep.cpp): the steady relation of
    // the table between the outflow and the water the whole channel holds,
    // piecewise linear between its rows.  Row 0 is an empty channel; rows
    // 1..n+1 the table's rows.  Flows in mm per time step, water in mm per
    // time step times steps (the flow times the travel time in steps).
    std::vector<double> waveFlow, waveWater;
    // Per row i = 1..n+2: the slope of the water over the outflow between
    // rows i-1 and i (the time a change of flow needs through the whole
    // channel, in steps); row n+2 extends the table above its top.
    std::vector<double> waveTime;
    // The channel is cut into this many cells of equal length, each holding
    // its share of that water.
    int32_t cells = 1;
    // Per segment i = 1..n+2 (the one that ends at row i): the shortest time
    // a change of flow needs through the whole channel on any segment up to
    // it, in steps.  A sub-interval is cut into internal steps none longer
    // than that time over the cells at the largest flow the channel carries
    // in it nor than longestInternal, and none shorter than
    // shortestInternal (steps).
    std::vector<double> fastestUpTo;
    double shortestInternal = 0, longestInternal = 0;
    // The internal step h (steps) the cells' balance below is made for, 0
    // before the first; per row i: the water a cell holds at the row's flow
    // plus h times that flow (the cell's balance), and one over the
    // balance's change per flow on the segment that ends at row i (row n+2
    // above the table).
    double internalStep = 0;
    std::vector<double> cellBalance, cellBalancePerFlow;
    // The row at which each cell's last step found its flow, where the next
    // search starts (it saves searching and changes no result).
    std::vector<int32_t> cellRow;
    // Channel state.  The cells' water and tracers are kept in the channel's
    // column of the shared channel arrays.  The two storages sit at the
    // channel's outlet end, sub-channel 1.  Per sub-channel 1..S (S+2
    // entries): the flood-plain share of the storages' outflow and that
    // outflow at the end of every sub-interval 1..a of the last step (mm per
    // step); the tracers' concentrations [1..T] in the main-channel and
    // flood-plain storages.
    std::vector<double> qvzuq;
    std::vector<std::vector<double>> Qaus;
    std::vector<std::vector<double>> tracerMain, tracerPlain;
};

// One channel of the element and its ten values (defaults applied).
struct routingchannel {
    channelkind kind = channelkind::tributary;
    int32_t code = 0;             // subbasin code, or the inflow number
    std::vector<int32_t> joined;  // SUMTRIB: the codes joined by "&"
    double km = 0, kf = 0;        // storage constants, h
    double sm = 0, sf = 0;        // the same in sub-intervals
    double cm = 0, cf = 0;        // their recession factors per sub-interval
    double bm = 0, bf = 0;        // widths, m
    double H = 0;                 // depth of the main channel, m
    double kstm = 0, kstf = 0;    // Manning-Strickler coefficients, m^(1/3)/s
    double sqrtI = 0;             // square root of the slope
    double L = 0;                 // length, m
    double A = 0;                 // catchment area, km²
    double qmin = 0, qmax = 0, n = 0, delta = 0;
    wqtab tab;
};

// One ZL entry of the element.
struct inflowentry {
    int32_t number = 0;  // 1..Z over the whole section
    int32_t modus = 0;
    int32_t column = 0;  // value column of an external table, from 1 with the dates first
    std::string fileName;
    std::unique_ptr<cTimeSeriesFile> table;
    std::vector<double> values;  // [0] water in m³/s, [1..T] tracer values
    // An internal inflow whose giving description is routed after this
    // one: its transfer arrives one step late.
    bool giverRoutedAfter = false;
};

// The flow arrays the routing model owns and its elements share.  Columns
// 1..N are the subbasins (their runoff, after their description has been
// routed their routed outflow), N+1..N+Z the inflows, in mm per time step;
// row 0 is water, rows 1..T tracer values.
struct routingflows {
    std::vector<std::vector<double>> subbasin;                  // [tracer][column]
    std::vector<std::vector<std::vector<double>>> subInterval;  // [tracer][sub-interval][column]
    // A channel's column: row 0 the water in each cell 1..cells of its
    // kinematic wave, rows 1..T the cells' tracer concentrations.
    std::vector<std::vector<std::vector<double>>> channel;             // [tracer][column][place]
    const std::vector<std::vector<double>>* observedWindow = nullptr;  // [lag][value column]
    const std::vector<int32_t>* observedColumn = nullptr;              // [subbasin]
    // mm per step of a subbasin's water per unit of its observed values
    std::vector<double> waterPerObserved;  // [subbasin]
    // For the target of every description routed in this step: the flow that
    // reached its outlet from its own runoff, its tributaries and its
    // external and constant inflows, without the water of transfers (internal
    // inflows), before irrigation, abstractions and reservoirs act on it,
    // m³/s.  Transfers into the description are capped against it.
    std::vector<double> untransferred;  // [subbasin]
};

// What irrigation takes from the rivers and reservoirs in one step, per
// subbasin 1..N, in mm over the subbasin; the routing model prepares it
// every step from irrigation's withdrawal records, its elements take it.
struct irrigationdemand {
    std::vector<double> river;      // what the subbasin's river has to give
    std::vector<double> reservoir;  // what the subbasin's reservoirs give
    std::vector<double> share;      // the subbasin's share of the basin area
    std::vector<double> taken;      // what the river gave (at most river)
    std::vector<char> done;         // the river's withdrawal of the step is taken
    // What the rivers and reservoirs could not give since irrigation last
    // collected it
    // (irrigation's fields give that much back); kept across steps.
    std::vector<double> shortfall;
};

// Counts of the entries of one description.
struct routingcounts {
    int32_t OL = 0, SUMTRIB = 0, joined = 0, ZL = 0, AL = 0, SP = 0;
    int32_t Channels() const { return OL + SUMTRIB + ZL; }
};

// What every element of a routing model shares (references, not owned).
struct routingsetup {
    cDiagStream* diag = nullptr;
    const char* controlFilePath = nullptr;
    int32_t subbasins = 0;  // N
    double dt = 0;          // time step, minutes
    int32_t tracers = 0;    // T
    tracer_info_table tracerTable = nullptr;
    memorygrid* grids = nullptr;
    zonerecord* zones = nullptr;
    int32_t* indexOfCode = nullptr;  // subbasin code -> index 1..N
    int32_t largestCode = 0;
    double** abfrel = nullptr;
    double** maxirrig = nullptr;                // [tracer][subbasin]
    double** maxirrigFromReservoirs = nullptr;  // [tracer][subbasin]
    int32_t lakeSwitch = 0;
    int32_t readStateFlag = 0;
    // grid geometry (the lakes' cells)
    int32_t nrows = 0, ncols = 0;
    double cellSize = 0, nodata = 0;
    const columnrange* validColumns = nullptr;
    const char* initialStateDirectory = nullptr;
    const char* outputDirectory = nullptr;
    int64_t startYear = 0, startMonth = 0, startDay = 0, startHour = 0;
};

class routingclass : public modelobject {
public:
    // Never throws: a failure leaves its code in error.
    routingclass(int32_t& error, const routingsetup& setup, const routingcounts& counts,
                 int32_t targetCode, double targetArea, double targetValue2);

    // ---- set-up (routelem.cpp) ----
    // Keeps an inflow's number and modus and, for the modus extern, opens its
    // table on the model start date.
    void SetInflow(int32_t ordinal, int32_t number, int32_t modus, const char* fileName,
                   int64_t startRow, double constantValue, int32_t column);
    // Partial-area shares of the target and its tributaries, and the check of
    // the target's area against the zone grid.
    void ComputePartialAreas();
    void DeleteModule() override;

    // ---- channel hydraulics (wqtable.cpp) ----
    // Builds the waterlevel-discharge table of channel c from its ten values;
    // returns the channel's total delay.
    int32_t BuildWQTable(int32_t c, int32_t code, const int32_t* joinedList, int32_t subIntervals,
                         bool observedFlag, const double values[10], double qmin, double qmax,
                         double intervals);
    // Velocity by Manning-Strickler in a rectangular section of width b;
    // depth, hydraulic radius and velocity are left in the out-arguments.
    double FlowVelocity(double Q, double b, double& depth, double& radius, double& velocity,
                        double kst, double sqrtI, double tolerance, int32_t roundLimit);
    // Table row of channel c for x mm per time step.
    int32_t WQTableIndex(int32_t c, double x) const;
    // Travel time through the whole channel c for x mm per time step, in
    // sub-intervals: between two table rows it follows the logarithm of the
    // discharge, so that it changes with the flow without steps.
    double ChannelTravelTime(int32_t c, double x) const;
    // One table file per channel, in the working directory.
    void WriteWQTables();
    // Largest total delay of the channels, at least lowerBound.
    int32_t MaxStorageElements(int32_t lowerBound) const;

    // ---- routing (routstep.cpp) ----
    // Keeps the shared flow arrays, puts the inflows' start values into them
    // and allocates the translation buffers of the element's channels.
    void ConnectFlowArrays(routingflows* shared);
    // Fills every channel with its current flow in steady state.  pass is
    // the warm-up pass (0 before it): from the pass in which a transfer has
    // arrived its inflow's channel takes the transfer's flow (m³/s), before
    // it the inflow's start value.
    void InitChannelBuffers(int32_t pass = 0);
    // Routes the description for one step; a month below 1 marks the warm-up.
    void RouteStep(int64_t y, int64_t m, int64_t d, int64_t h);
    // Water held in channel c (translation buffer and both storages), in the
    // channel's mm per time step times steps.
    double ChannelStorage(int32_t c) const;
    // Keeps the share keep of the water channel c holds (on its way and in
    // its storages); the rest is taken out.
    void KeepShareOfChannelWater(int32_t c, double keep);
    // The observed discharge channel c takes as its inflow in this step, in
    // its water's mm per step, when it takes one (routing switch 2, a column
    // of its subbasin, a value of 0 or more).
    bool ObservedInflow(int32_t c, double& water) const;
    // Column of channel c in the flow arrays.
    int32_t ColumnOf(int32_t c) const;
    double GetAbstractionSum() const { return abstractionSum; }

    // ---- inflows per step and saved state (routstate.cpp) ----
    void ReadExternalInflows(int64_t y, int64_t m, int64_t d, int64_t h);
    void WriteStorage(cOutputFile& file) const;
    void ReadStorage(cStoredFile& file);
    // Whether channel c is an internal inflow, the receiving end of a transfer.
    bool IsTransferInflow(int32_t c) const;
    // The water and tracers of a transfer in transit to column col, behind the
    // last position of the inflow's channel (none in older files).
    void ReadTransferInTransit(cStoredFile& file, int32_t col, const std::string& channel);
    // Ends the run when river records follow the channel of subbasin code in
    // the file and the set-up keeps none, or the other way round.
    void ExpectRiverRecords(cStoredFile& file, const std::string& description,
                            int32_t code) const;
    // The storages of channel c: their outflow (converted to this run's
    // time step and sub-intervals), share, tracers and a transfer in
    // transit; skips the further sub-channels of earlier files.
    void ReadChannelStorages(cStoredFile& file, int32_t c, const std::string& channel);
    // The cells of channel c from those read from a file (stored[tracer row]
    // [1..cells]: water in mm, tracer concentrations), shared out over this
    // set-up's cells when their number differs.
    void RegridCells(const std::vector<std::vector<double>>& stored, int32_t c);
    // This run's time step over the step of the state being read: water in
    // mm per step of the file times it is water in mm per step of this run.
    double storedStepRatio = 1;
    // The tracer concentrations of sub-channel j's storages, behind its
    // flood-plain share.
    void ReadStorageTracers(cStoredFile& file, wqtab& tab, int32_t j, const std::string& channel);

    // ---- abstractions and reservoirs (routworks.cpp) ----
    // The next AL or SP entry of the description, from the stream's position.
    void SetAblaufModus(int32_t ordinal, routingdescription& text);
    void SetSpeicherParams(int32_t ordinal, routingdescription& text);
    // Rule sections, once all descriptions are read.
    void InitReservoirs(std::FILE* controlFile);
    // The start outflow of every reservoir: its rules run their sub-steps of
    // the routing time step, so this waits until the time step has been
    // checked against the runoff's.
    void StartReservoirOutflows();
    void ReadAbstractionRules(std::FILE* controlFile);
    // Abstractions and reservoirs act on the outlet flow of the step.
    void RouteOutletWorks(int64_t y, int64_t m, int64_t d, int64_t h);
    void FlushOutputs();
    // Creates the AL and SP objects of the counts.
    void CreateOutletWorks();
    // Flushes every abstraction and reservoir at the teardown; returns the
    // teardown report's part on them.
    std::string FlushOutletWorks();
    // The lake grids of a reservoir when lake modelling is on; throws 33.
    void BindLakeGrids(SP_class& reservoir);
    std::vector<AL_class> abstractions;  // 1..AL
    std::vector<SP_class> reservoirs;    // 1..SP
    std::vector<double> Z;               // abstraction record [0..T]

    // ---- river records (routriver.cpp) ----
    // Keeps the soil model's river records (null allowed) and fills those of
    // the element's channel subbasins; number is the description's.
    void SetRiverflowTable(riverflowrecord* table, int32_t number);
    void FillRiverflowTable();
    // Takes the river infiltration of the last step out of channel c's
    // subbasins, never below a flow of 0; what their inflow cannot give is
    // kept per sub-interval for the channel's outflow.
    void TakeRiverInfiltration(int32_t c);
    // Takes what the inflow could not give out of channel c's outflow of the
    // step (in I), then out of the water the channel still holds; what that
    // cannot give either is a shortfall.
    void TakeRiverInfiltrationFromChannel(int32_t c);
    // Sum of the area weights of a summed channel's subbasins.
    double SubbasinWeights(const routingchannel& ch) const;
    // The flow a summed channel carries at the step's mean flows: the
    // area-weighted mean of its subbasins'.
    double SummedFlow(const routingchannel& ch) const;
    // The area in km² of the water in column x of the flow arrays when the
    // river infiltration is taken from it: the zone-grid area of the
    // subbasin and its tributaries (over the target's second value) for a
    // target routed before, the subbasin's own for any other.  Every volume
    // the soil and routing exchange through a river record uses it.
    double ColumnArea(int32_t x) const;
    std::vector<double> infiltrationLeft;  // [1..a], mm over the channel
    void WriteRiverRecord(cOutputFile& file, int32_t x) const;
    // Reads the record of subbasin x that follows channel c's state.
    void ReadRiverRecord(cStoredFile& file, int32_t c, int32_t x);
    // Water channel c holds after its routing step, m³, shared out to its
    // subbasin x: the most the soil of x may take from the river.
    double StoredRiverWater(int32_t c, int32_t x) const;
    // River infiltration that found no water in the river (mm over the
    // subbasins, summed over the run), and the steps it happened in beyond
    // rounding, for the warning at the end.
    double infiltrationShortfall = 0;
    DatedTotal infiltrationShortSteps{kLeastReportedMm};
    riverflowrecord* riverflowTable = nullptr;  // not owned

    // ---- irrigation (routirrig.cpp) ----
    // Keeps the step's irrigation demand of the routing model; null while
    // irrigation hands over no withdrawal records.
    void SetIrrigationTable(irrigationdemand* demand) { irrigation = demand; }
    // Takes the withdrawals of the channel subbasins that no element has
    // served yet out of their runoff, before the channels are routed.
    void TakeIrrigationFromTributaries();
    // Takes the target's withdrawal out of the outlet flow.
    void TakeIrrigationAtOutlet();
    // Volume in m³ that irrigation takes from the reservoirs of the target.
    double ReservoirIrrigationVolume() const;
    // What the last reservoir holds, offered to irrigation for the next step.
    void OfferReservoirToIrrigation(const SP_class& reservoir);
    // Area in km² of subbasin i alone (not of its tributaries).
    double SubbasinArea(int32_t i) const;
    irrigationdemand* irrigation = nullptr;  // not owned
    // Withdrawals that found no water in the rivers, m³ over the run, and
    // the steps they happened in beyond rounding.
    double irrigationShortfall = 0;
    DatedTotal irrigationShortSteps{kLeastReportedM3};
    // Books what the river of subbasin i could not give of its withdrawal w.
    void BookIrrigationShortfall(int32_t i, double w, double taken);
    // Books what the last reservoir could not give to irrigation in the step.
    void BookReservoirIrrigationDeficit();
    double reservoirDeficitBooked = 0;  // m³ of the reservoir's deficit booked

    // ---- units ----
    double M3sToMm(double Q, double area, double minutes) const {
        return Q * kM3sToMmFactor * minutes / area;
    }
    double MmToM3s(double x, double area, double minutes) const {
        return x * area * kMmToM3sFactor / minutes;
    }

    // ---- members ----
    routingsetup setup;
    routingcounts counts;
    int32_t targetCode = 0;
    double A_TG = 0;           // target area, km² (the zone grid's after the check)
    double v_TG = 1;           // target's second value
    int32_t subIntervals = 1;  // a
    bool observedFlag = false;
    std::vector<routingchannel> channels;  // 1..OL+SUMTRIB+ZL
    std::vector<double> shares;            // p_0 .. p_(OL+SUMTRIB)
    std::vector<inflowentry> inflows;      // 1..ZL
    routingflows* flows = nullptr;         // not owned
    double abstractionSum = 0;
    int64_t stepDate[4] = {0, 0, 0, 0};  // y, m, d, h of the step being routed

private:
    // The kinematic wave of channel c, then its two storages; the channel
    // inflow I is replaced by the channel's outflow.  decayRate holds each
    // tracer's decay per sub-interval (0 for a stable one).
    void PassChannel(int32_t c, int32_t col, const double decayRate[]);
    // Scratch of the wave, [tracer]: the concentrations flowing into the
    // next cell, their decay over one internal step, and the tracer masses
    // in the two storages and of their outflow over a sub-interval.
    std::vector<double> waveTracers, cellDecay, massMain, massPlain, massOut;
    // Step scratch: channel inflow I and outlet accumulator G, [tracer][sub-interval].
    std::vector<std::vector<double>> I, G;
    void BuildRows(routingchannel& ch);
    void DivideIntoSubChannels(routingchannel& ch);
    // The steady relation of the channel's water to its outflow, its cells
    // and its internal step.
    void BuildWave(routingchannel& ch);
    std::string TableFileName(int32_t c) const;
    // the tables' files, written once the run's files are checked
    void WriteWQTableFiles();
    std::string TableTitle(int32_t c) const;
    int32_t IndexOf(int32_t code) const { return setup.indexOfCode[code]; }
};
