// The step of all inputs together must give every input the grid, the
// statistic rows and the console messages of one step per input, for any
// thread count, and must end the step of the inputs before a failing one.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "meteo/meteogroup.h"
#include "meteofixture.h"

namespace {

// 160 x 120 cells of 100 m and five stations: the three inputs' cells
// together are worth the threads, each input's alone hardly.  Station 2 has
// no value on the second day; on the third every value is the same.
const char* kFiveStations =
    "five\nYY MM DD HH 300 700 1200 450 900\n"
    "YY MM DD HH 1000 15000 7000 19000 3000\n"
    "YY MM DD HH 2000 3000 9000 14000 12000\n"
    "f\n"
    "2012 1 1 24 1.5 -3.25 4 0.5 2\n"
    "2012 1 2 24 3 -9999 1 7.5 -2\n"
    "2012 1 3 24 6 6 6 6 6\n";
constexpr int kCols = 160, kRows = 120, kDays = 3;

enum class Driver { EachInput, Together };

// The inputs of one run: IDW, nearest station and the lapse rate, each with
// its zone statistic, built in a model of their own.
class InputRun {
public:
    InputRun() : model(kCols, kRows, 100) {
        model.dir.Write("five.txt", kFiveStations);
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kCols; ++c) model.elevation[r][c] = 200 + 3 * r + 2 * c;
        }
    }

    void Add(InputSection s, int searchWarnings) {
        if (s.stationLine == "stations.txt") s.stationLine = model.dir.path() + "/five.txt";
        int error = 0;
        inputs.push_back(model.Build(s.Text(), s.name, error));
        ASSERT_TRUE(inputs.back()) << model.TakeConsole();
        inputs.back()->SetSearchWarnings(searchWarnings);
        pointers.push_back(inputs.back().get());
    }

    void AddThree() {
        for (int method : {1, 4, 12}) {
            InputSection s;
            s.name = "input" + std::to_string(method);
            s.method = method;
            if (method == 12) s.methodLine = "-0.006 800 0.002";
            // every cell has a station within reach, also without station 2
            s.maxDistance = 25000;
            s.statLine = "stat_" + s.name + ".txt 2001";
            Add(s, 0);
        }
    }

    // One model step; throws what the interpolation throws.
    void Step(Driver driver) {
        int64_t h, d, mo, y;
        pointers[0]->GetCurrentDate(h, d, mo, y);
        if (driver == Driver::Together) {
            InterpolateAllInputs(pointers.data(), static_cast<int32_t>(pointers.size()), h, d, mo,
                                 y);
        } else {
            for (meteointerpol* m : pointers) m->InterpolateStep(h, d, mo, y);
        }
    }

    // Console text of the steps (the set-up's text dropped), the run's folder
    // replaced by "DIR".
    std::string Console() {
        std::string text = model.TakeConsole();
        const std::string dir = model.dir.path();
        for (size_t at; (at = text.find(dir)) != std::string::npos;) text.replace(at, dir.size(), "DIR");
        return text;
    }

    std::vector<double> Grid(const meteointerpol& m) const {
        std::vector<double> values;
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kCols; ++c) values.push_back(m.ResultGrid[r][c]);
        }
        return values;
    }

    // Rows of a statistic file below its header, description and shares.
    std::vector<std::string> StatRows(const std::string& name) const {
        constexpr size_t kHeadLines = 3;
        std::ifstream in(model.dir.File("stat_" + name + ".txt"));
        std::vector<std::string> rows;
        for (std::string line; std::getline(in, line);) rows.push_back(line);
        EXPECT_GE(rows.size(), kHeadLines) << name;
        if (rows.size() >= kHeadLines) rows.erase(rows.begin(), rows.begin() + kHeadLines);
        return rows;
    }

    void Close() {
        for (meteointerpol* m : pointers) {
            m->FlushStatistics();
            m->DeleteModule();
        }
    }

    MeteoModel model;
    std::vector<std::unique_ptr<meteointerpol>> inputs;
    std::vector<meteointerpol*> pointers;
};

// What a whole run leaves behind: every input's grid after each day, its
// statistic rows and the console.
struct Outcome {
    std::vector<std::vector<double>> grids;
    std::vector<std::vector<std::string>> stats;
    std::string console;
};

Outcome ThreeInputsOverThreeDays(Driver driver, int threads) {
    omp_set_num_threads(threads);
    Outcome out;
    InputRun run;
    run.AddThree();
    run.Console();
    for (int day = 1; day <= kDays; ++day) {
        run.Step(driver);
        for (meteointerpol* m : run.pointers) out.grids.push_back(run.Grid(*m));
        for (meteointerpol* m : run.pointers) m->ReadNextRows();
    }
    out.console = run.Console();
    std::vector<std::string> names;
    for (meteointerpol* m : run.pointers) names.push_back(m->name);
    run.Close();
    for (const std::string& name : names) out.stats.push_back(run.StatRows(name));
    omp_set_num_threads(omp_get_num_procs());
    return out;
}

}  // namespace

