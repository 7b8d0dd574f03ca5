// Irrigation: the rules, the limits of groundwater and surface water, the
// share of the surface water per subbasin, the water balance and the set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <tuple>

#include "siltingfixture.h"
#include "surface/irrigate.h"
#include "setup/hru.h"
#include "tables/irrtable.h"

using namespace surfacetest;

namespace {

// The irrigation table: rules 1..n with their dates; record 0 holds n.
class RuleTable {
public:
    // origin 1 groundwater, 2 surface water; dates as (month, day, mm per day).
    void Add(int method, int origin, double minEtrEtp = 0,
             std::vector<std::tuple<int, int, double>> dates = {}) {
        auto& d = dateStore.emplace_back();
        irrigation_rule r{};
        r.code = static_cast<int32_t>(rules.size());
        r.method = method;
        r.origin = origin;
        r.min_etr_etp = minEtrEtp;
        r.tabcnt = static_cast<int32_t>(dates.size());
        d.months.push_back(0);
        d.days.push_back(0);
        d.amounts.push_back(0);
        for (const auto& t : dates) {
            d.months.push_back(std::get<0>(t));
            d.days.push_back(std::get<1>(t));
            d.amounts.push_back(std::get<2>(t));
        }
        rules.push_back(r);
    }
    irrigation_rule* Data() {
        rules[0].code = static_cast<int32_t>(rules.size()) - 1;
        auto it = dateStore.begin();
        for (size_t i = 1; i < rules.size(); ++i, ++it) {
            rules[i].month = it->months.data();
            rules[i].day = it->days.data();
            rules[i].amount = it->amounts.data();
        }
        return rules.data();
    }

private:
    struct Dates {
        std::vector<int64_t> months, days;
        std::vector<double> amounts;
    };
    std::vector<irrigation_rule> rules = std::vector<irrigation_rule>(1);
    std::list<Dates> dateStore;
};

const char* const kSection = "[irrigation]\n1\n60\ngw.stat 0\nsw.stat 0\n";

class Irrigation : public BasinFixture {
protected:
    // Zone 1: cells (1,1) and (1,2); zone 2: (1,3) and (2,1); (2,2) has zone
    // code 0; (2,3) lies outside.  Each zone has half of the 0.04 km².
    void Basin() {
        Zones({{1, 1, 2}, {2, 0, -9999}});
        precipitation = AddGrid("precipitation", 0);
        codes = AddGrid("irrigation_codes", 0);
        pumping = AddGrid("Max_Pumping", 1000);
        amounts = AddGrid("irrigation_amounts", 0);
        moisture = AddGrid("SB_1_grid", 0.2);
        low = AddGrid("SBLOW_grid", 0.25);
        high = AddGrid("SBHIGH_grid", 0.35);
        ratio = AddGrid("ETR2ETP", 1);
        AddGrid("root_depth1", 0.5);
        M.assign(zoneCount + 1, 0.0);
        R.assign(zoneCount + 1, 0.0);
        order = {0, 1, 2, 0, 0, 0};
        downstream.assign(zoneCount + 1, 0);
        description.assign(zoneCount + 1, 0);
    }
    int Build(const std::string& section = kSection, HRU* hrus = nullptr, double stepMinutes = 60) {
        std::string text = section;
        if (stepMinutes != 60) text.replace(text.find("\n60\n"), 4, "\n" + std::to_string(stepMinutes) + "\n");
        const std::string path = ControlFile(text);
        int32_t error = 0;
        part.reset(new irrigationclass(
            SURFACETEST_PART_HEAD(error, *this, "irrigation", path, indexOfCode.data(),
                                  zones.data(), zoneCount, largestCode),
            rules.Data(), SURFACETEST_PART_TAIL(*this, hrus)));
        return error;
    }
    // The wiring of the application, with routing on.
    void Wire(riverflowrecord* rivers = nullptr) {
        maxirrig[0] = M.data();
        fromReservoirs[0] = R.data();
        target.tributaries = order.data();
        target.downstream = downstream.data();
        target.description = description.data();
        part->SetRiverflowTable(rivers);
        part->SetIrrigationSupply(maxirrig, fromReservoirs);
        part->SetRoutingTarget(&target);
        part->SetAbfrel(abfrel);
    }
    void TearDown() override {
        if (part) {
            part->ClearTracers();
            part->DeleteModule();
            part.reset();
        }
        BasinFixture::TearDown();
    }
    void Step(int64_t hour, int64_t day, int64_t month) { part->RunTimeStep(hour, day, month, 2001); }
    // Water the records hand to routing: sum of amount x cell weight per subbasin.
    double Withdrawn(int z) { return part->GetSurfaceWaterWithdrawals()->records[z].sum; }

