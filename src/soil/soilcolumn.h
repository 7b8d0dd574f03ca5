#pragma once
// One soil column (one grid cell of the soil model) through one model
// sub-step: the water steps, the Darcy fluxes between the layers with the
// relaxed Picard iteration and the flux limiter, the upper boundary
// (infiltration, macropores, ponding), the sinks and sources (root uptake,
// soil evaporation, interflow, drains, river exchange, base flow) and the
// groundwater table with its recharge.
//
// The caller (the soil model's sub-step driver) keeps one SoilColumn per
// thread, binds it to a cell with Bind() and calls RunColumnSubstep() once per
// cell and model sub-step.  Everything the column needs of the model comes in
// through the four records below; the column touches no grid itself, so the
// driver stays the only part that knows the memory-grid table.
//
// Conventions: layers 1..n from the top, arrays of n + 1 entries with index 0
// for the soil surface; lengths in m, water contents in m3/m3, rates in m/s,
// amounts handed back in mm.  flux[k] is the flux across the bottom of layer
// k, positive upward; flux[0] is the surface flux (negative = infiltration).
#include <cstdint>
#include <string>
#include <vector>

#include "soil/heatrecords.h"

class soil_class;
class cDiagStream;
struct ColumnTracers;

// Return codes of RunColumnSubstep (0: the sub-step ran).
constexpr int kColumnOk = 0;
// A dump file was written with "-closeAfterDump" on: the run stops.
constexpr int kColumnCloseAfterDump = 199;
// The log file for slowly converging water steps could not be opened.
constexpr int kColumnLogOpenError = 5;

// Suction in m at which a layer holds its field capacity.
constexpr double kFieldCapacitySuction = 3.45;
// A layer counts as saturated above this share of its saturated content.
constexpr double kSaturatedShare = 0.9995;

// Model-wide settings, filled once at set-up from "[unsatzon_model]" and the
// model frame.  Read only while the columns run.
struct ColumnSettings {
    int methode = 2;                  // 2: one water step per sub-step; 3: dynamic count
    double max_error = 1e-5;          // Picard tolerance on the water content change
    double max_iterations = 100;      // Picard iteration limit (a floating value)
    double min_step_seconds = 0;      // dParameterMinStep, methode 3 only
    double dt_minutes = 1440;         // model time step
    int substeps = 1;                 // model sub-steps S per time step
    double k_sat_clay = 0;            // conductivity of a clay layer (clay_parameter 1)
    double reduced_k_sat = 1e-9;      // conductivity below the permafrost thaw depth
    bool groundwater_flow = false;    // groundwater flow model on
    int surface_water_interaction = 0;
    int lake_flow_control = 0;        // the [lake_model] flow control parameter
    double cell_size = 1000;          // edge length of a cell in m
    double nodata = -9999;
    bool dump_mode = false;           // "-dumpmode"
    bool close_after_dump = false;    // "-closeAfterDump"
    int process_number = 0;           // the convergence log is written by process 0
    std::string log_file = "modell_0.log";
    HeatSettings heat;                // "[heat_transfer]"; heat.on false: no heat transport
};

// One land-use layer of the cell (index l = 1..L of ColumnForcing::landuse).
struct ColumnLanduse {
    bool valid = false;               // the "landuse" l grid has a value at the cell
    int code = 0;                     // land-use code (dump files)
    double pot_transpiration = 0;     // "pot_transpiration" l, mm per time step
    double root_depth = 0;            // "root_depth" l, m
    double coverage = 1;              // "vegetation_coverage_degree" l
    double RootDist = 0, HReduDry = 0, TReduWet = 1, LimitReduWet = 0;  // land-use table
};

// The river a cell exchanges water with (river exchange with groundwater flow
// on).  The driver checks the cell's river link before the column runs and
// gives the column the river's state and its share of what the river can
// spare in this sub-step; the column never infiltrates more than that share,
// and the driver books what it took after the cell loop.
struct ColumnRiver {
    double discharge = 0;             // m3/s
    double velocity = 0;              // m/s
    double allowance = 0;             // most river water the column may take in the sub-step, m3
};

