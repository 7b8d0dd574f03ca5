#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/submodel_fixture.h"
#include "frame/zonestat.h"

using testutil::CapturedDiag;
using testutil::ReadFile;
using testutil::ScratchDir;

namespace {

// Three zones with codes 10, 20, 30 and shares 0.2, 0.3, 0.5 (or the codes
// given), a 1 x ncols cell-area grid and a registry.
class ZoneStatFixture : public ::testing::Test {
protected:
    ZoneStatFixture() : diag(dir) { registry = AllocateStatRegistry(kStatRegistryCount); }
    ~ZoneStatFixture() override {
        for (auto* s : tables) {
            s->DeleteStatistic();
            delete s;
        }
        FreeStatRegistry(registry);
    }

    void SetZones(const std::vector<double>& codes, const std::vector<double>& zoneShares) {
        zones.assign(codes.size() + 1, zonestatrecord{0, 0, 0, 0, 0});
        for (size_t k = 0; k < codes.size(); k++) {
            zones[k + 1].code = codes[k];
            zones[k + 1].share = zoneShares[k];
        }
        zonePointer = zones.data();
    }

    zonalstatistic* Make(int32_t statcode, int32_t precision, const std::string& file,
                         int32_t selectedCount = 0, int32_t* selected = nullptr,
                         double** cellArea = nullptr, int32_t* resultOut = nullptr) {
        std::strncpy(fileName, file.c_str(), sizeof(fileName) - 1);
        int32_t result = -1;
        auto* s = new zonalstatistic(result, &diag.stream, registry, kStatRegistryCount, cellArea,
                                     1, 2, zonePointer, static_cast<int32_t>(zones.size()) - 1,
                                     statcode, precision, fileName, (dir.path() + "/").c_str(),
                                     selectedCount, selected);
        tables.push_back(s);
        if (resultOut) *resultOut = result;
        else EXPECT_EQ(result, 0);
        return s;
    }

    // One step: value per zone (every zone one cell of weight 1).
    void Step(zonalstatistic* s, const std::vector<double>& values, int64_t day) {
        s->StartStatStep();
        for (size_t k = 0; k < values.size(); k++)
            s->AddZoneValue(0, 0, static_cast<int32_t>(k + 1), values[k], 1.0);
        s->FinishStatStep(2001, 1, day, 24);
    }

    std::vector<std::string> Lines(const std::string& path) {
        std::vector<std::string> lines;
        std::string text = ReadFile(path), line;
        for (char c : text) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return lines;
    }

    ScratchDir dir;
    CapturedDiag diag;
    statregistryrecord* registry = nullptr;
    std::vector<zonestatrecord> zones;
    zonestatrecord* zonePointer = nullptr;
    std::vector<zonalstatistic*> tables;
    char fileName[1201] = {0};
};

}  // namespace

TEST_F(ZoneStatFixture, StatcodesBelow1001AreInactiveAndWriteNothing) {
    SetZones({10}, {1.0});
    for (int32_t code : {1000, 500}) {
        auto* s = Make(code, 2, "inactive.sta");
        EXPECT_EQ(s->constructed, 1);
        EXPECT_EQ(s->WriteStatHeader("q", "snow_model", registry, kStatRegistryCount),
                  kStatInactive);
        Step(s, {1.0}, 1);
        s->WriteStatBuffer();
    }
    EXPECT_FALSE(testutil::FileExists(dir.File("inactive.sta")));
    EXPECT_EQ(FindFreeStatRecord(registry, kStatRegistryCount), 0);
}

TEST_F(ZoneStatFixture, EveryZoneTableWritesHeaderTitleAreaLineAndRows) {
    SetZones({10, 20, 30}, {0.2, 0.3, 0.5});
    auto* s = Make(2001, 3, "zones.sta");
    EXPECT_EQ(s->WriteStatHeader("snow depth", "snow_model", registry, kStatRegistryCount), 0);
    Step(s, {1.0, 2.0, 4.0}, 1);
    Step(s, {0.5, 0.0, 1.0}, 2);
    s->WriteStatBuffer();

    const auto lines = Lines(dir.File("zones.sta"));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH\t\"10\"\t\"20\"\t\"30\"\ttot_average");
    EXPECT_EQ(lines[1], "snow depth_submodel:snow_model");
    EXPECT_EQ(lines[2], "--\t--\t--\t--\t0.2000000\t0.3000000\t0.5000000\t1.0000");
    // one cell of weight 1 per zone: the total is the plain mean (1+2+4)/3
    EXPECT_EQ(lines[3], "2001\t 1\t 1\t24\t1.000\t2.000\t4.000\t2.333");
    EXPECT_EQ(lines[4], "2001\t 1\t 2\t24\t0.500\t0.000\t1.000\t0.500");
    EXPECT_NE(diag.Text().find("write " + dir.File("zones.sta") + "(" +
                               std::to_string(2 * (4 * 8 + 32)) + " of 2097152 buffer-bytes)"),
              std::string::npos);
}

