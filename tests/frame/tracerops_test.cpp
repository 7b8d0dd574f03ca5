/*
 * Checks how a sub-model sets up and tears down its tracers. InitTracers reads a shared list and
 * gives each tracer a storage and a flux grid in the memory-grid table, a copy of the zone
 * records, a zone statistic and a decay factor; ClearTracers undoes this. The fixture keeps one
 * table, one registry and one settings block for the sub-models it makes, so a grid registered
 * through one is found through another. Settings must be filled before a sub-model is made, tracer
 * fields before Init, and the sub-models must go before the tables they point into.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/submodel_fixture.h"
#include "frame/teilmod.h"
#include "frame/tracerlist.h"

using testutil::CapturedDiag;
using testutil::ScratchDir;
using testutil::SubModelPtr;
using testutil::SubModelSettings;

namespace {

// A 2 x 3 model grid with two zones (codes 4 and 6) and nodata in cell (2, 3),
// the zone grid in memory-grid record 1, and a list of two tracers.
class TracerFixture : public ::testing::Test {
protected:
    static constexpr int32_t kRows = 2, kCols = 3;

    TracerFixture() : diag(dir) {
        std::filesystem::create_directory(dir.File("out"));
        settings.controlFile = dir.File("run.ctl");
        settings.nrows = kRows;
        settings.ncols = kCols;
        settings.outputDirectory = dir.path() + "/";
        // Codes and shares match the grid filled below: three of the five valid cells hold code 4
        // (0.6) and two hold code 6 (0.4). Record 0 is not one of the two zones counted.
        zones[0] = zonerecord{0, 0, 1, 5.0, 0};
        zones[1] = zonerecord{3, 3, 4, 0.6, 3};
        zones[2] = zonerecord{2, 2, 6, 0.4, 2};
        settings.zoneRecords = zones;
        settings.zoneCount = 2;
        // Set before the first Make, so that the registrar and every later part work on this same
        // table.
        settings.table = table = AllocateMemoryGridTable();
        registry = AllocateStatRegistry(kStatRegistryCount);

        registrar = Make("[snow_model]\n1\n1440\n");
        zoneGrid = registrar->matrix(1, kRows, 1, kCols, kRows);
        const double values[kRows][kCols] = {{4, 4, 6}, {4, 6, -9999}};
        for (int r = 1; r <= kRows; r++)
            for (int c = 1; c <= kCols; c++) zoneGrid[r][c] = values[r - 1][c - 1];
        // Takes record 1, which makes 2 the first free record; the record numbers expected in the
        // tests rest on this.
        registrar->RegisterGrid(1, "zones.asc", zoneGrid, nullptr, 1, "[zone_grid]", 0, 1, kRows);

        // "chl" radioactive with a half-time of 12.32 days, "n__" stable;
        // both with zone statistics
        tracers[1].radioactive = 1;
        // Tracer 2 keeps the list's -9999 and stays without decay.
        tracers[1].half_time = 12.32;
        tracers[1].statcode = tracers[2].statcode = 2001;
    }
    // Parts go first, while the table, the registry and the registrar still exist. Some tests have
    // already called ClearTracers, so a second call must find nothing left to do.
    ~TracerFixture() override {
        for (auto* p : parts) {
            p->ClearTracers();
            testutil::SubModelDeleter()(p);
        }
        // Empties whatever a test left registered, up to nearly the whole table in the full-table
        // test. The zone matrix is freed by its maker afterwards, when no record points to it any
        // more.
        for (int i = 1; i < kMemoryGridFull; i++) registrar->ReleaseGrid(i);
        registrar->free_matrix(zoneGrid, 1, kRows, 1, kCols, kRows);
        testutil::SubModelDeleter()(registrar);
        FreeMemoryGridTable(table);
        FreeStatRegistry(registry);
    }

    // Every call overwrites the one control file, so it holds only the text of the newest
    // sub-model. The caller has to delete the result, as Part does through the list of parts.
    teilmodellklasse* Make(const std::string& control) {
        testutil::WriteFile(settings.controlFile, control);
        return testutil::MakeSubModel(&diag.stream, settings);
    }
    // A sub-model that is torn down with the fixture.
    teilmodellklasse* Part(const std::string& name, double minutes) {
        // The name must be set before Make, which passes the settings on; it later ends the grid
        // names and shapes the file names.
        settings.name = name;
        parts.push_back(Make("[" + name + "]\n1\n" + std::to_string(minutes) + "\n"));
        return parts.back();
    }
    // Starts from -1, so an InitTracers that leaves the code untouched does not pass for success.
    // A count below the list's length sets up only the first tracers.
    int32_t Init(teilmodellklasse* p, int32_t count) {
        int32_t error = -1;
        p->InitTracers(error, count, tracers.table(), registry, kStatRegistryCount);
        return error;
    }

    // Declared ahead of diag, which is constructed from it; members are built in this order and
    // destroyed in reverse.
    ScratchDir dir;
    CapturedDiag diag;
    SubModelSettings settings;
    zonerecord zones[3];
    memorygrid* table = nullptr;
    statregistryrecord* registry = nullptr;
    teilmodellklasse* registrar = nullptr;
    double** zoneGrid = nullptr;
    // Extensions of four letters on purpose: the file names below carry only "sta" and "gri".
    testutil::TracerList tracers{{"chl", "n__"}, "out/", "stat", "grid"};
    std::vector<teilmodellklasse*> parts;
};

}  // namespace

// Mixing weighs each concentration by its amount: (10 * 1 + 20 * 3) / 4 = 17.5. A loss keeps the
// mass in less water: 10 * 4 / (4 - 1) = 40 / 3.
TEST_F(TracerFixture, ConcentrationFormulas) {
    teilmodellklasse* p = Part("snow_model", 1440);
    EXPECT_DOUBLE_EQ(p->MixConcentration(10, 20, 1, 3), 17.5);
    EXPECT_EQ(p->MixConcentration(10, 20, 0, 0), 0.0);
    // Amounts that cancel out give a total of 0 just as two empty ones do, and must not lead to a
    // division by it.
    EXPECT_EQ(p->MixConcentration(10, 20, 2, -2), 0.0);
    EXPECT_DOUBLE_EQ(p->ConcentrateByLoss(10, 4, 1), 40.0 / 3.0);
    EXPECT_EQ(p->ConcentrateByLoss(10, 4, 4), 0.0);
    EXPECT_DOUBLE_EQ(p->TracerMass(2.5, 4), 10.0);
}

// With a count of 0 no array is allocated, and ClearTracers has to cope with the null pointer.
// FindGrid's 0 means that no such name is registered.
TEST_F(TracerFixture, NoTracersSetsUpNothing) {
    teilmodellklasse* p = Part("snow_model", 1440);
    EXPECT_EQ(Init(p, 0), 0);
    EXPECT_EQ(p->tracerCount, 0);
    EXPECT_EQ(p->tracerRecords, nullptr);
    p->ClearTracers();
    EXPECT_EQ(registrar->FindGrid("concstor_tracer_1_snow_model", true), 0);
}

TEST_F(TracerFixture, GridsStatisticAndFileNamesPerTracer) {
    teilmodellklasse* p = Part("snow_model", 1440);
    ASSERT_EQ(Init(p, 2), 0);
    ASSERT_EQ(p->tracerCount, 2);
    const tracerrecord& rec = p->tracerRecords[1];

    // The name joins path, tracer, the first five characters of the sub-model and three of the
    // extension: "out/" + "chl" + "snow_" + ".sta". Only the statistic's name carries the output
    // directory in front.
    EXPECT_STREQ(rec.statFileName, (dir.path() + "/out/chlsnow_.sta").c_str());
    EXPECT_STREQ(rec.gridFileName, "out/chlsnow_.gri");
    EXPECT_STREQ(p->tracerRecords[2].gridFileName, "out/n__snow_.gri");

    // records 2 to 5 after the zone grid, in order
    EXPECT_EQ(rec.storageGridRecord, 2);
    // Each tracer takes storage, then flux, so tracer 1 has records 2 and 3 and tracer 2 has 4 and
    // 5.
    EXPECT_EQ(rec.fluxGridRecord, 3);
    EXPECT_STREQ(table[2].name, "concstor_tracer_1_snow_model");
    EXPECT_STREQ(table[3].name, "concflux_tracer_1_snow_model");
    EXPECT_STREQ(table[5].name, "concflux_tracer_2_snow_model");
    // The table points at the tracer's own array, not at a copy.
    EXPECT_EQ(table[2].data, rec.storageGrid);
    EXPECT_STREQ(table[3].path, "out/chlsnow_.gri");

    // storage 0 inside the model area, nodata outside; flux 0 everywhere
    for (int r = 1; r <= kRows; r++)
        for (int c = 1; c <= kCols; c++) {
            EXPECT_EQ(rec.storageGrid[r][c], (r == 2 && c == 3) ? -9999.0 : 0.0);
            EXPECT_EQ(rec.fluxGrid[r][c], 0.0);
        }

    // zone accumulators copy code and share of the zone table
    EXPECT_EQ(rec.zones[2].code, 6);
    EXPECT_EQ(rec.zones[2].share, 0.4);
    EXPECT_EQ(rec.zones[2].area, 0);

    // the statistic's header and its registry entry
    const std::string header = testutil::ReadFile(dir.path() + "/out/chlsnow_.sta");
    EXPECT_EQ(header,
              "YY\tMM\tDD\tHH\t\"4\"\t\"6\"\ttot_average\n"
              "tracer concentration for tracer 1 (chl) _submodel:snow_model\n"
              "--\t--\t--\t--\t0.6000000\t0.4000000\t1.0000\n");
    EXPECT_STREQ(registry[0].title, "tracer concentration for tracer 1 (chl) _submodel:snow_model");
    EXPECT_STREQ(registry[1].title, "tracer concentration for tracer 2 (n__) _submodel:snow_model");
}

TEST_F(TracerFixture, EachSubModelKeepsTheDecayOfItsOwnTimeStep) {
    // half-life 12.32 d: exp(-ln 2 / 12.32) per day = 0.945292...
    teilmodellklasse* daily = Part("snow_model", 1440);
    // A step of 60 minutes is 1/24 day, so 24 hourly factors multiplied together must give the
    // daily one.
    teilmodellklasse* hourly = Part("unsatzon_model", 60);
    ASSERT_EQ(Init(daily, 2), 0);
    ASSERT_EQ(Init(hourly, 2), 0);
    const double perDay = std::exp(-std::log(2.0) / 12.32);
    EXPECT_NEAR(daily->tracerRecords[1].decayFactor, perDay, 1e-9);
    EXPECT_NEAR(daily->tracerRecords[1].decayFactor, 0.9453, 5e-5);
    EXPECT_NEAR(std::pow(hourly->tracerRecords[1].decayFactor, 24), perDay, 1e-9);
    // the part set up last does not decide for the others: the list stays as read
    EXPECT_EQ(tracers[1].decayFactor, 0.0);
    // a tracer that is not radioactive keeps everything
    EXPECT_EQ(daily->tracerRecords[2].decayFactor, 1.0);
}

TEST_F(TracerFixture, FluxGridGoesIntoAFreeRecord) {
    // records 2 and 3 taken, 2 released again: the storage grid takes 2, and
    // the flux grid must not overwrite record 3
    double** other = registrar->matrix(1, kRows, 1, kCols, kRows);
    registrar->RegisterGrid(2, "a.asc", other, nullptr, 1, "released", 0, 1, kRows);
    registrar->RegisterGrid(3, "b.asc", other, nullptr, 1, "keep_me", 0, 1, kRows);
    registrar->ReleaseGrid(2);
    teilmodellklasse* p = Part("snow_model", 1440);
    ASSERT_EQ(Init(p, 1), 0);
    EXPECT_EQ(p->tracerRecords[1].storageGridRecord, 2);
    // Storage record plus one would be 3, which is taken, so the flux grid needs a search of its
    // own.
    EXPECT_EQ(p->tracerRecords[1].fluxGridRecord, 4);
    EXPECT_STREQ(table[3].name, "keep_me");
    EXPECT_EQ(table[3].data, other);
    p->ClearTracers();
    // Record 3 still points at the matrix and is released before the matrix is freed.
    registrar->ReleaseGrid(3);
    registrar->free_matrix(other, 1, kRows, 1, kCols, kRows);
}

TEST_F(TracerFixture, FullGridTableFailsWithCode12) {
    // records 1..998 in use: the storage grid takes 999, the flux grid finds none
    for (int i = 2; i <= 998; i++)
        registrar->RegisterGrid(i, "x.asc", nullptr, nullptr, 1, ("g" + std::to_string(i)).c_str(),
                                0, 1, kRows);
    teilmodellklasse* p = Part("snow_model", 1440);
    EXPECT_EQ(Init(p, 1), 12);
    // The set-up stops halfway: the storage grid stays registered and the flux record stays 0.
    // ClearTracers must release 999, which is then registered again below.
    EXPECT_EQ(p->tracerRecords[1].storageGridRecord, 999);
    EXPECT_EQ(p->tracerRecords[1].fluxGridRecord, 0);
    p->ClearTracers();

    // all 999 in use: no record for the storage grid
    registrar->RegisterGrid(999, "x.asc", nullptr, nullptr, 1, "g999", 0, 1, kRows);
    teilmodellklasse* q = Part("irrigation", 1440);
    EXPECT_EQ(Init(q, 1), 12);
    EXPECT_NE(diag.Text().find("no free grid left. Please contact the author to set the number "
                               "of available grids to a larger value 1000"),
              std::string::npos);
}

TEST_F(TracerFixture, FailingStatisticEndsTheSetUp) {
    // an output-list code without zone makes the statistic fail
    int32_t list[] = {1, 5};
    settings.outputListCount = 1;
    settings.outputList = list;
    // Only tracer 1 uses the output list; its failure alone makes Init for two tracers return 1.
    // The zones are 4 and 6, so code 5 has no match.
    tracers[1].statcode = 5001;
    teilmodellklasse* p = Part("snow_model", 1440);
    EXPECT_EQ(Init(p, 2), 1);
    EXPECT_NE(diag.Text().find("there is a code in the output list which no zone exists for (5)"),
              std::string::npos);
}

TEST_F(TracerFixture, UnreadableInitialStorageGridEndsTheSetUp) {
    teilmodellklasse* p = Part("snow_model", 1440);
    p->readInitialStates = 1;   // out/chlsnow_.gri does not exist
    EXPECT_EQ(Init(p, 1), 21);
}

TEST_F(TracerFixture, InitialStorageGridIsReadFromItsFile) {
    // The grid file name gets no output directory in front, so the tracer's path itself must lead
    // into the scratch directory.
    tracers[1].path = tracers.Text(dir.path() + "/out/");
    testutil::WriteFile(dir.File("out/chlsnow_.gri"),
                        "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1000\n"
                        "NODATA_value -9999\n1.5 2 3\n4 5 -9999\n");
    teilmodellklasse* p = Part("snow_model", 1440);
    p->readInitialStates = 1;
    ASSERT_EQ(Init(p, 1), 0);
    double** grid = p->tracerRecords[1].storageGrid;
    EXPECT_EQ(grid[1][1], 1.5);
    EXPECT_EQ(grid[2][2], 5.0);
    // After reading, the table and the tracer record must still share one array.
    EXPECT_EQ(table[p->tracerRecords[1].storageGridRecord].data, grid);
}

TEST_F(TracerFixture, ClearTracersReleasesGridsAndFlushesTheStatistic) {
    teilmodellklasse* p = Part("snow_model", 1440);
    ASSERT_EQ(Init(p, 1), 0);
    zonalstatistic* stat = p->tracerRecords[1].statistic;
    stat->StartStatStep();
    // Puts 2 into the first zone only, hence 2, 0 and the average 2 in the line looked for below.
    stat->AddZoneValue(1, 1, 1, 2.0, 1.0);
    stat->FinishStatStep(2001, 1, 1, 24);
    p->ClearTracers();
    EXPECT_EQ(table[2].name, nullptr);
    EXPECT_EQ(table[3].name, nullptr);
    EXPECT_EQ(p->tracerRecords[1].storageGrid, nullptr);
    EXPECT_EQ(p->tracerRecords[1].statistic, nullptr);
    // Read only after ClearTracers, which has to bring the pending line into the file.
    const std::string text = testutil::ReadFile(dir.path() + "/out/chlsnow_.sta");
    EXPECT_NE(text.find("2001\t 1\t 1\t24\t2\t0\t2\n"), std::string::npos);
}
