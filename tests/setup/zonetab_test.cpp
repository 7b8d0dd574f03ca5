// Zone table of the zone grid and region table of the regression regions.
#include <string>
#include <vector>

#include "setupfix.h"

using setuptest::kND;
using setuptest::SetupHarness;

namespace {

using Rows = std::vector<std::vector<double>>;

// Ranks the zones of the grid; returns the thrown code, 0 when none.
int Rank(SetupHarness& h, const Rows& rows, double** weights = nullptr) {
    EXPECT_EQ(h.Construct(), 0);
    h.InstallZoneGrid(rows);
    try {
        h.ini->RankZones(h.table, weights, h.ini->ncols, h.ini->nrows, h.ini->nodata);
    } catch (int code) {
        return code;
    }
    return 0;
}

}  // namespace

TEST(ZoneTable, CodesInAscendingOrderWithAreasAndShares) {
    SetupHarness h;
    ASSERT_EQ(Rank(h, {{7, 7, 3}, {5, kND, 3}}), 0);
    const defaultini& ini = *h.ini;
    ASSERT_EQ(ini.zoneCount, 3);
    EXPECT_EQ(ini.largestZoneCode, 7);
    const double codes[] = {3, 5, 7}, cells[] = {2, 1, 2};
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(ini.zoneRecords[k].zoneCode, codes[k - 1]);
        EXPECT_EQ(ini.zoneRecords[k].zoneCells, cells[k - 1]);
        EXPECT_EQ(ini.zoneRecords[k].zoneArea, cells[k - 1]);
        EXPECT_EQ(ini.zoneRecords[k].zoneWeight, cells[k - 1]);
        EXPECT_DOUBLE_EQ(ini.zoneRecords[k].zoneShare, cells[k - 1] / 5);
    }
    // five cells of 1 km²
    EXPECT_DOUBLE_EQ(ini.zoneRecords[0].zoneShare, 5.0);
    EXPECT_EQ(ini.zoneRecords[0].zoneArea, 0);
    const int expectedIndex[] = {0, 0, 0, 1, 0, 2, 0, 3};
    for (int code = 0; code <= 7; ++code) EXPECT_EQ(ini.zoneIndexOfCode[code], expectedIndex[code]);
    EXPECT_NE(h.Console().find("ranking zones from " + h.Path("zone.asc") + " for defaults"),
              std::string::npos);
}

TEST(ZoneTable, ValidColumnsOfEveryRow) {
    SetupHarness h;
    std::vector<double> partial(10, kND);
    for (int c = 4; c <= 9; ++c) partial[c - 1] = 1;
    ASSERT_EQ(Rank(h, {std::vector<double>(10, kND), partial, std::vector<double>(10, 2)}), 0);
    EXPECT_EQ(h.ini->validColumns[1].first, 0);
    EXPECT_EQ(h.ini->validColumns[1].last, -1);
    EXPECT_EQ(h.ini->validColumns[2].first, 4);
    EXPECT_EQ(h.ini->validColumns[2].last, 9);
    EXPECT_EQ(h.ini->validColumns[3].first, 1);
    EXPECT_EQ(h.ini->validColumns[3].last, 10);
}

TEST(ZoneTable, TenByTenCellsOfOneZone) {
    SetupHarness h;
    ASSERT_EQ(Rank(h, Rows(10, std::vector<double>(10, 1))), 0);
    EXPECT_EQ(h.ini->zoneRecords[1].zoneArea, 100);
    EXPECT_EQ(h.ini->zoneRecords[1].zoneCells, 100);
    EXPECT_EQ(h.ini->zoneRecords[1].zoneShare, 1);
    EXPECT_DOUBLE_EQ(h.ini->zoneRecords[0].zoneShare, 100);
}

TEST(ZoneTable, CellWeightsGiveTheAreas) {
    SetupHarness h;
    ASSERT_EQ(h.Construct(), 0);
    h.InstallZoneGrid({{1, 1, 2}});
    double** weights = h.MakeGrid({{0.5, 1.5, 2.0}});
    h.ini->RankZones(h.table, weights, 3, 1, kND);
    EXPECT_DOUBLE_EQ(h.ini->zoneRecords[1].zoneArea, 2.0);
    EXPECT_DOUBLE_EQ(h.ini->zoneRecords[1].zoneCells, 2.0);
    EXPECT_DOUBLE_EQ(h.ini->zoneRecords[1].zoneShare, 0.5);
    EXPECT_DOUBLE_EQ(h.ini->zoneRecords[0].zoneShare, 4.0);
    h.ini->free_matrix(weights, 1, 1, 1, 3, 1);
}