    RuleTable rules;
    std::unique_ptr<irrigationclass> part;
    double **precipitation = nullptr, **codes = nullptr, **pumping = nullptr,
           **amounts = nullptr, **moisture = nullptr, **low = nullptr, **high = nullptr,
           **ratio = nullptr;
    std::vector<double> M, R;
    std::vector<int32_t> order, downstream, description;
    double* maxirrig[1] = {nullptr};
    double* fromReservoirs[1] = {nullptr};
    routingtarget target{};
    double abfrel[3] = {0.04, 0.5, 0.5};
};

}  // namespace

// Method 1 with 24 mm on 15 June: 24 * 60/1440 = 1 mm in every hourly step of
// that day, nothing the day after; from groundwater at most "Max_Pumping".
TEST_F(Irrigation, FixedDatesSpreadOverTheStepsOfTheDay) {
    Basin();
    rules.Add(1, 1, 0, {{6, 14, 48}, {6, 15, 24}});
    codes[1][1] = codes[1][2] = 1;
    pumping[1][2] = 0.4;
    ASSERT_EQ(Build(), 0) << Console();
    Wire();
    for (int hour = 1; hour <= 3; ++hour) {
        precipitation[1][1] = precipitation[1][2] = 2;
        Step(hour, 15, 6);
        EXPECT_DOUBLE_EQ(amounts[1][1], 1.0);
        EXPECT_DOUBLE_EQ(amounts[1][2], 0.4);
        EXPECT_DOUBLE_EQ(precipitation[1][1], 3.0);
        EXPECT_DOUBLE_EQ(precipitation[1][2], 2.4);
        EXPECT_EQ(amounts[1][3], 0.0);   // no code
    }
    precipitation[1][1] = 2;
    Step(1, 16, 6);
    EXPECT_EQ(amounts[1][1], 0.0);
    EXPECT_DOUBLE_EQ(precipitation[1][1], 2.0);
}

// Method 3: below the lower threshold (0.2 < 0.25) the root zone is filled to
// the upper one over a day: (0.35 - 0.2) * 0.5 m * 1000 * 60/1440 = 3.125 mm
// per hour; the irrigation goes on while the moisture is below 0.35 and stops
// when it reaches it.
TEST_F(Irrigation, SoilMoistureRuleStartsGoesOnAndStops) {
    Basin();
    rules.Add(3, 1);
    codes[1][1] = 1;
    ASSERT_EQ(Build(), 0) << Console();
    Wire();
    Step(1, 1, 6);
    EXPECT_DOUBLE_EQ(amounts[1][1], 3.125);
    moisture[1][1] = 0.3;   // above the lower threshold: goes on unchanged
    Step(2, 1, 6);
    EXPECT_DOUBLE_EQ(amounts[1][1], 3.125);
    moisture[1][1] = 0.35;
    Step(3, 1, 6);
    EXPECT_EQ(amounts[1][1], 0.0);
}

