// Process regions: with the one instance every model-area cell belongs to
// instance 0; "MPIHelper" describes each row in runs.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "setupfix.h"

using setuptest::kND;
using setuptest::SetupHarness;

namespace {

using Rows = std::vector<std::vector<double>>;

// Collects what MakeMPIRegions returns through its reference parameters. The pointers start as
// null, so a call that throws before setting them leaves no stray addresses.
struct Decomposition {
    uint64_t* counts = nullptr;
    processlist* list1 = nullptr;
    processlist* list2 = nullptr;
    int32_t first = 0, last = 0;
};

// Passes the results on to the set-up object, which then holds the same pointers as d, so a test
// must not free them itself. If MakeMPIRegions throws, the three assignments are skipped.
void Decompose(SetupHarness& h, Decomposition& d) {
    h.ini->MakeMPIRegions(d.counts, d.list1, d.list2, d.first, d.last);
    h.ini->cellCountPerInstance = d.counts;   // freed by the harness
    h.ini->decompositionList1 = d.list1;
    h.ini->decompositionList2 = d.list2;
}

}  // namespace

TEST(ProcessRegions, OneInstanceOwnsTheModelArea) {
    SetupHarness h;
    ASSERT_EQ(h.Construct(), 0);
    // The model area has 3 + 6 + 0 + 3 + 0 = 12 cells, the count expected below. The row range
    // still runs from 1 to 5, although rows 3 and 5 hold no model cell.
    const Rows zones = {{kND, kND, 1, 1, 1, kND},
                        {1, 1, 1, 1, 1, 1},
                        {kND, kND, kND, kND, kND, kND},
                        {1, kND, 1, kND, 1, kND},   // more runs than the row can describe
                        {kND, kND, kND, kND, kND, kND}};
    h.InstallZoneGrid(zones);
    Decomposition d;
    Decompose(h, d);
    EXPECT_EQ(d.first, 1);
    EXPECT_EQ(d.last, 5);
    // records 2..4: the first free ones
    const int32_t regions = h.ini->mpiRegionsIndex;
    EXPECT_EQ(regions, 2);
    EXPECT_STREQ(h.table[2].name, "MPIRegions");
    EXPECT_STREQ(h.table[3].name, "MPIHelper");
    EXPECT_STREQ(h.table[4].name, "MPIHalo");
    EXPECT_EQ(h.ini->standardGridCount, 3);
    for (int r = 1; r <= 5; ++r)
        for (int c = 1; c <= 6; ++c) {
            // The grids count rows and columns from 1, the vectors from 0. With a single instance
            // the halo grid is nodata in each cell.
            const bool inside = zones[r - 1][c - 1] != kND;
            EXPECT_EQ(h.ini->mpiRegionsData[r][c], inside ? 0 : kND) << r << "," << c;
            EXPECT_EQ(h.ini->mpiHaloData[r][c], kND);
        }
    EXPECT_EQ(d.counts[0], 12u);
    EXPECT_NE(h.Console().find("MPI regular cells: 12\nMPI river cells: 0"), std::string::npos)
        << h.Console();
    EXPECT_NE(h.Console().find("MPI num cells: 12 for instance: 0"), std::string::npos);
    // Both list objects exist even though one instance has no neighbour, and they are empty.
    EXPECT_EQ(d.list1->start, nullptr);
    EXPECT_EQ(d.list2->finish, nullptr);

    double** helper = h.ini->mpiHelperData;
    // Slot 0 holds the number of nodata cells before the first model cell, and pairs of value and
    // length follow. Row 1 reads: 2 outside, 3 cells of instance 0, 1 nodata cell. Row 4 starts
    // inside, so slot 0 is 0. Its six runs of one cell would need 13 slots, and the seven present
    // hold only three pairs.
    const std::vector<std::vector<double>> expected = {
        {2, 0, 3, kND, 1, 0, 0},
        {0, 0, 6, 0, 0, 0, 0},
        {6, 0, 0, 0, 0, 0, 0},
        {0, 0, 1, kND, 1, 0, 1},   // cut after three runs
        {6, 0, 0, 0, 0, 0, 0},     // untouched by the row above
    };
    for (int r = 1; r <= 5; ++r)
        for (int slot = 0; slot <= 6; ++slot)
            EXPECT_EQ(helper[r][slot], expected[r - 1][slot]) << "row " << r << " slot " << slot;
}

TEST(ProcessRegions, RiverCells) {
    SetupHarness h;
    ASSERT_EQ(h.Construct(), 0);
    h.InstallZoneGrid({{1, 1, 1, 1}, {1, 1, kND, 1}});
    // Links 3, 1 and 2 lie on model cells and count as river cells. The 5 in row 2, column 3 lies
    // outside the area and does not. The total is 4 + 3 = 7.
    h.AddStandardGrid("river_links", {{0, 3, kND, 1}, {2, kND, 5, 0}}, "river.asc");
    Decomposition d;
    Decompose(h, d);
    // river cells: links above 0 inside the model area
    EXPECT_NE(h.Console().find("MPI regular cells: 4\nMPI river cells: 3"), std::string::npos)
        << h.Console();
    EXPECT_EQ(d.counts[0], 7u);
    // each grid in the first free record
    EXPECT_EQ(h.ini->mpiRegionsIndex, 2);
    EXPECT_EQ(h.ini->mpiHelperIndex, 4);
    EXPECT_EQ(h.ini->mpiHaloIndex, 5);
}

TEST(ProcessRegions, FullTable) {
    SetupHarness h;
    ASSERT_EQ(h.Construct(), 0);
    h.InstallZoneGrid({{1}});
    // A record with a path counts as taken, so filling the paths from record 2 on leaves no room
    // for the first region grid.
    for (int r = 2; r < kMemoryGridFull; ++r) h.table[r].path = strdup("taken");
    Decomposition d;
    int code = 0;
    try {
        Decompose(h, d);
    } catch (int thrown) {
        code = thrown;
    }
    EXPECT_EQ(code, 12);
    EXPECT_NE(h.Console().find("when trying to create MPI-Regions: no free grid found in "
                               "memory (at position 1000)"),
              std::string::npos);
    // The placeholder paths are given back here and set to null, so the table keeps no pointer to
    // freed memory when the harness goes away.
    for (int r = 2; r < kMemoryGridFull; ++r) {
        std::free(h.table[r].path);
        h.table[r].path = nullptr;
    }
}