TEST(ZoneTable, CodeRange) {
    struct {
        double code;
        int thrown;
    } const cases[] = {{0, 0},      {32767, 0}, {32767.0000004, 0}, {32767.9, 19},
                       {32768, 3},  {-1, 3},    {1e12, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        SetupHarness h;
        EXPECT_EQ(Rank(h, {{c.code, 1}}), c.thrown);
        if (c.thrown == 3) {
            EXPECT_NE(h.Console().find("invalid zone code in " + h.Path("zone.asc") +
                                       "!\n (codes has to be between 0 and 32767)!"),
                      std::string::npos) << h.Console();
        }
    }
}

TEST(ZoneTable, AllNodata) {
    SetupHarness h;
    EXPECT_EQ(Rank(h, {{kND, kND}, {kND, kND}}), 7);
    EXPECT_NE(h.Console().find("all cells in the zone grid " + h.Path("zone.asc") +
                               " are NODATA!"),
              std::string::npos);
}

TEST(ZoneTable, AtMost16000Zones) {
    for (int zones : {16000, 16001}) {
        SCOPED_TRACE(zones);
        SetupHarness h;
        std::vector<double> row(zones);
        for (int c = 0; c < zones; ++c) row[c] = zones - c;   // descending: the sort has work
        const int code = Rank(h, {row});
        EXPECT_EQ(code, zones == 16000 ? 0 : 4);
        if (code == 0) {
            EXPECT_EQ(h.ini->zoneRecords[1].zoneCode, 1);
            EXPECT_EQ(h.ini->zoneRecords[16000].zoneCode, 16000);
            EXPECT_EQ(h.ini->zoneIndexOfCode[16000], 16000);
        }
    }
}

TEST(RegionTable, CentroidsAndRanks) {
    SetupHarness h;
    ASSERT_EQ(h.Construct(), 0);
    h.InstallZoneGrid({{1, 1, kND}, {1, 1, 1}});
    const int32_t index = h.AddStandardGrid("regression_regions", {{9, 9, kND}, {4, 9, 4}}, "reg.asc");
    const centroidrecord* centroids = h.ini->RankRegions(index);
    ASSERT_EQ(h.ini->regionCount, 2);
    EXPECT_EQ(h.ini->largestRegionCode, 9);
    EXPECT_EQ(h.ini->regionRankOfCode[4], 1);
    EXPECT_EQ(h.ini->regionRankOfCode[9], 2);
    EXPECT_EQ(h.ini->regionRankOfCode[5], 0);
    // region 9 covers (1,1), (1,2) and (2,2)
    EXPECT_EQ(centroids[2].centroidRow, 1);
    EXPECT_EQ(centroids[2].centroidCol, 1);
    EXPECT_DOUBLE_EQ(centroids[2].meanRow, 4.0 / 3);
    EXPECT_DOUBLE_EQ(centroids[2].meanCol, 5.0 / 3);
    EXPECT_EQ(centroids[2].regionCells, 3);
    // region 4 covers (2,1) and (2,3)
    EXPECT_EQ(centroids[1].centroidRow, 2);
    EXPECT_EQ(centroids[1].centroidCol, 2);
    EXPECT_EQ(centroids[1].regionCells, 2);
}

TEST(RegionTable, Rejections) {
    std::vector<double> many(31);
    for (int c = 0; c < 31; ++c) many[c] = c + 1;
    struct {
        const char* title;
        std::vector<double> regions;
        int code;
        const char* message;
    } const cases[] = {
        {"nodata inside the model domain", {1, kND, 2}, 3, "invalid region code in "},
        {"region code 0", {1, 0, 2}, 3, "(codes has to be between 1 and 32767)!"},
        {"31 regions", many, 4, ", (max. 30)!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SetupHarness h;
        ASSERT_EQ(h.Construct(), 0);
        h.InstallZoneGrid({std::vector<double>(c.regions.size(), 1)});
        const int32_t index = h.AddStandardGrid("regression_regions", {c.regions}, "reg.asc");
        int code = 0;
        try {
            h.ini->RankRegions(index);
        } catch (int thrown) {
            code = thrown;
        }
        EXPECT_EQ(code, c.code);
        EXPECT_NE(h.Console().find(c.message), std::string::npos) << h.Console();
    }
}