// Method 4: ETR/ETP 0.5 below the rule's 0.7 starts (0.35 - 0.2) * 0.5 *
// 1000 * dt/1440 mm; once the ratio reaches 0.7 a daily step stops at once,
// an hourly one goes on until the root zone is full.
TEST_F(Irrigation, EvapotranspirationRatioRuleDailyAndHourly) {
    for (double dt : {1440.0, 60.0}) {
        SCOPED_TRACE(dt);
        Basin();
        rules = RuleTable();
        rules.Add(4, 1, 0.7);
        codes[1][1] = 1;
        ratio[1][1] = 0.5;
        ASSERT_EQ(Build(kSection, nullptr, dt), 0) << Console();
        Wire();
        Step(24, 1, 6);
        EXPECT_DOUBLE_EQ(amounts[1][1], 0.15 * 0.5 * 1000 * dt / 1440);
        ratio[1][1] = 0.7;
        Step(24, 2, 6);
        EXPECT_DOUBLE_EQ(amounts[1][1], dt >= 1440 ? 0.0 : 0.15 * 0.5 * 1000 * dt / 1440);
        part->DeleteModule();
        part.reset();
        TearDown();
        SetUp();
    }
}

// Surface water: both zones ask 4 mm in each of their two cells (q = 4).
// Zone 1's river can give 2 mm: ratio 2/4 = 0.5, each cell gets 2 mm (a
// subbasin whose supply covers half the demand gets half of it).  Zone 2's
// reservoirs give o = 3 mm and its river 0.5 of the remaining 1 mm (ratio
// 0.5): share (o + M (q - o)) / q = (3 + 0.5 * 1) / 4 = 0.875, 3.5 mm per
// cell, exactly the 3.5 mm taken.  Weighting the ratio against the reservoir
// depth in mm gave a * (3/3.5 * 1 + 0.5/3.5 * 0.5) = 3.71 mm: water from nowhere.
TEST_F(Irrigation, SubbasinSupplyScalesItsAmounts) {
    Basin();
    rules.Add(1, 2, 0, {{6, 15, 96}});   // 4 mm per hour
    codes[1][1] = codes[1][2] = codes[1][3] = codes[2][1] = 1;
    ASSERT_EQ(Build(), 0) << Console();
    Wire();
    M[1] = 2;
    M[2] = 0.5;
    R[2] = 3;
    Step(1, 15, 6);
    EXPECT_DOUBLE_EQ(amounts[1][1], 2.0);
    EXPECT_DOUBLE_EQ(amounts[1][2], 2.0);
    EXPECT_DOUBLE_EQ(amounts[1][3], 3.5);
    EXPECT_DOUBLE_EQ(amounts[2][1], 3.5);
    // For routing: the river ratios, the reservoir depths and the records
    // (sums over the two cells of each zone).
    EXPECT_DOUBLE_EQ(M[1], 0.5);
    EXPECT_DOUBLE_EQ(M[2], 0.5);
    EXPECT_DOUBLE_EQ(R[1], 0.0);
    EXPECT_DOUBLE_EQ(R[2], 3.0);
    EXPECT_DOUBLE_EQ(Withdrawn(1), 4.0);
    EXPECT_DOUBLE_EQ(Withdrawn(2), 7.0);
}

// Reservoirs alone: zone 1's reservoirs cover its 4 mm (R = 6), zone 2's
// half of it (R = 2, no river water): zone 1 gets 4 mm, zone 2 gets
// (o + M (q - o)) / q = (2 + 0 * 2) / 4 = half.
TEST_F(Irrigation, ReservoirsCoverTheirPartOfTheRequest) {
    Basin();
    rules.Add(1, 2, 0, {{6, 15, 96}});
    codes[1][1] = codes[1][3] = 1;
    ASSERT_EQ(Build(), 0) << Console();
    Wire();
    R[1] = 6;
    R[2] = 2;
    Step(1, 15, 6);
    // zone means: zone 1 asks (4 + 0) / 2 = 2 mm, fully from R; zone 2 the same
    // 2 mm, which R = 2 covers too: nothing is reduced.
    EXPECT_DOUBLE_EQ(amounts[1][1], 4.0);
    EXPECT_DOUBLE_EQ(amounts[1][3], 4.0);
    EXPECT_DOUBLE_EQ(R[1], 2.0);
    EXPECT_DOUBLE_EQ(R[2], 2.0);
    codes[2][1] = 1;   // zone 2 now asks 4 mm: R gives 2, the river nothing
    M[1] = M[2] = 0;
    Step(2, 15, 6);
    EXPECT_DOUBLE_EQ(amounts[1][1], 4.0);
    EXPECT_DOUBLE_EQ(amounts[1][3], 2.0);
    EXPECT_DOUBLE_EQ(amounts[2][1], 2.0);
}

