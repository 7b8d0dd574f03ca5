#pragma once
// Test fixture for the grid, stack and writecode file operations: a model
// object with a small grid, a memory-grid table, captured diagnostics and a
// temporary working directory of its own (the log file lands there too).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/memgrid.h"
#include "frame/modobj.h"

class GridFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/flumo_gridtest_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldDir = cwd;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        diag.reset(new cDiagStream("", 4));
        diag->SetConsole(&console);
        obj.reset(new modelobject(diag.get(), "", 0, false, false, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, 0, nullptr));
        obj->SetName("gridtest");
        obj->memoryGrids = AllocateMemoryGridTable();
        SetGeometry(4, 3, 1000.0, 2000.0, 100.0);
    }

    void TearDown() override {
        for (int i = 1; i < kMemoryGridFull; ++i) {
            if (obj->memoryGrids[i].path || obj->memoryGrids[i].name) obj->ReleaseGrid(i);
        }
        FreeMemoryGridTable(obj->memoryGrids);
        for (auto& m : owned) obj->free_matrix(m, 1, obj->nrows, 1, obj->ncols, obj->nrows);
        obj.reset();
        diag.reset();
        ASSERT_EQ(chdir(oldDir.c_str()), 0);
        std::filesystem::remove_all(dir);
    }

    void SetGeometry(int32_t ncols, int32_t nrows, double xll, double yll, double cs) {
        obj->ncols = ncols;
        obj->nrows = nrows;
        obj->firstRow = 1;
        obj->lastRow = nrows;
        obj->xllcorner = xll;
        obj->yllcorner = yll;
        obj->cellsize = cs;
        obj->nodata = kNodata;
    }

    // A matrix of the model's size, freed at teardown, filled row by row.
    double** Grid(const std::vector<double>& values) {
        double** m = obj->matrix(1, obj->nrows, 1, obj->ncols, obj->nrows);
        owned.push_back(m);
        for (int32_t r = 1; r <= obj->nrows; ++r)
            for (int32_t c = 1; c <= obj->ncols; ++c)
                m[r][c] = values.empty() ? 0.0 : values[(r - 1) * obj->ncols + (c - 1)];
        return m;
    }

    // A matrix read by ReadGrid with allocation, freed at teardown.
    double** Adopt(double** m) {
        owned.push_back(m);
        return m;
    }

    std::string Path(const std::string& name) const { return dir + "/" + name; }

    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void WriteFile(const std::string& path, const std::string& content) {
        std::ofstream out(path, std::ios::binary);
        out << content;
    }
    template <class T>
    static void WriteBinary(const std::string& path, const std::vector<T>& values) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(values.data()),
                  static_cast<std::streamsize>(values.size() * sizeof(T)));
    }
    template <class T>
    static std::vector<T> ReadBinary(const std::string& path) {
        const std::string bytes = ReadFile(path);
        std::vector<T> v(bytes.size() / sizeof(T));
        std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
        return v;
    }

    // Runs f, expects it to throw the int code and returns the code (or -1).
    template <class F>
    static int CodeOf(F f) {
        try {
            f();
        } catch (int code) {
            return code;
        }
        return -1;
    }

    std::string dir, oldDir;
    std::ostringstream console;
    std::unique_ptr<cDiagStream> diag;
    std::unique_ptr<modelobject> obj;
    std::vector<double**> owned;
};