// What the cell receives for this model sub-step; filled by the driver from
// the grids, the subbasin arrays and the land-use table.  Read only.
struct ColumnForcing {
    double input = 0;                 // soil input grid, mm per time step
    double snow_solid = -1;           // "snowstorage_solid" mm; negative when absent
    double snow_runoff_share = 0;     // SR_Anteil of the cell's subbasin
    double potential_evaporation = 0; // "potential_evaporation", mm per time step
    // Silting-up water, mm per model sub-step: 0 none, 1 "DirectRunoffSiltingUp"
    // (goes to direct runoff), 2 "SurfStorSiltingUp" (joins the input).
    int silting_mode = 0;
    double silting = 0;
    double max_ponding = 0;           // "max_ponding_storage" mm; above 0: ponding cell
    bool lake_cell = false;           // "lake_codes" marks the cell
    // The cell belongs to a routed lake, which takes the pond's overflow at
    // its outlet: it is no direct runoff.
    bool routed_lake = false;
    std::vector<ColumnLanduse> landuse;  // index 1..L; entry 0 unused
    double flussdichte = 0;           // channel network density of the subbasin
    double kelsqlat = 0;              // inverse base-flow recession constant as stored
    double Q0 = 0;                    // largest base flow, mm per time step
    double tangens_beta = 0;          // "tangens_beta"
    bool external_gw_table = false;   // an external groundwater table is applied
    // With groundwater flow on: the water the aquifer took out of the cell in
    // its last sub-step (its "baseflow", mm; negative: water it gave), which
    // the column gives as its base flow in this sub-step.
    double aquifer_exchange = 0;
    int drainage_level = 0;           // "drainage_level"; drains need level > 0
    double drain_spacing = 0;         // "drainage_distance" m; drains need spacing > 0
    double clay_depth = 0;            // "clay_depth" m; above 0: a clay layer
    bool has_thaw_depth = false;      // "PermafrostThawDepth" has a value here
    double thaw_depth = 0;            // m below the surface (positive depth)
    double river_depth = 0, river_width = 0, kolmation = 0;
    ColumnRiver* river = nullptr;     // null: no river infiltration for this cell
    // Liquid-water fraction per layer for a column run without its own heat
    // transport; null: 1.  With heat transport the column uses its own.
    const double* liquid_fraction = nullptr;
    HeatForcing heat;                 // air and lower boundary (heat transport on)
};

// State of the cell that persists between sub-steps; read and written.
// theta, flux and head point at the cell's entries of the "theta", "q_down"
// and "hydraulic_heads" stacks, elevation at its "geodetic_heads" entry.
struct ColumnState {
    double* theta = nullptr;
    double* flux = nullptr;
    double* head = nullptr;
    const double* elevation = nullptr;
    // "groundwater_level": the deepest layer that is not saturated (the layers
    // below it are).  The set-up's scan finds the top saturated layer instead;
    // it converts its result once with GroundwaterLevelFromScan.
    double groundwater_level = 1;
    double groundwater_distance = 0;  // table elevation minus surface, negative below
    double theta_in_gwlevel = 0;      // "Theta_in_GWLEVEL"
    double baseflow = 0;              // "baseflow": base flow of the last sub-step, mm (written)
    double ponding_storage = 0;       // mm
    double infiltration_saturation = 0;  // flag of Infiltration()
    // The cell's entry of "Soil_Temperature_Stack" (levels 0..n), heat transport on.
    double* temperature = nullptr;
};

// Amounts of one model sub-step, mm (summed over its water steps) unless
// stated; set to zero by RunColumnSubstep.
struct ColumnOutputs {
    double directflow = 0, interflow = 0, drainage_flow = 0;
    double infiltration_excess = 0, total_infiltration = 0, macropore_infiltration = 0;
    double river_infiltration = 0, river_exfiltration = 0;
    double river_volume = 0;          // water taken from the river in the sub-step, m3
    double lake_overflow = 0;         // pond overflow of a routed lake's cell
    double groundwater_recharge = 0, percolation = 0, capillary_rise = 0;
    double baseflow = 0;              // n_w * c * base-flow rate ("baseflow", mm)
    double real_evaporation = 0;      // soil evaporation
    std::vector<double> real_transpiration;  // 0..L; 0 holds transpiration + evaporation
    // Root-zone and profile values after the last water step.
    double sb1 = 0, sb2 = 0, root = 0, mean_suction_root_zone = 0;
    int water_steps = 0;              // n_w ("number_of_substeps", methode 3)
    int last_iterations = 0;          // Picard iterations of the last water step
    double last_change = 0;           // its last largest change
    int heat_steps = 0;               // n_h (heat transport on)
    double thaw_depth = 0;            // "ThawDepthTMod", m (negative below the surface)
    double frozen_in_groundwater = 0; // "frozenSoilInGroundwater", m
};

// Where and when the column runs: for dump files and the convergence log.
struct ColumnPlace {
    int row = 0, col = 0;
    int soil_index = 0;
    int call_hour = 0, call_day = 0, call_month = 0, call_year = 0;   // date of the call
    int model_hour = 0, model_day = 0, model_month = 0, model_year = 0;  // model's date
};

// Work arrays of one thread, reused for every cell.
class SoilColumn {
public:
    SoilColumn(int layers, int landuseLayers);

    // Binds the column to one cell for the following calls.
    void Bind(const soil_class& soil, const ColumnSettings& settings,
              const ColumnForcing& forcing, ColumnState& state);

    int n;                            // soil layers
    int L;                            // land-use layers
    const soil_class* soil = nullptr;
    const ColumnSettings* set = nullptr;
    const ColumnForcing* in = nullptr;
    ColumnState* st = nullptr;
    // Tracers of the bound cell, moved once per water step; null: none.
    ColumnTracers* tracers = nullptr;

