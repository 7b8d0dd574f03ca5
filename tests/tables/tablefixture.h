#pragma once
// Helpers of the table tests: files in a private temporary directory, a
// diagnostics stream whose console output is captured, and a small model
// object with its own memory-grid table and simple matrices.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/frame_test_util.h"
#include "frame/memgrid.h"
#include "frame/modobj.h"

namespace tabletest {

// The table entry of land use 6, a larch whose phenology follows
// DynamicPhenology_4 (LAI 0 in winter, 4 from day 30 to day 280).
inline const char* const kLarch =
    "6 larch method = DynamicPhenology_4; {\n"
    "  RootDist = 1; TReduWet = 0.9; HReduDry = 3;\n"
    "  F* = 100; DP1_t1_dorm = 60; DP1_T_Bf = 5; JDReset_TStart = 1; maxStartJDforDP1 = 300;\n"
    "  DP4_t0_dorm = 300; DP4_t1_dorm = 40; DP4_T0 = 2; DP4_T1 = 4; DP4_Par_a = 50;\n"
    "  DP4_Par_b = 10; DP4_T_xylstop = 8; DP4_t_xs1 = 200; DP4_SPSLF = 3;\n"
    "  JulDays = 1 -1 30 280 366; Albedo = 0.2 0.2 0.2 0.2 0.2; rsc = 1 1 1 1 1;\n"
    "  LAI = 0 0 4 4 0; Z0 = 1 1 1 1 1; VCF = 1 1 1 1 1; RootDepth = 1 1 1 1 1; AltDep = 0 0 0 0 0;\n"
    "}\n";

// A temporary directory removed at the end of the test.
using frametest::TempDir;

// The text with its first `from` replaced by `to`: one entry of a table made
// wrong in one place.  A `from` the text lacks fails the test.
inline std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at == std::string::npos) {
        ADD_FAILURE() << "\"" << from << "\" is not in the entry";
        return text;
    }
    return text.replace(at, from.size(), to);
}
// The same as the only entry of a table: the entry count 1 before it.
inline std::string OneEntryWith(const std::string& text, const std::string& from,
                                const std::string& to) {
    return "1\n" + Replaced(text, from, to);
}

// Diagnostics stream writing into a string.
class CapturedDiag {
public:
    explicit CapturedDiag(const TempDir& dir)
        : stream(new cDiagStream(dir.File("diag.xml"), 4)) {
        stream->SetConsole(&text);
    }
    cDiagStream* get() { return stream.get(); }
    std::string Text() const { return text.str(); }
    // The console shows a message without its level word ("FATAL: ", "INFO: ").
    bool Contains(const std::string& s) const {
        size_t prefix = 0;
        cDiagStream::PrefixLevel(s, &prefix);
        return text.str().find(s.substr(prefix)) != std::string::npos;
    }

private:
    std::ostringstream text;
    std::unique_ptr<cDiagStream> stream;
};

// Writes text to a file and opens it for reading; closed by the destructor.
class TextFile {
public:
    TextFile(const TempDir& dir, const std::string& text, const std::string& name = "table.txt") {
        const std::string path = dir.File(name);
        FILE* out = std::fopen(path.c_str(), "w");
        std::fputs(text.c_str(), out);
        std::fclose(out);
        file = std::fopen(path.c_str(), "r");
    }
    ~TextFile() {
        if (file) std::fclose(file);
    }
    FILE* file = nullptr;
};

using frametest::CodeOf;