// River water taken upstream is missing downstream: zone 1 flows into zone 2.
// Zone 1 takes D = 2 mm over its share 0.5: zone 2 can take 3 - 0.5 * 2 / 0.5
// = 1 mm of its 4 mm request (ratio 0.25).  The river flows lose the volume
// 0.04 km² * 0.5 * 2 mm = 0.04 km²mm: 0.04 / (60 * 0.06) m³/s in both, and
// 0.04 / 0.02 = 2 mm of their depth over the subbasin's 0.02 km² of the
// zone grid, whatever the channel's hydraulic area (0.5 km²); zone 2 loses
// its own 0.02 km²mm as well: 3 mm.
TEST_F(Irrigation, UpstreamWithdrawalsLowerTheSupplyDownstream) {
    Basin();
    rules.Add(1, 2, 0, {{6, 15, 96}});
    codes[1][1] = codes[1][2] = codes[1][3] = codes[2][1] = 1;
    ASSERT_EQ(Build(), 0) << Console();
    riverflowrecord rivers[3] = {};
    for (auto& r : rivers) {
        r.flowm3s = 1.0;
        r.flow_mm[0] = 10.0;
        r.area = 0.5;
        r.subbasinkm2 = 0.02;
        r.routing_no = 1;
    }
    Wire(rivers);
    downstream[1] = 2;
    M[1] = 2;
    M[2] = 3;
    Step(1, 15, 6);
    EXPECT_DOUBLE_EQ(amounts[1][1], 2.0);
    EXPECT_DOUBLE_EQ(amounts[1][3], 1.0);
    EXPECT_DOUBLE_EQ(M[2], 0.25);
    const double lost1 = 0.04 * 0.5 * 2 / (60 * 0.06);
    const double lost2 = 0.04 * 0.5 * 1 / (60 * 0.06);
    EXPECT_NEAR(rivers[1].flowm3s, 1.0 - lost1, 1e-12);
    EXPECT_NEAR(rivers[2].flowm3s, 1.0 - lost1 - lost2, 1e-12);
    EXPECT_NEAR(rivers[1].flow_mm[0], 10.0 - 2.0, 1e-12);
    EXPECT_NEAR(rivers[2].flow_mm[0], 10.0 - 3.0, 1e-12);
}

// A downstream chain that loops back ends after as many hops as there are
// subbasins instead of running forever.
TEST_F(Irrigation, LoopingRoutingOrderEnds) {
    Basin();
    rules.Add(1, 2, 0, {{6, 15, 96}});
    codes[1][1] = 1;
    ASSERT_EQ(Build(), 0) << Console();
    Wire();
    downstream[1] = 2;
    downstream[2] = 1;
    M[1] = M[2] = 100;
    Step(1, 15, 6);
    EXPECT_DOUBLE_EQ(amounts[1][1], 4.0);
}

// A request over cells without area ([4] = 0) divides by nothing: the
// subbasin gets nothing instead of inf or NaN.
TEST(IrrigationSupply, RequestWithoutAreaGivesNothing) {
    zonestatrecord records[2] = {{0, 0, 0, 1, 0}, {2, 8, 1, 1, 0}};
    double reservoir[2] = {0, 0}, river[2] = {0, 5};
    int32_t order[3] = {0, 1, 0}, down[2] = {0, 0}, desc[2] = {0, 0};
    routingtarget target{order, down, desc};
    const SurfaceWaterAllocation a =
        AllocateSurfaceWater(records, 1, reservoir, river, target, nullptr, 60);
    EXPECT_EQ(a.request[1], 0.0);
    EXPECT_EQ(a.factor[1], 0.0);
    EXPECT_TRUE(std::isfinite(river[1]));
}

