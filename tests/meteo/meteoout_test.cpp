/*
 * Runs a nearest-station interpolation over two daily steps on a row of three cells, then reads
 * back the dated file of each step and compares its values.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "meteofixture.h"

TEST(MeteoOutput, DatedResultGridsUnderTheWritecodeNames) {
    // Writecode 2: every step to a dated name "stem_YYYYMMDD.HHH" beside the
    // output name, written as ASCII (the fixture's output flag).
    MeteoModel model(3, 1, 1000);
    model.dir.Write("stations.txt",
                    "t\nYY MM DD HH 400 800\nYY MM DD HH -500 2500\nYY MM DD HH 0 0\nf\n"
                    "2012 1 1 24 10 20\n2012 1 2 24 30 50\n");
    InputSection s;
    s.method = 4;
    s.writecode = 2;
    s.stationLine = model.dir.path() + "/stations.txt";
    int error = 0;
    auto m = model.Build(s.Text(), s.name, error);
    ASSERT_TRUE(m) << error;
    // The next rows are read last, once the grid of the current date is computed and written.
    for (int step = 0; step < 2; ++step) {
        int64_t h, d, mo, y;
        m->GetCurrentDate(h, d, mo, y);
        m->InterpolateStep(h, d, mo, y);
        m->WriteResultGrid();
        m->ReadNextRows();
    }
    m->DeleteModule();
    const std::string names[] = {"result_temperature_20120101.024",
                                 "result_temperature_20120102.024"};
    // The first cell takes the station at x = -500, the other two the one at 2500.
    const std::string rows[] = {"10\t20\t20", "30\t50\t50"};
    for (int k = 0; k < 2; ++k) {
        std::ifstream in(model.dir.File(names[k]));
        ASSERT_TRUE(in.good()) << names[k];
        // With one row of cells, the last non-empty line holds the whole grid, whatever header
        // precedes it.
        std::string line, last;
        while (std::getline(in, line)) {
            if (!line.empty()) last = line;
        }
        EXPECT_EQ(last, rows[k]) << names[k];
    }
}
