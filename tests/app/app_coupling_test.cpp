// End-to-end tests of the external coupling: the test plays the coupled
// program, prepares its grids and semaphore file before the run, and checks
// what the model read, removed, wrote and announced.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "app/app_test_util.h"

using apptest::AppModel;
using apptest::FileExists;
using apptest::InOrder;
using apptest::ReadAsciiGrid;
using apptest::ReadFile;
using apptest::RunResult;

namespace {

std::vector<std::string> FilesStartingWith(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> found;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.compare(0, prefix.size(), prefix) == 0) found.push_back(name);
        }
        closedir(d);
    }
    return found;
}

// A model with the standard grid "landcover" (zone statistic statcode 2001)
// and the grids of the coupled program.
void MakeCoupledModel(AppModel& model, const std::string& coupling) {
    model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    model.Set("standard_grids",
              "1\nlc.asc landcover 0 statfile = lc_stat.txt statcode = 2001\n");
    model.Set("ExternalCoupling", coupling);
    model.WriteGrid("lc.asc", {{0, 0, 0}, {0, 0, -9999}});
    model.WriteGrid("ext1.asc", {{1, 2, 3}, {4, 5, -9999}});
    model.WriteGrid("ext2.asc", {{7, 7, 7}, {7, 7, -9999}});
    apptest::WriteText(model.Path("sem.txt"), "go");
}

const std::string kCoupling =
    "1\nsem.txt\n1000\nI\n60\n"
    "2\next1.asc landcover 0 1\next2.asc [elevation_model] 0 0\n"
    "2\nmean.asc landcover Mean\ncur.asc landcover current\n"
    "1\nstat_out.txt landcover_submodel Sum\n"
    "inform.sem\nready\n";

TEST(ExternalCoupling, ReadsRemovesWritesAndAnnounces) {
    AppModel model;
    MakeCoupledModel(model, kCoupling);
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_TRUE(InOrder(run.console, {"waiting for external synchronisation file sem.txt...\n",
                                      "found it! \n", "reached end of simulation sucessfully"}))
        << run.console;

    // the semaphore file and the grid with rename code 0 are deleted; the one
    // with rename code 1 carries the date (-9999 without meteorological input)
    EXPECT_FALSE(FileExists(model.Path("sem.txt")));
    EXPECT_FALSE(FileExists(model.Path("ext2.asc")));
    EXPECT_FALSE(FileExists(model.Path("ext1.asc")));
    EXPECT_EQ(FilesStartingWith(model.dir.path(), "ext1.asc_-9999_-9999_-9999_-9999_").size(),
              1u);

    // one step: the mean and the current values are the grid read in
    const std::vector<std::vector<double>> expected = {{1, 2, 3}, {4, 5, -9999}};
    EXPECT_EQ(ReadAsciiGrid(model.Path("mean.asc")), expected);
    EXPECT_EQ(ReadAsciiGrid(model.Path("cur.asc")), expected);

    // zone means: zone 1 (1 + 2 + 4) / 3, zone 2 (3 + 5) / 2
    EXPECT_EQ(ReadFile(model.Path("stat_out.txt")),
              "landcover_submodel:(default); 2 zones\n1\t2.33333\n2\t4\n");

    // the announcement, complete and without the temporary file
    EXPECT_EQ(ReadFile(model.Path("inform.sem")), "ready");
    EXPECT_FALSE(FileExists(model.Path("Flumo_KPX_temporary_semaphore.file")));
}

TEST(ExternalCoupling, UnknownInternalGridNameEndsSetUpWithCode1003) {
    AppModel model;
    std::string coupling = kCoupling;
    coupling.replace(coupling.find("ext1.asc landcover"), 18, "ext1.asc landcovers");
    MakeCoupledModel(model, coupling);
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 1003 % 256) << run.console;
    EXPECT_TRUE(InOrder(run.console,
                        {"error looking for internal grid to read from ext1.asc, with internal "
                         "name \"landcovers\"",
                         "exceptions in ModellApplication::init() caught!"}))
        << run.console;
}