// Model object of the grid tests: a zeroed memory-grid table, matrices of
// one allocation per row, and the table operations it needs.
class TestModel : public modelobject {
public:
    TestModel(cDiagStream* d, int rows, int cols)
        : modelobject(d, "", 0, false, false, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                      nullptr),
          table(kMemoryGridRecords) {
        std::memset(static_cast<void*>(table.data()), 0, sizeof(memorygrid) * table.size());
        memoryGrids = table.data();
        nrows = rows;
        ncols = cols;
        firstRow = 1;
        lastRow = rows;
        nodata = -9999.0;
        diag = d;
    }
    ~TestModel() override {
        for (memorygrid& r : table) {
            if (r.data) free_matrix(r.data, 0, 0, 0, 0, 0);
            if (r.stack) free_matrix_3d(r.stack, r.firstrow, r.lastrow);
            delete[] r.path;
            delete[] r.name;
        }
        for (double** m : extraMatrices) free_matrix(m, 0, 0, 0, 0, 0);
        for (double*** s : extraStacks) free_matrix_3d(s, 0, 0);
        modelobject::DeleteModule();
    }

    // Row-by-row matrices that remember their row count.
    double** matrix(int64_t, int64_t, int64_t, int64_t, int64_t) override {
        double** m = new double*[nrows + 2]();
        for (int r = 1; r <= nrows; ++r) m[r] = new double[ncols + 1]();
        return m;
    }
    void free_matrix(double** m, int64_t, int64_t, int64_t, int64_t, int64_t) override {
        if (!m) return;
        for (int r = 1; r <= nrows; ++r) delete[] m[r];
        delete[] m;
    }
    double*** matrix_3d(int64_t, int64_t, int32_t, int64_t, int64_t levels, int64_t) override {
        double*** s = new double**[nrows + 2]();
        for (int r = 1; r <= nrows; ++r) {
            s[r] = new double*[ncols + 1]();
            s[r][0] = new double[(ncols + 1) * (levels + 1)]();
            for (int c = 1; c <= ncols; ++c) s[r][c] = s[r][0] + (levels + 1) * c;
        }
        return s;
    }
    void free_matrix_3d(double*** s, int64_t, int64_t) override {
        if (!s) return;
        for (int r = 1; r <= nrows; ++r) {
            if (!s[r]) continue;
            delete[] s[r][0];
            delete[] s[r];
        }
        delete[] s;
    }
    int32_t FindGrid(const char* gridName, bool allRecords = false) override {
        for (int i = 1; i < kMemoryGridFull; ++i) {
            if (table[i].name && std::strcmp(table[i].name, gridName) == 0) return i;
            if (!table[i + 1].path || (!allRecords && !table[i + 1].data)) return 0;
        }
        return 0;
    }
    void RegisterGrid(int32_t index, const char* path, double** data, double*** stack,
                      int32_t levels, const char* gridName, int32_t writecode, int64_t first,
                      int64_t last) override {
        if (index >= kMemoryGridFull) throw 12;
        memorygrid& r = table[index];
        if (!r.path) r.path = new char[kPathBufferSize]();
        std::snprintf(r.path, kPathBufferSize, "%s", path);
        if (!r.name) r.name = new char[kNameBufferSize]();
        std::snprintf(r.name, kNameBufferSize, "%s", gridName);
        r.data = data;
        r.stack = stack;
        r.levels = levels;
        r.writecode = writecode % 10;
        r.firstrow = first;
        r.lastrow = last;
    }
    void WriteGridByCode(int32_t, int32_t, int32_t) override {}
    void WriteStack(const char* path, double***, int64_t, bool, bool) override {
        writtenStacks.push_back(path);
    }
    int32_t GetReportInterval() override { return reportHours; }

    // Enters a grid of the given value in the next record.
    int32_t AddGrid(const char* gridName, double value) {
        int32_t index = 1;
        while (table[index].path) ++index;
        double** m = matrix(1, nrows, 1, ncols, nrows);
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c) m[r][c] = value;
        RegisterGrid(index, gridName, m, nullptr, 0, gridName, 0, 1, nrows);
        return index;
    }
    double** Grid(const char* gridName) {
        const int32_t i = FindGrid(gridName, false);
        return i > 0 ? table[i].data : nullptr;
    }

    std::vector<memorygrid> table;
    std::vector<double**> extraMatrices;
    std::vector<double***> extraStacks;
    std::vector<std::string> writtenStacks;
    int32_t reportHours = 0;
};

}  // namespace tabletest