// Cells with zone code 0 lie in no subbasin: no water is taken for them, so
// they get no amount and keep their precipitation.
TEST_F(Irrigation, ZoneCodeZeroGetsNothing) {
    Basin();
    rules.Add(1, 1, 0, {{6, 15, 24}});
    codes[2][2] = codes[1][1] = 1;
    precipitation[2][2] = 5;
    ASSERT_EQ(Build(), 0) << Console();
    Wire();
    Step(1, 15, 6);
    EXPECT_EQ(amounts[2][2], 0.0);
    EXPECT_EQ(precipitation[2][2], 5.0);
    EXPECT_DOUBLE_EQ(amounts[1][1], 1.0);
    EXPECT_EQ(amounts[2][3], -9999.0);   // outside the model
}

// Over many steps with groundwater and surface-water rules, short supply and
// pumping limits: precipitation out = precipitation in + irrigation, and the
// irrigation is what was pumped plus what the records hand to routing.
TEST_F(Irrigation, WaterBalanceOverManySteps) {
    Basin();
    rules.Add(1, 1, 0, {{6, 15, 30}, {6, 16, 12}});   // groundwater
    rules.Add(1, 2, 0, {{6, 15, 48}, {6, 16, 96}});   // surface water
    rules.Add(3, 2);                                    // by soil moisture, surface water
    codes[1][1] = 1;
    codes[1][2] = 2;
    codes[1][3] = 3;
    codes[2][1] = 2;
    codes[2][2] = 2;   // zone code 0
    ASSERT_EQ(Build(), 0) << Console();
    Wire();
    downstream[1] = 2;
    double in = 0, out = 0, irrigated = 0, pumped = 0, withdrawn = 0;
    for (int step = 0; step < 48; ++step) {
        const int day = 15 + step / 24, hour = step % 24 + 1;
        M[1] = (step % 4) * 0.7;
        M[2] = (step % 3) * 1.1;
        R[1] = 0;
        R[2] = (step % 2) * 0.5;
        pumping[1][1] = (step % 5) * 0.3;
        moisture[1][3] = step % 7 < 3 ? 0.1 : 0.4;
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) {
                if (r == 2 && c == 3) continue;
                precipitation[r][c] = (step % 3) * 0.5;
                in += precipitation[r][c];
            }
        Step(hour, day, 6);
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) {
                if (r == 2 && c == 3) continue;
                out += precipitation[r][c];
                irrigated += amounts[r][c];
            }
        pumped += part->statZones[irrigationclass::kGroundwater][1].sum +
                  part->statZones[irrigationclass::kGroundwater][2].sum;
        withdrawn += Withdrawn(1) + Withdrawn(2);
    }
    EXPECT_GT(pumped, 0.0);
    EXPECT_GT(withdrawn, 0.0);
    EXPECT_NEAR(out, in + irrigated, 1e-9);
    EXPECT_NEAR(irrigated, pumped + withdrawn, 1e-9);
}

