// The storage content section of surface routing: its layout, an exact
// round trip, and the counts that stop the run when they differ.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/outfile.h"
#include "routing/surfstate.h"
#include "../frame/submodel_fixture.h"

namespace {

// Two subbasins with one and two zones (flow times 1; 1 and 2), no tracers.
SurfaceZones TwoSubbasins(cDiagStream* diag) {
    // Two subbasins and no tracers, the same counts the tests expect in the head lines "2 (number
    // of subasins)" and "0 (number of tracers)".
    SurfaceZones z;
    std::string log;
    SetUpZones(z, 2, 0, {{1, 1, 1}, {2, 1, 1}, {2, 2, 1}}, true, {0, 1, 2}, "ft", diag, log);
    return z;
}

// Subbasins count from 1, so element 0 is only a filler and the loops over the subbasins skip it.
// 0.1 and 1/3 have no exact binary form and 1e-17 vanishes in fixed notation with few decimals, so
// a shortened number in the file would show up as a difference. The row pointers point into this
// object's own vectors: a copy would still refer to the original, and growing a vector would leave
// its pointer dangling.
struct Storages {
    std::vector<double> d{0, 0.1, 1.0 / 3}, i{0, 2.5, 1e-17};
    double* dRow[1] = {d.data()};
    double* iRow[1] = {i.data()};
};

TEST(SurfaceState, LayoutAndExactRoundTrip) {
    testutil::ScratchDir dir;
    testutil::CapturedDiag diag(dir);
    SurfaceZones z = TwoSubbasins(&diag.stream);
    // Tracer row 0, subbasin 2, zone 2: a value with 15 digits, so the zone lines are tested for
    // exactness as well as the storages.
    z.QD[0][2][2].sx = 0.123456789012345;
    Storages st;
    const std::string path = dir.File("state_0");
    cOutputFile file;
    ASSERT_TRUE(file.Open(path, "w"));
    WriteSurfaceState(file, z, st.dRow, st.iRow);
    // Closed before the text is read, so that nothing is left in a buffer; a failed close ends the
    // test here.
    ASSERT_TRUE(file.Close());
    const std::string text = testutil::ReadFile(path);
    // head lines, subbasin 1 with one zone, subbasin 2 with two, empty line
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Four head lines, then a title, two lines per zone and two storage lines for each subbasin: 4
    // + 1 + 2 + 2 = 9 puts the second title at index 9, and 9 + 1 + 4 + 2 = 16 is the index of the
    // closing empty line.
    ASSERT_EQ(lines.size(), 4u + 1 + 2 + 2 + 1 + 4 + 2 + 1);
    EXPECT_EQ(lines[0], "[SurfaceRoutingModel]");
    EXPECT_EQ(lines[1], "2 (number of subasins)");
    EXPECT_EQ(lines[2], "0 (number of tracers)");
    EXPECT_EQ(lines[3], "0 (0=runoff, 1...9 = tracers)");
    EXPECT_EQ(lines[4], "1 1 (zone 1 and maxzeit)");
    EXPECT_EQ(lines[9], "2 2 (zone 2 and maxzeit)");
    EXPECT_EQ(lines[16], "");
    EXPECT_NE(lines[7].find("(QDd[0][1])"), std::string::npos);
    // read back into a fresh set-up: the same values to the last bit
    SurfaceZones back = TwoSubbasins(&diag.stream);
    Storages zero;
    // Cleared so that equal values below can only come from the file. The size stays 3, so the
    // vectors keep their buffers and the row pointers remain valid.
    zero.d.assign(3, 0);
    zero.i.assign(3, 0);
    ReadSurfaceState(path, back, zero.dRow, zero.iRow, &diag.stream);
    for (int s = 1; s <= 2; s++) {
        EXPECT_EQ(zero.d[s], st.d[s]);
        EXPECT_EQ(zero.i[s], st.i[s]);
        // Zones also count from 1. EXPECT_EQ compares doubles without tolerance, which is what
        // makes this a bit-level check.
        for (size_t k = 1; k < z.QD[0][s].size(); k++) {
            EXPECT_EQ(back.QD[0][s][k].sx, z.QD[0][s][k].sx);
            EXPECT_EQ(back.QD[0][s][k].RelCellSum, z.QD[0][s][k].RelCellSum);
            EXPECT_EQ(back.QI[0][s][k].n, z.QI[0][s][k].n);
            EXPECT_EQ(back.QI[0][s][k].rel, z.QI[0][s][k].rel);
        }
    }
}

// Each case writes a valid state, changes one piece of its text and reads it back into the same
// set-up, so the altered count is the only difference.
TEST(SurfaceState, MismatchesStopWithCode71) {
    struct Case {
        const char* label;
        // The text to look for and its replacement; only the first occurrence in the file is
        // changed.
        std::string from, to;
        // Matched as a part of the diagnostic text, so a case may leave out the opening words.
        std::string message;
    };
    const std::vector<Case> cases = {
        {"subbasins", "2 (number of subasins)", "3 (number of subasins)",
         "error in storage file content reading \"number of subbasins\":\nvalue in actual "
         "control is:   2\nbut value in storage file is: 3\nFlumo throws..."},
        // 2 + 2^32: cut to 32 bits it would pass as 2
        {"subbasins beyond 32 bits", "2 (number of subasins)", "4294967298 (number of subasins)",
         "\"number of subbasins\":\nvalue in actual control is:   2\nbut value in storage file "
         "is: 4.29497e+09"},
        {"zone beyond 32 bits", "2 2 (zone 2 and maxzeit)", "4294967298 2 (zone 2 and maxzeit)",
         "\"actual zone\":\nvalue in actual control is:   2\nbut value in storage file is: "
         "4.29497e+09"},
        {"maxzeit", "2 2 (zone 2 and maxzeit)", "2 3 (zone 2 and maxzeit)",
         "\"maxzeit of actual subbasin\":\nvalue in actual control is:   2\nbut value in "
         "storage file is: 3"},
        {"four fields", "0 0 1 1 1 (zoneFZT_QD", "0 0 1 1 (zoneFZT_QD",
         "\"number of fields for zonal statistics QD\":\nvalue in actual control is:   5\nbut "
         "value in storage file is: 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testutil::ScratchDir dir;
        testutil::CapturedDiag diag(dir);
        SurfaceZones z = TwoSubbasins(&diag.stream);
        Storages st;
        const std::string path = dir.File("state_0");
        cOutputFile file;
    ASSERT_TRUE(file.Open(path, "w"));
    WriteSurfaceState(file, z, st.dRow, st.iRow);
    ASSERT_TRUE(file.Close());
        std::string text = testutil::ReadFile(path);
        const size_t at = text.find(c.from);
        // Without this stop, a changed file layout would leave nothing to replace; the written
        // text is printed to show why.
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, c.from.size(), c.to);
        testutil::WriteFile(path, text);
        const int code = testutil::CodeOf([&] { ReadSurfaceState(path, z, st.dRow, st.iRow, &diag.stream); });
        EXPECT_EQ(code, 71);
        EXPECT_NE(diag.Text().find(c.message), std::string::npos) << diag.Text();
    }
}

// The state is read when a run continues it: a missing file ends the run
// (64); a file without the section, as an earlier version wrote it, starts
// the zones anew with a warning.
TEST(SurfaceState, MissingFileEndsTheRunAndMissingSectionIsAWarning) {
    testutil::ScratchDir dir;
    testutil::CapturedDiag diag(dir);
    SurfaceZones z = TwoSubbasins(&diag.stream);
    Storages st;
    // Code 64 here, as against 71 for a count that differs, keeps an unopened file apart from
    // wrong content.
    EXPECT_EQ(testutil::CodeOf([&] {
                  ReadSurfaceState(dir.File("none"), z, st.dRow, st.iRow, &diag.stream);
              }),
              64);
    EXPECT_NE(diag.Text().find("FATAL: in surface routing: error opening storage content file " +
                               dir.File("none") + ": No such file or directory"),
              std::string::npos)
        << diag.Text();
    testutil::WriteFile(dir.File("other"), "[unsatzon_model]\n1\n");
    // Called without CodeOf because the read has to return normally when the section is absent.
    ReadSurfaceState(dir.File("other"), z, st.dRow, st.iRow, &diag.stream);
    EXPECT_NE(diag.Text().find("error locking for the section [SurfaceRoutingModel] in "),
              std::string::npos);
    // The storage passed in keeps its value of 0.1 when there is no section to read from.
    EXPECT_EQ(st.d[1], 0.1);
}

}  // namespace
