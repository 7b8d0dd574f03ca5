// Helpers shared by the grid, stack and writecode file operations.
#include "frame/gridhelp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/modobj.h"
#include "frame/numtext.h"
#include "frame/parallel.h"

// ---------------------------------------------------------------- handles

cFileHandle::~cFileHandle() {
    if (file) std::fclose(file);
}

// Clears the member before closing, because fclose ends the stream even when it fails and the
// destructor must not close it a second time. A handle that is empty or already closed counts as
// success, so calling this twice is harmless.
bool cFileHandle::Close() {
    if (!file) return true;
    FILE* f = file;
    file = nullptr;
    return std::fclose(f) == 0;
}

// Keeps a reference to the owner, which must outlive the guard. The bounds are stored because the
// destructor hands them to free_matrix.
cMatrixGuard::cMatrixGuard(modelobject& o, double** m, int64_t rows, int64_t cols)
    : owner(o), matrix(m), nrows(rows), ncols(cols) {}

cMatrixGuard::~cMatrixGuard() {
    if (matrix) owner.free_matrix(matrix, 1, nrows, 1, ncols, nrows);
}

// Passes ownership to the caller: with the member null, the destructor frees nothing.
double** cMatrixGuard::Release() {
    double** m = matrix;
    matrix = nullptr;
    return m;
}

// ---------------------------------------------------------------- paths

std::vector<char> FullPath(modelobject& obj, const char* path, const char* directory) {
    const char* text = path ? path : "";
    // The buffer has the full fixed size, not the text's length, because PrependDirectory edits
    // the path in place. Callers should read the result as a C string, since its size() says
    // nothing about the path.
    std::vector<char> full(kPathBufferSize, '\0');
    if (std::strlen(text) >= full.size() - 1) {
        *obj.diag << "FATAL: path longer than " << static_cast<int>(full.size() - 2)
                  << " characters: " << text << "[end-entry]";
        throw kControlFileErrorCode;
    }
    std::strcpy(full.data(), text);
    obj.PrependDirectory(directory, full.data());
    return full;
}

// ---------------------------------------------------------------- geometry

namespace {

// A model geometry value as a file of the given kind stores it.
double AsStoredInFile(double value, eGridFileKind kind) {
    // The round trip through float gives the rounding a single precision header has: 1234567.3
    // becomes 1234567.25.
    if (kind == eGridFileKind::BinaryFloat) return static_cast<double>(static_cast<float>(value));
    return value;
}

// The name of a file in the report: its last path component, or the whole
// path when the other file has the same last component.
std::string ReportName(const std::string& path, const std::string& other) {
    auto lastComponent = [](const std::string& p) {
        const size_t slash = p.rfind('/');
        return slash == std::string::npos ? p : p.substr(slash + 1);
    };
    const std::string name = lastComponent(path);
    return name == lastComponent(other) ? path : name;
}

std::string FullPrecision(double value) {
    char text[kMaxNumberText + 1];
    // FormatExact returns the text's length, which is where the terminator goes; the extra byte in
    // the buffer is for it.
    text[FormatExact(value, text)] = '\0';
    return text;
}

}  // namespace