TEST_F(ZoneStatFixture, CellAreasWeightTheZoneMeanAndAnEmptyZoneGivesZero) {
    SetZones({1, 2}, {0.5, 0.5});
    // 1 x 2 grid: cell areas 1 and 3
    std::vector<double> row = {0, 1, 3};
    double* rows[2] = {nullptr, row.data()};
    auto* s = Make(2001, 4, "areas.sta", 0, nullptr, rows);
    s->WriteStatHeader("q", "p", registry, kStatRegistryCount);
    s->StartStatStep();
    s->AddZoneValue(1, 1, 1, 2.0, 1.0);
    s->AddZoneValue(1, 2, 1, 4.0, 1.0);
    s->FinishStatStep(2001, 1, 1, 24);
    // (2*1 + 4*3) / (1 + 3) = 3.5; zone 2 had no cells; total = 14/4
    EXPECT_DOUBLE_EQ(s->currentValues[1], 3.5);
    EXPECT_DOUBLE_EQ(s->currentValues[2], 0.0);
    EXPECT_DOUBLE_EQ(s->currentValues[3], 3.5);
}

// A hole (nodata) of the grid is no value: it stays out of the zone's sum
// and count, so the zone mean is that of its other cells; a zone whose
// cells are all holes has no value (nodata), and the total is the mean of
// the cells with a value.  Added -9999 would make zone 1 (4.0 + 5.2 +
// -9999) / 3 = -3329.93.
TEST_F(ZoneStatFixture, NodataCellsAreLeftOutOfTheZoneSums) {
    SetZones({1, 2, 3}, {0.5, 0.25, 0.25});
    auto* s = Make(2001, 4, "holes.sta");
    s->WriteStatHeader("q", "p", registry, kStatRegistryCount);
    s->StartStatStep();
    s->AddZoneValue(0, 0, 1, 4.0, 1.0);
    s->AddZoneValue(0, 0, 1, -9999.0, 1.0);
    s->AddZoneValue(0, 0, 1, 5.2, 1.0);
    s->AddZoneValue(0, 0, 2, -9999.0, 1.0);   // zone 2: holes only
    s->AddZoneValue(0, 0, 2, -9999.0, 1.0);
    s->FinishStatStep(2001, 1, 1, 24);       // zone 3: no cell at all
    EXPECT_DOUBLE_EQ(s->currentValues[1], 4.6);       // (4.0 + 5.2) / 2
    EXPECT_DOUBLE_EQ(s->currentValues[2], -9999.0);
    EXPECT_DOUBLE_EQ(s->currentValues[3], 0.0);
    EXPECT_DOUBLE_EQ(s->currentValues[4], 4.6);       // total over the 2 cells with a value

    // Over an interval of two steps a zone has a value when one step gave it
    // one: (4 + 6 + 8) / 3 for zone 1; zone 2 a hole in both steps.
    SetZones({1, 2}, {0.5, 0.5});
    auto* t = Make(2002, 4, "interval_holes.sta");
    t->WriteStatHeader("q", "p", registry, kStatRegistryCount);
    t->StartStatStep();
    t->AddZoneValue(0, 0, 1, -9999.0, 1.0);
    t->AddZoneValue(0, 0, 2, -9999.0, 1.0);
    t->FinishStatStep(2001, 1, 1, 24);
    t->StartStatStep();
    for (double v : {4.0, 6.0, 8.0}) t->AddZoneValue(0, 0, 1, v, 1.0);
    t->AddZoneValue(0, 0, 2, -9999.0, 1.0);
    t->FinishStatStep(2001, 1, 2, 24);
    ASSERT_EQ(t->rowsUsed, 1);
    EXPECT_DOUBLE_EQ(t->rows[0].values[0], 6.0);
    EXPECT_DOUBLE_EQ(t->rows[0].values[1], -9999.0);
    EXPECT_DOUBLE_EQ(t->rows[0].values[2], 6.0);

    // Every cell of every zone a hole: the total has no value either.
    SetZones({1}, {1.0});
    auto* u = Make(1001, 4, "all_holes.sta");
    u->WriteStatHeader("q", "p", registry, kStatRegistryCount);
    Step(u, {-9999.0}, 1);
    EXPECT_DOUBLE_EQ(u->rows[0].values[0], -9999.0);
}

