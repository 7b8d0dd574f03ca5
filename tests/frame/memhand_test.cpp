#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/memhand.h"

namespace {

// A bare memory_handling whose messages go to a string stream.
class MatrixFixture : public ::testing::Test {
protected:
    struct Probe : memory_handling {};

    MatrixFixture() : stream(::testing::TempDir() + "memhand_diag.xml", 5) {
        stream.SetConsole(&console);
        probe.diag = &stream;
        probe.name = nameBuffer;
    }

    std::vector<int64_t> BlockRows(int64_t firstrow, int64_t lastrow, int64_t ncols) {
        std::vector<int64_t> rows;
        for (const auto& b : probe.MatrixBlockPlan(firstrow, lastrow, ncols))
            rows.push_back(b.rowCount);
        return rows;
    }

    std::ostringstream console;
    cDiagStream stream;
    Probe probe;
    char nameBuffer[101] = "snow_model";
};

struct PlanCase {
    int64_t rows;
    int64_t ncols;
    std::vector<int64_t> blocks;
};

}   // namespace

TEST_F(MatrixFixture, BlockPlanFollowsHalvingBlocks) {
    // Worked by hand: e.g. 100 rows of 99 columns have 800-byte rows, the first
    // estimate 101*800 = 80800 bytes rounds up to 2^17, so the first block gets
    // (2^16-24)/800 = 81 rows, then (2^13-24)/800 = 10, then the last 9.
    const std::vector<PlanCase> cases = {
        {100, 99, {81, 10, 9}},
        {1000, 999, {524, 262, 131, 83}},
        {5000, 5000, {3354, 838, 419, 389}},
        {20000, 20000, {13421, 3355, 1677, 1547}},   // first block capped below 2^31 bytes
        {1, 99, {1}},
        {1, 0, {1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BlockRows(1, c.rows, c.ncols), c.blocks) << c.rows << " rows of " << c.ncols;
        int64_t next = 1;
        for (const auto& b : probe.MatrixBlockPlan(1, c.rows, c.ncols)) {
            EXPECT_EQ(b.firstRow, next);
            next += b.rowCount;
        }
        EXPECT_EQ(next, c.rows + 1);
    }
    // The plan depends on the band length only; an empty band has no blocks.
    EXPECT_EQ(BlockRows(101, 200, 99), (std::vector<int64_t>{81, 10, 9}));
    EXPECT_TRUE(BlockRows(5, 4, 99).empty());
}

TEST_F(MatrixFixture, RowsOfAPlannedBlockLieBackToBack) {
    const int64_t ncols = 99;
    double** m = probe.matrix(1, 100, 1, ncols, 100);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m[0], nullptr);
    for (const auto& b : probe.MatrixBlockPlan(1, 100, ncols))
        for (int64_t r = b.firstRow + 1; r < b.firstRow + b.rowCount; ++r)
            EXPECT_EQ(m[r], m[r - 1] + ncols + 1) << "row " << r;
    for (int64_t r = 1; r <= 100; ++r)
        for (int64_t c = 0; c <= ncols; ++c) ASSERT_EQ(m[r][c], 0.0);
    m[100][ncols] = 7.0;   // last element is writable (checked under ASan)
    probe.free_matrix(m, 1, 100, 1, ncols, 100);
}

TEST_F(MatrixFixture, BandInsideLargerRowArray) {
    double** m = probe.matrix(3, 7, 1, 4, 10);
    for (int r : {0, 1, 2, 8, 9, 10}) EXPECT_EQ(m[r], nullptr) << "row " << r;
    for (int r = 3; r <= 7; ++r) {
        for (int c = 0; c <= 4; ++c) EXPECT_EQ(m[r][c], 0.0);
        if (r > 3) {
            EXPECT_EQ(m[r], m[r - 1] + 5);
        }
    }
    probe.free_matrix(m, 3, 7, 1, 4, 10);

    // Without a row count the array is sized by the last row.
    double** n = probe.matrix(1, 6, 1, 2, 0);
    EXPECT_EQ(n[0], nullptr);
    n[6][2] = 1.0;
    probe.free_matrix(n, 1, 6, 1, 2, 0);
}

