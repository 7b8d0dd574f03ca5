// Helpers shared by the grid, stack and writecode file operations.
#include "frame/gridhelp.h"

#include <cstring>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/modobj.h"

// ---------------------------------------------------------------- handles

cFileHandle::~cFileHandle() {
    if (file) std::fclose(file);
}

bool cFileHandle::Close() {
    if (!file) return true;
    FILE* f = file;
    file = nullptr;
    return std::fclose(f) == 0;
}

cMatrixGuard::cMatrixGuard(modelobject& o, double** m, int64_t rows, int64_t cols)
    : owner(o), matrix(m), nrows(rows), ncols(cols) {}

cMatrixGuard::~cMatrixGuard() {
    if (matrix) owner.free_matrix(matrix, 1, nrows, 1, ncols, nrows);
}

double** cMatrixGuard::Release() {
    double** m = matrix;
    matrix = nullptr;
    return m;
}

// ---------------------------------------------------------------- paths

std::vector<char> FullPath(modelobject& obj, const char* path, const char* directory) {
    const char* text = path ? path : "";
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

std::string PathTail(const char* path, size_t count) {
    if (!path) return std::string();
    const size_t n = std::strlen(path);
    return std::string(n > count ? path + (n - count) : path);
}

double AsStoredInFile(double value, eGridFileKind kind) {
    if (kind == eGridFileKind::BinaryFloat) return static_cast<double>(static_cast<float>(value));
    return value;
}

void ReportGeometryMismatch(modelobject& obj, const char* path, const char* closing,
                            const double* header, cFileHandle& file) {
    const char* zonePath = nullptr;
    if (obj.memoryGrids) zonePath = obj.memoryGrids[1].path;
    const double model[6] = {static_cast<double>(obj.ncols), static_cast<double>(obj.nrows),
                             obj.xllcorner, obj.yllcorner, obj.cellsize, obj.nodata};
    cDiagStream& d = *obj.diag;
    d << "FATAL: " << path << " has not the specified grid measures (in "
      << (obj.name ? obj.name : "") << closing << PathTail(zonePath, kQuotedPathTail) << " "
      << PathTail(path, kQuotedPathTail);
    for (int k = 0; k < 6; ++k) d << "\n" << model[k] << " " << header[k];
    d << "[end-entry]";
    if (!file.Close()) throw kReadCloseCode;
    throw kGeometryMismatchCode;
}

// ---------------------------------------------------------------- names

std::string DerivedPath(const char* path, int stemLimit, const char* format, long v1, long v2,
                        long v3, long v4, long v5) {
    const char* slash = std::strrchr(path, '/');
    const char* base = slash ? slash + 1 : path;
    const size_t dirLength = static_cast<size_t>(base - path);
    const char* dot = std::strchr(base, '.');
    size_t stemLength = dot ? static_cast<size_t>(dot - base) : std::strlen(base);
    if (stemLimit >= 0 && stemLength > static_cast<size_t>(stemLimit)) stemLength = stemLimit;
    const int stemInt = static_cast<int>(stemLength);
    const int n = std::snprintf(nullptr, 0, format, stemInt, base, v1, v2, v3, v4, v5);
    std::vector<char> name(static_cast<size_t>(n > 0 ? n : 0) + 1);
    std::snprintf(name.data(), name.size(), format, stemInt, base, v1, v2, v3, v4, v5);
    return std::string(path, dirLength) + name.data();
}
