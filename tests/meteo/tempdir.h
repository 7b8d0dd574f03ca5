/*
 * Creates a uniquely named directory on construction, builds paths and files in it, and deletes
 * the tree on destruction.
 */
#pragma once
// A temporary directory of one test, removed with its files afterwards.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "flumo_meteo_XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs a writable buffer.
        char* made = mkdtemp(&pattern[0]);
        path = made != nullptr ? made : "";
    }
    ~TempDir() {
        // With an error_code, remove_all doesn't throw filesystem errors out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // A copy's destructor would delete the directory still in use.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string file = File(name);
        // The temporary stream closes here, so the text is written before the path is returned.
        std::ofstream(file) << text;
        return file;
    }

    std::string path;
};