TEST(MeteoGroup, AllInputsTogetherGiveTheResultsOfOneStepEach) {
    const Outcome reference = ThreeInputsOverThreeDays(Driver::EachInput, 1);
    ASSERT_EQ(reference.grids.size(), 9u);
    // The day without station 2 and the day of equal values change the grids.
    EXPECT_NE(reference.grids[0], reference.grids[3]);
    EXPECT_NE(reference.grids[4], reference.grids[7]);
    ASSERT_EQ(reference.stats[0].size(), static_cast<size_t>(kDays));
    EXPECT_NE(reference.console.find("input4 2.1.2012 24. h"), std::string::npos)
        << reference.console;
    for (int threads : {1, 3, 8}) {
        const Outcome together = ThreeInputsOverThreeDays(Driver::Together, threads);
        EXPECT_TRUE(together.grids == reference.grids) << threads << " threads";
        EXPECT_EQ(together.stats, reference.stats) << threads << " threads";
        EXPECT_EQ(together.console, reference.console) << threads << " threads";
    }
}

TEST(MeteoGroup, FailingInputEndsTheStepOfTheInputsBeforeIt) {
    // The second input has no row for the second day.
    InputRun run;
    run.AddThree();
    run.model.dir.Write("late.txt",
                        "h\nYY MM DD HH 500\nYY MM DD HH 8000\nYY MM DD HH 6000\nf\n"
                        "2012 1 1 24 5\n2012 1 3 24 6\n");
    InputSection late;
    late.name = "late";
    late.stationLine = run.model.dir.path() + "/late.txt";
    run.Add(late, 0);
    // late comes second: input1 before it, input4 and input12 after.
    std::swap(run.pointers[1], run.pointers[3]);
    std::swap(run.pointers[2], run.pointers[3]);
    for (meteointerpol* m : run.pointers) m->ReadNextRows();
    run.Console();
    try {
        run.Step(Driver::Together);
        ADD_FAILURE() << "no error";
    } catch (int code) {
        EXPECT_EQ(code, kMeteoDateError);
    }
    // input1 has its grid and its statistic row; the inputs after late were
    // never begun, as in one step per input.
    const std::string console = run.Console();
    EXPECT_NE(console.find("input1 2.1.2012 24. h"), std::string::npos) << console;
    EXPECT_NE(console.find("error in date columns of late"), std::string::npos) << console;
    EXPECT_EQ(console.find("input4 2.1.2012"), std::string::npos) << console;
    const std::vector<double> grid = run.Grid(*run.pointers[0]);
    EXPECT_EQ(std::count(grid.begin(), grid.end(), -9999.0), 0);
    run.Close();
    EXPECT_EQ(run.StatRows("input1").size(), 1u);
    EXPECT_EQ(run.StatRows("input4").size(), 0u);
}

TEST(MeteoGroup, MessagesAfterTheCellsStayWithTheirInput) {
    // Cells beyond every station's reach warn after their input's progress
    // line (and end the run: they have no value); a statistic whose buffer is
    // full reports the write after it.  Both come before the next input's
    // progress line.  One thread: on more the warnings of one input come in
    // the threads' order.
    omp_set_num_threads(1);
    struct Case {
        const char* what;
        bool warn;
        bool fullBuffer;
    };
    const Case cases[] = {{"search warnings", true, false}, {"statistic buffer", false, true}};
    for (const Case& c : cases) {
        std::string consoles[2];
        for (Driver driver : {Driver::EachInput, Driver::Together}) {
            InputRun run;
            InputSection first;
            first.name = "first";
            first.maxDistance = c.warn ? 7000 : 25000;
            first.statLine = "stat_first.txt 2001";
            run.Add(first, c.warn ? 1 : 0);
            run.AddThree();
            if (c.fullBuffer) run.pointers[0]->Statistic->rowCapacity = 1;
            run.Console();
            int code = 0;
            try {
                run.Step(driver);
            } catch (int thrown) {
                code = thrown;
            }
            EXPECT_EQ(code, c.warn ? 17 : 0) << c.what;
            consoles[driver == Driver::Together] = run.Console();
            run.Close();
        }
        const std::string& text = consoles[1];
        const size_t own = text.find("first 1.1.2012 24. h");
        const size_t after = text.find(c.warn ? "no station within the specified search radius"
                                              : "stat_first.txt(");
        const size_t next = text.find("input1 1.1.2012 24. h");
        ASSERT_NE(after, std::string::npos) << c.what << "\n" << text;
        EXPECT_LT(own, after) << c.what;
        EXPECT_LT(after, next) << c.what;
        EXPECT_EQ(consoles[1], consoles[0]) << c.what;
    }
    omp_set_num_threads(omp_get_num_procs());
}