TEST_F(ZoneStatFixture, IntervalsAverageOrSumByType) {
    // one zone, one cell of weight 1 per step; steps 1, 2, 3 over an interval of 3
    struct Case { int32_t statcode; double expectedZone; double expectedTotal; };
    const Case cases[] = {
        {2003, 2.0, 2.0},   // mean: (1+2+3)/3
        {4003, 6.0, 6.0},   // sum of the step sums over the last area
        {3003, 6.0, 6.0},   // total only, sum
        {1003, 2.0, 2.0},   // total only, mean
        {7003, 6.0, 6.0},   // types 7 and above sum like 3, 4 and 6
        {9003, 6.0, 6.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statcode);
        SetZones({5}, {1.0});
        auto* s = Make(c.statcode, 4, "interval_" + std::to_string(c.statcode) + ".sta");
        s->WriteStatHeader("q", "p", registry, kStatRegistryCount);
        Step(s, {1.0}, 1);
        Step(s, {2.0}, 2);
        EXPECT_EQ(s->rowsUsed, 0);
        Step(s, {3.0}, 3);
        ASSERT_EQ(s->rowsUsed, 1);
        const bool zoneColumns = c.statcode / 1000 == 2 || c.statcode / 1000 == 4;
        if (zoneColumns) {
            EXPECT_DOUBLE_EQ(s->rows[0].values[0], c.expectedZone);
            EXPECT_DOUBLE_EQ(s->rows[0].values[1], c.expectedTotal);
        } else {
            EXPECT_EQ(s->valuesInRow, 1);
            EXPECT_DOUBLE_EQ(s->rows[0].values[0], c.expectedTotal);
        }
        s->WriteStatBuffer();
        const auto lines = Lines(dir.File("interval_" + std::to_string(c.statcode) + ".sta"));
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], zoneColumns ? "YY\tMM\tDD\tHH\t\"5\"\ttot_average"
                                        : "YY\tMM\tDD\tHH\ttot_average");
    }
}

TEST_F(ZoneStatFixture, MeanOverAnIntervalWeighsTheStepAreas) {
    // statcode 2002: zone 1 has 1 cell in step 1 (value 2) and 3 cells in step 2 (value 6)
    SetZones({1}, {1.0});
    auto* s = Make(2002, 4, "mean.sta");
    s->StartStatStep();
    s->AddZoneValue(0, 0, 1, 2.0, 1.0);
    s->FinishStatStep(2001, 1, 1, 24);
    s->StartStatStep();
    for (int k = 0; k < 3; k++) s->AddZoneValue(0, 0, 1, 6.0, 1.0);
    s->FinishStatStep(2001, 1, 2, 24);
    // (2 + 18) / (1 + 3)
    EXPECT_DOUBLE_EQ(s->currentValues[1], 5.0);
}