TEST_F(MatrixFixture, TooLongRowsFailWithCodeOne) {
    const int64_t ncols = 2147480000LL / 8;   // (ncols+1)*8 + 24 is above the block limit
    try {
        probe.matrix(1, 2, 1, ncols, 2);
        FAIL() << "no failure";
    } catch (int code) {
        EXPECT_EQ(code, 1);
    }
    EXPECT_NE(console.str().find("too long matrix rows"), std::string::npos);

    double* row = nullptr;
    double** fake = &row;
    EXPECT_THROW(probe.free_matrix(fake, 1, 1, 1, ncols, 1), int);
    // The largest row that still fits is planned as one block per row.
    EXPECT_EQ(BlockRows(1, 2, (2147480000LL - 24) / 8 - 1), (std::vector<int64_t>{1, 1}));
}

TEST_F(MatrixFixture, BandOutsideRowArrayIsRejected) {
    // Rows 5..12 do not fit an array of nrows+1 = 11 entries.
    EXPECT_THROW(probe.matrix(5, 12, 1, 3, 10), int);
    EXPECT_THROW(probe.matrix_3d(5, 12, 1, 3, 2, 10), int);
    EXPECT_THROW(probe.matrix(-1, 2, 1, 3, 10), int);
}

TEST_F(MatrixFixture, StackLayout) {
    double*** s = probe.matrix_3d(1, 2, 1, 3, 0, 2);
    EXPECT_EQ(s[0], nullptr);
    for (int r = 1; r <= 2; ++r) {
        for (int c = 1; c <= 3; ++c) EXPECT_EQ(s[r][c], s[r][0] + c);
        s[r][3][0] = 1.0;
    }
    probe.free_matrix_3d(s, 1, 2);

    double*** t = probe.matrix_3d(1, 2, 1, 3, 5, 2);
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(t[2][c], t[2][0] + 6 * c);
    for (int l = 0; l <= 5; ++l) EXPECT_EQ(t[2][3][l], 0.0);
    t[2][3][5] = 2.0;
    probe.free_matrix_3d(t, 1, 2);

    // Column pointers before firstcol stay null.
    double*** u = probe.matrix_3d(2, 3, 3, 4, 1, 3);
    EXPECT_EQ(u[1], nullptr);
    EXPECT_EQ(u[2][1], nullptr);
    EXPECT_EQ(u[2][2], nullptr);
    EXPECT_EQ(u[2][3], u[2][0] + 6);
    probe.free_matrix_3d(u, 2, 3);
}

TEST_F(MatrixFixture, NullFieldsAreIgnoredOnRelease) {
    probe.free_matrix(nullptr, 1, 10, 1, 5, 10);
    probe.free_matrix_3d(nullptr, 1, 10);
}

TEST_F(MatrixFixture, Log2Steps) {
    const std::vector<std::pair<double, double>> cases = {{1, 0}, {0.5, 0}, {-3, 0},    {2, 1},
                                                          {8, 3}, {9, 4},   {1024, 10}, {1025, 11}};
    for (const auto& c : cases) EXPECT_EQ(probe.log2_steps(c.first), c.second) << c.first;
    EXPECT_EQ(probe.log2_steps(std::nan("")), 0.0);
}

TEST_F(MatrixFixture, BufferIsZeroedAndFailureReportsSite) {
    auto* buffer = static_cast<unsigned char*>(probe.alloc_buffer(64, 7));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(buffer[i], 0);
    std::free(buffer);
    try {
        probe.alloc_buffer(-1, 7);
        FAIL() << "no failure";
    } catch (int code) {
        EXPECT_EQ(code, 81);
    }
    EXPECT_EQ(console.str(), "memory allocation error in snow_model (7)\n");
}