    // Column arrays, n + 1 entries.
    std::vector<double> theta_start, theta_relaxed, theta_balance, suction_start;
    std::vector<double> interflow, river_in, river_out, rise_in, ksat_eff;
    std::vector<double> macro_capacity, macro_in, uptake, soil_evap, etr, root_share;
    std::vector<double> gw_drain, fc;  // fc: field capacity per layer
    // same_k_table[k]: layers k and k + 1 have the same conductivity table,
    // so a look-up in one serves the other.
    std::vector<char> same_k_table;
    const soil_class* fc_soil = nullptr;  // the soil fc and same_k_table describe
    // Contents at the very start of the water step, before the changes made
    // ahead of the Picard iteration (theta_start holds the contents after them).
    std::vector<double> theta_begin;
    std::vector<double> scratch;
    // Land-use arrays, L + 1 entries: demand and real transpiration of the step.
    std::vector<double> transp_demand, transp_real;
    HeatWork heat;                    // heat arrays (heat transport on)

    // Values of the current water step.
    int g = 1;                        // groundwater-table layer
    int active = 1;                   // active layer count
    int clay_layer = 0;
    int root_layers = 0;              // from the last DistributeUptake
    int water_steps = 1;              // n_w
    double dt_w = 0;                  // water step length, s
    double c = 0;                     // 1000 * dt_w: m/s -> mm per water step
    double input_rate = 0;            // r_X, m/s (after macropores)
    double snow_rate = 0;             // r_W, m/s
    double silting = 0;               // sigma, mm of the water step
    double macro_sum = 0;             // macropore infiltration, mm
    double drainage_rate = 0;         // drain outflow, m/s
    double drainage_share = 0;        // drain part of the drain layer's lateral outflow
    double baseflow_rate = 0;         // m/s, negative when water enters from below
    int last_layer = 1;               // deepest layer of the Picard iteration
    int last_interface = 0;           // deepest interface whose flux is computed
    double river_in_sum = 0, river_out_sum = 0;  // m/s
    double river_volume = 0;          // river water taken by the finished water steps, m3
    double mean_suction = 0;          // last mean suction of UpdateConductivities
    double evaporation = 0;           // soil evaporation of the step, mm
    double pond_start = 0;            // surface water of the step, mm (ponding cells)
    double lake_overflow = 0;         // pond overflow to a routed lake's outlet, mm

    // Liquid-water fraction per layer: the column's own with heat transport,
    // else the forcing's (null: 1 everywhere).
    const double* liquid = nullptr;
    double Liquid(int k) const { return liquid ? liquid[k] : 1.0; }
};

// Runs the water steps of one model sub-step for the bound cell; fills out.
// Returns kColumnOk, kColumnCloseAfterDump (after the dump file is written;
// the caller reports it with ReportCloseAfterDump and stops with that code)
// or kColumnLogOpenError (report with ReportLogOpenError).  Safe to call on
// many threads at once for different cells.
int RunColumnSubstep(SoilColumn& column, const ColumnPlace& place, ColumnOutputs& out);

// Number of water steps of the sub-step (methode 2: 1; methode 3: dynamic).
int WaterStepCount(const SoilColumn& column);

// Messages of the two stops, written by the calling thread.
void ReportCloseAfterDump(cDiagStream* diag);
void ReportLogOpenError(cDiagStream* diag, const std::string& logFile);

// The water-step convention of "groundwater_level" from the set-up's scan,
// which gives the top saturated layer (0 when it found none).
int GroundwaterLevelFromScan(int topSaturatedLayer, int layers);

// The deepest layer, counting up from n, whose content is at most
// kSaturatedShare of saturation (1 when all layers are saturated).
int GroundwaterTableLayer(const soil_class& soil, const double* theta, int layers);

// Depth integral (mode 1, m of water for water contents) or thickness-
// weighted mean of value / theta_s (other modes) from top to bottom (m below
// the surface); bottom 9999 means the whole profile; the nodata value when
// bottom <= 0 or top < -1e-4.  A range thinner than 1e-8 m gives 0 (mode 1)
// or the top layer's value / theta_s.
double DepthIntegral(const soil_class& soil, const double* values, int mode, double top,
                     double bottom, double nodata);

// Mean water content of the root zone ("SB_1_grid"): the water of the layers
// down to the root depth divided by it; theta[1] for a root depth that is
// not above 1e-8 m.
double RootZoneWaterContent(const soil_class& soil, const double* theta, double rootDepth,
                            double nodata);

// Storage coefficient of the groundwater-table layer g ("gw_storage_coeff_1"):
// theta_s minus field capacity, at least 0.01.
double GroundwaterStorageCoefficient(const soil_class& soil, int g);

// Checks a soil type for values the column divides by (layer thickness,
// saturated content above the residual one, conductivities); an empty
// string when it is fit, else the reason.
std::string CheckColumnSoil(const soil_class& soil);
// A drain spacing the drains can use (above 0).  The set-up rejects others
// where "drainage_distance" is read.
inline bool DrainSpacingValid(double spacing) { return spacing > 0; }
