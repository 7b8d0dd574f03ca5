#pragma once
// Helpers shared by the grid, stack and writecode file operations of
// modelobject: an owning file handle that reports a failed close, the full
// path of a file, the geometry check against the model grid and the derived
// output names.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class modelobject;

// Codes thrown by the grid and stack file operations.
constexpr int kLogFileOpenCode = 5;        // log file of the hole filling cannot be opened
constexpr int kFileOpenCode = 21;          // grid or stack file cannot be opened
constexpr int kFileUnreadableCode = 22;    // kind not recognised, header or values unreadable
constexpr int kReadCloseCode = 23;         // closing a read file failed
constexpr int kGeometryMismatchCode = 24;  // file does not fit the model grid
constexpr int kHoleTooBigCode = 25;        // hole without a value within the search distance
constexpr int kFileCreateCode = 26;        // output file cannot be created
constexpr int kWriteCloseCode = 27;        // closing a written file failed

// Owns a C stream; the destructor closes it quietly (error paths), Close()
// closes it and tells whether that worked.
class cFileHandle {
public:
    cFileHandle() = default;
    explicit cFileHandle(FILE* f) : file(f) {}
    ~cFileHandle();
    cFileHandle(const cFileHandle&) = delete;
    cFileHandle& operator=(const cFileHandle&) = delete;
    FILE* get() const { return file; }
    explicit operator bool() const { return file != nullptr; }
    bool Close();

private:
    FILE* file = nullptr;
};

// Frees a matrix of rows 1..nrows through its owner on scope exit, unless
// released (error paths of the readers).
class cMatrixGuard {
public:
    cMatrixGuard(modelobject& owner, double** m, int64_t nrows, int64_t ncols);
    ~cMatrixGuard();
    cMatrixGuard(const cMatrixGuard&) = delete;
    cMatrixGuard& operator=(const cMatrixGuard&) = delete;
    double** Release();
    double** get() const { return matrix; }

private:
    modelobject& owner;
    double** matrix;
    int64_t nrows, ncols;
};

// The path with the directory in front of a relative name, in a path buffer
// of the model's size; a longer path ends the run (code 17).
std::vector<char> FullPath(modelobject& obj, const char* path, const char* directory);

// Kinds of grid and stack files.
enum class eGridFileKind { Ascii, BinaryFloat, BinaryDouble, Gif };

// Share of the model's cell size by which a file's corners and cell size may
// differ from the model's and still fit: far below any shift a user means,
// far above the rounding error of a value converted or computed in double
// precision (a cell size of 999.99999999997 is a cell size of 1000).
constexpr double kGeometryTolerance = 1e-6;

// Compares the geometry of a file (header h: ncols, nrows, xllcorner,
// yllcorner, cellsize) with the model grid: the whole ncols and nrows equal
// the model's, the corners and the cell size lie within kGeometryTolerance of
// a cell of the model's values (as the file's kind stores them: a binary
// float file holds its header in single precision).  The nodata value is no
// part of the geometry: every reader maps the file's own to the model's.  A
// file that does not fit is reported, naming the values that differ for the
// file and for the zone grid, which sets the model grid, and 24 is thrown (23
// when closing the file fails too).  closing is the text after the object's
// name in the report: ")!\n" for grids, ")\n" for stacks.
void CheckFileGeometry(modelobject& obj, eGridFileKind kind, const char* path, const char* closing,
                       const double* h, cFileHandle& file);

// Sets every cell of rows 1..nrows, columns 1..ncols of a grid that holds the file's nodata value to the model's: a file's nodata marks
// the missing cells of that file only, and every part knows missing cells by
// the model's own nodata.  Runs over the rows in parallel above the frame's
// threshold.
void MapFileNodata(const modelobject& obj, double** grid, double fileNodata);

// Path of a derived output file: the directory of path is kept, the file part
// is cut to its stem (the text before its first '.'; a file part without '.'
// is its own stem), the stem is shortened to stemLimit characters when
// stemLimit >= 0, and format is printed with the stem's length and text
// followed by the values ("%.*s..." formats).
std::string DerivedPath(const char* path, int stemLimit, const char* format, long v1 = 0,
                        long v2 = 0, long v3 = 0, long v4 = 0, long v5 = 0);
