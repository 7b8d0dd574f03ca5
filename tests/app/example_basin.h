#pragma once
// A copy of the example basin (examples/) for end-to-end runs: its control
// file with a shorter period, in a folder of its own with an empty output
// folder.
#include <filesystem>
#include <fstream>
#include <string>

#include "frame/frame_test_util.h"

namespace apptest {

inline std::string ExampleDir() { return std::string(FLUMO_TEST_DATA) + "/../../examples"; }

// The example's control file ending on the given day of January 2012; empty
// when the example's end date changed.
inline std::string ShortExampleControlFile(int endDay) {
    std::string ini = frametest::ReadFile(ExampleDir() + "/example.ini");
    const std::string end = "31      end day\n12      end month\n2015";
    const size_t at = ini.find(end);
    if (at == std::string::npos) return std::string();
    const std::string day = std::to_string(endDay);
    ini.replace(at, end.size(), day + std::string(8 - day.size(), ' ') +
                                    "end day\n1       end month\n2012");
    return ini;
}

// A copy of examples/ in dir without its outputs and with the control file ini.
inline bool MakeExampleBasin(const frametest::TempDir& dir, const std::string& ini) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::copy(ExampleDir(), dir.path(), fs::copy_options::recursive, error);
    if (error) return false;
    fs::remove_all(dir.File("output"), error);
    fs::create_directory(dir.File("output"), error);
    std::ofstream(dir.File("example.ini"), std::ios::binary) << ini;
    return !error;
}

}  // namespace apptest
