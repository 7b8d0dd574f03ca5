// A grid's nodata value marks the missing cells of that grid only.  The
// example basin with one of its grids exported with nodata 0 (common for
// integer rasters) in place of -9999 gives the same outputs, byte for byte:
// the model keeps its own nodata -9999, so a real 0 of any other grid or
// state (snow, storages, rain) stays a 0, and the output grids keep -9999 as
// their nodata, which no value of them takes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/example_basin.h"

namespace {

// The grid file's header line "NODATA_value -9999" (in any case) becomes
// "NODATA_value 0" (unless keepHeader), and every cell -9999 becomes 0.
void ExportWithNodataZero(const std::string& path, bool keepHeader = false) {
    std::string text = frametest::ReadFile(path);
    std::string out;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        std::string line = text.substr(lineStart, lineEnd - lineStart);
        std::string lower = line;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.rfind("nodata_value", 0) == 0) {
            if (!keepHeader)
                line = line.substr(0, std::string("nodata_value").size()) + " 0";
        } else if (!line.empty() && (std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '-')) {
            // the cells of a row: whole words -9999 only
            std::string cells = " " + line + " ";
            for (const char* gap : {" -9999 ", "\t-9999\t", " -9999\t", "\t-9999 "}) {
                const std::string from = gap;
                std::string to = from;
                to.replace(1, 5, "0");
                for (size_t at = cells.find(from); at != std::string::npos; at = cells.find(from, at))
                    cells.replace(at, from.size(), to);
            }
            line = cells.substr(1, cells.size() - 2);
        }
        out += line + "\n";
        lineStart = lineEnd + 1;
    }
    std::ofstream(path, std::ios::binary) << out;
}

int RunExample(const frametest::TempDir& dir) {
    const std::string run = "cd '" + dir.path() + "' && OMP_NUM_THREADS=2 '" + FLUMO_BIN +
                            "' example.ini > console.txt 2>&1";
    const int status = std::system(run.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(GridNodata, AGridExportedWithNodataZeroGivesTheSameOutputs) {
    namespace fs = std::filesystem;
    const std::string ini = apptest::ShortExampleControlFile(6);
    ASSERT_FALSE(ini.empty());
    frametest::TempDir reference;
    ASSERT_TRUE(apptest::MakeExampleBasin(reference, ini));
    ASSERT_EQ(RunExample(reference), 0) << frametest::ReadFile(reference.File("console.txt"));

    for (const char* grid : {"lux_subbasins_1km.asc", "soil_types.asc", "dem.asc"}) {
        SCOPED_TRACE(grid);
        frametest::TempDir dir;
        ASSERT_TRUE(apptest::MakeExampleBasin(dir, ini));
        ExportWithNodataZero(dir.File(grid));
        const std::string exported = frametest::ReadFile(dir.File(grid));
        ASSERT_NE(exported.find("_value 0\n"), std::string::npos);
        ASSERT_EQ(exported.find("-9999"), std::string::npos);
        ASSERT_EQ(RunExample(dir), 0) << frametest::ReadFile(dir.File("console.txt"));

        int compared = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(reference.File("output"))) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(frametest::ReadFile(dir.File("output/" + name)), frametest::ReadFile(entry.path().string()))
                << name;
            ++compared;
        }
        EXPECT_GT(compared, 0);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("output")), fs::directory_iterator()),
                  compared);
    }
}

// A zone grid with 0 as its background (as many exports write it) makes the
// cells outside the basin a subbasin of the model: the elevation model has
// no value there.  The refusal names zone 0 of the zone grid as the cause,
// not the elevation model alone.
TEST(GridNodata, AZoneGridWithZeroOutsideTheBasinIsNamedAsTheCause) {
    const std::string ini = apptest::ShortExampleControlFile(2);
    frametest::TempDir dir;
    ASSERT_TRUE(apptest::MakeExampleBasin(dir, ini));
    ExportWithNodataZero(dir.File("lux_subbasins_1km.asc"), true);
    ASSERT_EQ(RunExample(dir), 19);
    const std::string console = frametest::ReadFile(dir.File("console.txt"));
    EXPECT_NE(console.find("error in grid dem.asc: elevation at column 1, row 1 is -9999, which is "
                           "nodata inside the model area; the cell lies in zone 0 of the zone "
                           "grid lux_subbasins_1km.asc: the cells of code 0 are part of the "
                           "model domain"),
              std::string::npos)
        << console;
}