// Returns with the file still open when everything fits, so the caller can read on. Otherwise it
// collects all differences first, so that one report names them all, and then closes the file and
// throws.
void CheckFileGeometry(modelobject& obj, eGridFileKind kind, const char* path, const char* closing,
                       const double* h, cFileHandle& file) {
    // ncols and nrows (whole counts), then corners and cell size
    constexpr int kFittedValues = 5, kCounts = 2;
    static constexpr const char* kLabels[kFittedValues] = {"ncols", "nrows", "xllcorner",
                                                           "yllcorner", "cellsize"};
    const double model[kFittedValues] = {static_cast<double>(obj.ncols),
                                         static_cast<double>(obj.nrows), obj.xllcorner,
                                         obj.yllcorner, obj.cellsize};
    // Scales with the cell size: cells of 1000 allow a shift of 0.001.
    const double tolerance = kGeometryTolerance * std::fabs(obj.cellsize);
    // 1. The values that differ: whole counts, corners and cell size within
    //    the tolerance, in both directions.
    bool differs[kFittedValues] = {};
    for (int k = 0; k < kFittedValues; ++k) {
        // Counts are floored, so a header value of 100.7 fits 100 columns. The negated <= also
        // makes a NaN in the header count as different, which a plain > would let pass.
        differs[k] = k < kCounts ? std::floor(h[k]) != model[k]
                                 : !(std::fabs(h[k] - AsStoredInFile(model[k], kind)) <= tolerance);
    }
    if (std::find(std::begin(differs), std::end(differs), true) == std::end(differs)) return;
    // 2. The report names the file, the zone grid that sets the model grid,
    //    and each value that differs, for both, in full precision.
    const char* zonePath = obj.memoryGrids ? obj.memoryGrids[1].path : nullptr;
    const std::string modelName = zonePath ? ReportName(zonePath, path) : std::string("the model");
    const std::string fileName = ReportName(path, zonePath ? zonePath : "");
    cDiagStream& d = *obj.diag;
    d << "FATAL: " << path << " has not the specified grid measures (in "
      << (obj.name ? obj.name : "") << closing;
    if (zonePath)
        d << "the model grid is set by the zone grid " << zonePath << "; " << fileName
          << " differs from it in:";
    else
        d << fileName << " differs from the model grid in:";
    for (int k = 0; k < kFittedValues; ++k) {
        if (!differs[k]) continue;
        d << "\n" << kLabels[k] << ": " << modelName << " " << FullPrecision(model[k]) << ", "
          << fileName << " " << FullPrecision(h[k]);
    }
    d << "[end-entry]";
    // Closed here rather than by the destructor, which would drop a failed close and with it the
    // separate code.
    if (!file.Close()) throw kReadCloseCode;
    throw kGeometryMismatchCode;
}

void MapFileNodata(const modelobject& obj, double** grid, double fileNodata) {
    if (fileNodata == obj.nodata) return;
    const double nodata = obj.nodata;
    // The product in the parallel condition is formed in 64 bits, as 50000 rows by 50000 columns
    // would overflow 32.
    const int32_t ncols = obj.ncols;
#pragma omp parallel for schedule(static) if (WorthThreads(int64_t(obj.nrows) * ncols))
    for (int32_t r = 1; r <= obj.nrows; ++r) {
        double* row = grid[r];
        if (!row) continue;
        for (int32_t c = 1; c <= ncols; ++c)
            if (row[c] == fileNodata) row[c] = nodata;
    }
}

// ---------------------------------------------------------------- names

std::string DerivedPath(const char* path, int stemLimit, const char* format, long v1, long v2,
                        long v3, long v4, long v5) {
    const char* slash = std::strrchr(path, '/');
    const char* base = slash ? slash + 1 : path;
    const size_t dirLength = static_cast<size_t>(base - path);
    // Searching from the base leaves dots in directory names alone. For "out/run.v2.asc" the
    // directory part is "out/" and the stem "run"; a stemLimit of 2 makes it "ru".
    const char* dot = std::strchr(base, '.');
    size_t stemLength = dot ? static_cast<size_t>(dot - base) : std::strlen(base);
    if (stemLimit >= 0 && stemLength > static_cast<size_t>(stemLimit)) stemLength = stemLimit;
    const int stemInt = static_cast<int>(stemLength);
    // The first call only measures the text. All five values are always passed, and printf ignores
    // those the format does not use; the ones it uses must be read as long.
    const int n = std::snprintf(nullptr, 0, format, stemInt, base, v1, v2, v3, v4, v5);
    std::vector<char> name(static_cast<size_t>(n > 0 ? n : 0) + 1);
    std::snprintf(name.data(), name.size(), format, stemInt, base, v1, v2, v3, v4, v5);
    return std::string(path, dirLength) + name.data();
}