TEST(ExternalCoupling, StatisticsFileThatCannotBeCreatedEndsTheRunWithCode26) {
    AppModel model;
    std::string coupling = kCoupling;
    coupling.replace(coupling.find("stat_out.txt"), 12, "nodir/stat.txt");
    MakeCoupledModel(model, coupling);
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 26) << run.console;
    EXPECT_NE(run.console.find("nodir/stat.txt"), std::string::npos) << run.console;
}

TEST(ExternalCoupling, SemaphoreFileThatCannotBeWrittenIsReported) {
    AppModel model;
    std::string coupling = kCoupling;
    coupling.replace(coupling.find("inform.sem"), 10, "nodir/inform.sem");
    MakeCoupledModel(model, coupling);
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 1002 % 256) << run.console;
    EXPECT_TRUE(InOrder(run.console, {"could not write the semaphore file nodir/", "code 1002",
                                      "Exception in Modellapplication::run() caught!"}))
        << run.console;
    // the run ends on it, so it is reported at the FATAL level
    const std::string diag = apptest::ReadFile(model.Path("diag.xml"));
    EXPECT_NE(diag.find("<line level=\"0\" description= \"could not write the semaphore file nodir/"),
              std::string::npos)
        << diag;
}

// Two statistics handed over in the reverse order of their tables: each
// entry reports its own table.
TEST(ExternalCoupling, EachStatisticEntryReportsItsOwnTable) {
    AppModel model;
    MakeCoupledModel(model,
                     "1\nsem.txt\n1000\nI\n60\n0\n0\n"
                     "2\nb_out.txt second_submodel current\na_out.txt landcover_submodel current\n"
                     "inform.sem\nready\n");
    model.Set("standard_grids",
              "2\nlc.asc landcover 0 statfile = lc_stat.txt statcode = 2001\n"
              "second.asc second 0 statfile = second_stat.txt statcode = 2001\n");
    model.WriteGrid("lc.asc", {{1, 2, 3}, {4, 5, -9999}});
    model.WriteGrid("second.asc", {{6, 6, 8}, {6, 8, -9999}});
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(ReadFile(model.Path("a_out.txt")),
              "landcover_submodel:(default); 2 zones\n1\t2.33333\n2\t4\n");
    EXPECT_EQ(ReadFile(model.Path("b_out.txt")),
              "second_submodel:(default); 2 zones\n1\t6\n2\t8\n");
}

// The running total of a grid over three daily steps, 1 to 3 January 2020,
// with one exchange a month or a year: the exchange on 1 January, the output
// at the end of the data.  Its dated files carry the date of the last step,
// whose total they hold (three times the grid); none names the exchange day.
TEST(ExternalCoupling, DatedTotalsCarryTheDateOfTheirLastStep) {
    for (const char* interval : {"M", "Y"}) {
        SCOPED_TRACE(interval);
        AppModel model;
        MakeCoupledModel(model, std::string("1\nsem.txt\n1000\n") + interval +
                                    "\n60\n0\n1\ntotal.asc landcover SumTotal_DMY\n0\n"
                                    "inform.sem\nready\n");
        apptest::ThreeDailyTemperatureSteps(model, "2020 1 1 24 5\n2020 1 2 24 6\n2020 1 3 24 7\n");
        model.WriteGrid("lc.asc", {{1, 2, 3}, {4, 5, -9999}});
        const RunResult run = model.Run();
        ASSERT_EQ(run.status, 0) << run.console;
        const std::vector<std::vector<double>> total = {{3, 6, 9}, {12, 15, -9999}};
        for (const char* file :
             {"total.asc", "SumTotal_EndOf_Day_2020_01_03_total.asc",
              "SumTotal_EndOf_Month_2020_01_total.asc", "SumTotal_EndOf_Year_2020_total.asc"}) {
            ASSERT_TRUE(FileExists(model.Path(file))) << file;
            EXPECT_EQ(ReadAsciiGrid(model.Path(file)), total) << file;
        }
        EXPECT_FALSE(FileExists(model.Path("SumTotal_EndOf_Day_2020_01_01_total.asc")));
    }
}

}  // namespace