TEST_F(Irrigation, WithoutRoutingTheSetUpStopsWithCode60) {
    struct Case {
        const char* label;
        bool maxirrig, reservoirs, target, abfrel;
        const char* text;
    } cases[] = {
        {"maxirrig", false, true, true, true, "(Adress of array maxirrig[] is NULL\n"},
        {"reservoirs", true, false, true, true, "(Adress of array maxirrigFromReservoirs[] is NULL\n"},
        {"routing-target", true, true, false, true, "modelled! \n(Adress of array routing-target is NULL)\n"},
        {"abfrel", true, true, true, false, "modelled! \n(Adress of array abfrel is NULL)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Basin();
        rules = RuleTable();
        rules.Add(1, 1);
        ASSERT_EQ(Build(), 0) << Console();
        maxirrig[0] = M.data();
        fromReservoirs[0] = R.data();
        const int code = [&] {
            try {
                part->SetIrrigationSupply(c.maxirrig ? maxirrig : nullptr,
                                          c.reservoirs ? fromReservoirs : nullptr);
                part->SetRoutingTarget(c.target ? &target : nullptr);
                part->SetAbfrel(c.abfrel ? abfrel : nullptr);
            } catch (int thrown) {
                return thrown;
            }
            return 0;
        }();
        EXPECT_EQ(code, 60);
        EXPECT_NE(Console().find(std::string("if irrigation is modelled, also routing has to be "
                                             "modelled!")),
                  std::string::npos);
        EXPECT_NE(Console().find(c.text), std::string::npos) << Console();
        part->DeleteModule();
        part.reset();
        TearDown();
        SetUp();
    }
}

TEST_F(Irrigation, SetUpErrors) {
    Basin();
    rules.Add(1, 1);
    EXPECT_EQ(Build("[irrigation]\n1\n60\ngw.stat 0\nsw.stat\n"), 17);
    EXPECT_NE(Console().find("Name des GWSTANDstatfiles fuer ; irrigationnot found!"),
              std::string::npos)
        << Console();
    part.reset();
    TearDown();
    SetUp();
    Basin();
    for (int i = 1; i < kMemoryGridFull; ++i) {   // "ETR2ETP" is missing
        if (table[i].name && std::string(table[i].name) == "ETR2ETP") {
            std::free(table[i].name);
            table[i].name = strdup("other");
        }
    }
    EXPECT_EQ(Build(), 33);
    EXPECT_NE(Console().find("ETR2ETP not found in memory"), std::string::npos) << Console();
}

// With hydrologic response units the model does nothing, not even complain
// about missing routing.
TEST_F(Irrigation, ResponseUnitsMakeTheModelInert) {
    Basin();
    rules.Add(1, 1, 0, {{6, 15, 24}});
    codes[1][1] = 1;
    HRU units[2] = {};
    ASSERT_EQ(Build(kSection, units), 0) << Console();
    part->SetIrrigationSupply(nullptr, nullptr);
    EXPECT_EQ(part->GetSurfaceWaterWithdrawals(), nullptr);
    Step(1, 15, 6);
    EXPECT_EQ(amounts[1][1], 0.0);
}

// Tracers: 2 mm of rain at concentration 1 mixed with 1 mm of groundwater
// at the soil's 4 gives (1 * 2 + 4 * 1) / 3 = 2; with 1 mm of river water at
// the river's 7: (1 * 2 + 7 * 1) / 3 = 3; a cell without irrigation keeps
// the rain's 1, and one without rain gets 0.
TEST_F(Irrigation, TracerConcentrationOfRainAndIrrigation) {
    Basin();
    rules.Add(1, 1, 0, {{6, 15, 24}});
    rules.Add(1, 2, 0, {{6, 15, 24}});
    codes[1][1] = 1;
    codes[1][3] = 2;
    AddGrid("concflux_tracer_1_input", 1.0);
    AddGrid("concstor_tracer_1_unsatzon_model", 4.0);
    ASSERT_EQ(Build(), 0) << Console();
    tracer_info tracers[2] = {};
    char nameText[] = "cl1", path[] = "", ext[] = "txt";
    tracers[1] = tracer_info{nameText, 0, 0, 0, 100, -9999, 0, 0, 0, 0, path, ext, ext, 0, 0};
    int32_t error = 0;
    part->InitTracers(error, 1, tracers, registry, kStatRegistryCount);
    ASSERT_EQ(error, 0) << Console();
    part->LinkSoilTracerStorages();
    std::vector<double> riverConc(zoneCount + 1, 7.0);
    double* supply[2] = {M.data(), riverConc.data()};
    Wire();
    M[2] = 100;
    part->SetIrrigationSupply(supply, fromReservoirs);
    for (int c = 1; c <= 3; ++c) precipitation[1][c] = 2;
    precipitation[2][1] = 0;
    Step(1, 15, 6);
    double** flux = part->tracerRecords[1].fluxGrid;
    EXPECT_DOUBLE_EQ(flux[1][1], 2.0);
    EXPECT_DOUBLE_EQ(flux[1][3], 3.0);
    EXPECT_DOUBLE_EQ(flux[1][2], 1.0);
    EXPECT_DOUBLE_EQ(flux[2][1], 0.0);
}