TEST_F(ZoneStatFixture, SelectedZonesFormTheColumnsOfTypes5And6) {
    SetZones({3, 5, 7, 9}, {0.1, 0.2, 0.3, 0.4});
    int32_t selected[] = {2, 5, 9};
    auto* s = Make(6002, 2, "selected.sta", 2, selected);
    s->WriteStatHeader("q", "p", registry, kStatRegistryCount);
    Step(s, {1, 2, 3, 4}, 1);
    Step(s, {1, 2, 3, 4}, 2);
    s->WriteStatBuffer();
    const auto lines = Lines(dir.File("selected.sta"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH\t\"5\"\t\"9\"\ttot_average");
    EXPECT_EQ(lines[2], "--\t--\t--\t--\t0.2000000\t0.4000000\t1.0000");
    // sums over 2 steps: zone 5 gives 2+2, zone 9 gives 4+4; total (1+2+3+4)*2 / 4 cells = 5
    EXPECT_EQ(lines[3], "2001\t 1\t 2\t24\t4.00\t8.00\t5.00");
}

TEST_F(ZoneStatFixture, SelectedCodeWithoutZoneFailsTheConstruction) {
    SetZones({3, 5}, {0.5, 0.5});
    int32_t selected[] = {2, 3, 4};
    int32_t result = 0;
    auto* s = Make(5001, 2, "bad.sta", 2, selected, nullptr, &result);
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(s->IsActive());
    EXPECT_NE(diag.Text().find("there is a code in the output list which no zone exists for (4)"),
              std::string::npos);
}

TEST_F(ZoneStatFixture, HeaderEntersTheFirstFreeRegistryRecord) {
    SetZones({10, 20}, {0.4, 0.6});
    registry[0].currentValues = reinterpret_cast<double*>(registry);   // in use
    auto* s = Make(4001, 2, "registry.sta");
    EXPECT_EQ(s->WriteStatHeader("flux", "soil", registry, kStatRegistryCount), 1);
    const statregistryrecord& rec = registry[1];
    EXPECT_EQ(rec.columnCount, 3);
    EXPECT_EQ(rec.currentValues, s->currentValues);
    EXPECT_EQ(rec.accumulatedValues, s->accumulatedValues);
    EXPECT_STREQ(rec.title, "flux_submodel:soil");
    EXPECT_EQ(rec.codes[1], 10);
    EXPECT_EQ(rec.codes[2], 20);
    EXPECT_EQ(rec.codes[3], 0);
    EXPECT_DOUBLE_EQ(rec.shares[2], 0.6);
    EXPECT_DOUBLE_EQ(rec.shares[3], 1.0);
    Step(s, {1.0, 3.0}, 1);
    // a reader of the record sees the latest finished row
    EXPECT_DOUBLE_EQ(rec.currentValues[2], 3.0);
    EXPECT_DOUBLE_EQ(rec.currentValues[3], 2.0);
    registry[0].currentValues = nullptr;
}

TEST_F(ZoneStatFixture, FullRegistryIsNoFailure) {
    SetZones({10}, {1.0});
    std::vector<double> marker(1);
    for (int32_t i = 0; i < kStatRegistryCount; i++) registry[i].currentValues = marker.data();
    auto* s = Make(2001, 2, "full.sta");
    EXPECT_EQ(s->WriteStatHeader("q", "p", registry, kStatRegistryCount), 0);
    EXPECT_EQ(registry[kStatRegistryCount].currentValues, nullptr);
    EXPECT_EQ(registry[0].title, nullptr);
    EXPECT_TRUE(testutil::FileExists(dir.File("full.sta")));
    for (int32_t i = 0; i < kStatRegistryCount; i++) registry[i].currentValues = nullptr;
}

TEST_F(ZoneStatFixture, FullBufferIsWrittenAtCapacity) {
    SetZones({10, 20, 30}, {0.2, 0.3, 0.5});
    auto* s = Make(2001, 1, "capacity.sta");
    s->WriteStatHeader("q", "p", registry, kStatRegistryCount);
    // 4 columns of 8 bytes plus 32 bytes per row
    const int64_t capacity = 2097152 / (32 + 8 * 4);
    ASSERT_EQ(s->rowCapacity, capacity);
    for (int64_t k = 0; k < capacity; k++) Step(s, {1, 2, 3}, 1 + k % 28);
    EXPECT_EQ(s->rowsUsed, 0);
    EXPECT_EQ(Lines(dir.File("capacity.sta")).size(), static_cast<size_t>(capacity + 3));
    EXPECT_NE(diag.Text().find("(2097152 of 2097152 buffer-bytes)"), std::string::npos);
    // types 1 and 3 keep 43690 rows of two values
    SetZones({10}, {1.0});
    EXPECT_EQ(Make(1001, 1, "total.sta")->rowCapacity, 43690);
}

TEST_F(ZoneStatFixture, FileFailuresAndOverlongPaths) {
    SetZones({10}, {1.0});
    // a relative name gets the directory in front, in place
    auto* s = Make(2001, 2, "nodir/missing.sta");
    EXPECT_EQ(std::string(fileName), dir.path() + "/nodir/missing.sta");
    EXPECT_EQ(testutil::CodeOf([&] { s->WriteStatHeader("q", "p", registry, 1); }), 15);
    EXPECT_NE(diag.Text().find("error opening \n" + dir.path() + "/nodir/missing.sta"),
              std::string::npos);

    int32_t result = 0;
    auto* tooLong = Make(2001, 2, std::string(1190, 'x'), 0, nullptr, nullptr, &result);
    EXPECT_EQ(result, 17);   // a name of the control file, as for a standard grid
    EXPECT_FALSE(tooLong->IsActive());
    EXPECT_NE(diag.Text().find("path of the statistic file too long"), std::string::npos);
}

TEST_F(ZoneStatFixture, DeleteStatisticFlushesBufferedRows) {
    SetZones({10}, {1.0});
    auto* s = Make(2001, 2, "flush.sta");
    s->WriteStatHeader("q", "p", registry, kStatRegistryCount);
    Step(s, {7.0}, 1);
    s->DeleteStatistic();
    const auto lines = Lines(dir.File("flush.sta"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "2001\t 1\t 1\t24\t7.00\t7.00");
}
