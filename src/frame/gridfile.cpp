// Grid files: modelobject::ReadGrid (ASCII, binary float, binary double and
// GIF grids, geometry check, hole filling) and modelobject::WriteGrid /
// modelobject::WriteGridMasked (ASCII, binary float, binary double).
#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "frame/asciiheader.h"
#include "frame/diagstrm.h"
#include "frame/gifread.h"
#include "frame/gridhelp.h"
#include "frame/inputfile.h"
#include "frame/modobj.h"
#include "frame/numtext.h"
#include "frame/outputpaths.h"
#include "frame/parallel.h"
#include "frame/sigctl.h"
#include "frame/stateset.h"

namespace {

// Opening a grid file is tried again this many times, waiting between tries.
constexpr int kOpenRetries = 5;
constexpr int kOpenRetryWaitMs = 200;
// Binary header: 12 values; the six statistics start at value 6.
constexpr int kHeaderValues = 12;
constexpr int kGeometryValues = 6;
constexpr int kFirstStatisticValue = 6;
constexpr int kNodataValueIndex = 5;
// Bytes looked at to tell the kind of a file.
constexpr size_t kKindProbeBytes = kHeaderValues * sizeof(double);
constexpr char kGifMark[] = "GIF8";
// Binary blocks are read and converted in pieces of about this size.
constexpr size_t kBinaryChunkBytes = size_t(4) << 20;
// Hole filling: largest search distance.
constexpr int kMaxFillDistance = 10;
// Rows of an ASCII grid formatted at once by the threads; formatting a value
// costs about two cheap cell operations when the threads are weighed.
constexpr int32_t kRowsPerFormatBlock = 256;
constexpr int64_t kFormatWork = 2;
// The text written for a row the matrix does not hold (ASCII, unmasked).
constexpr char kMissingRowText[] = "-9999";


// ---------------------------------------------------------------- reading

FILE* OpenWithRetries(modelobject& obj, const char* path) {
    int retriesLeft = kOpenRetries;
    for (;;) {
        std::string failure;
        FILE* f = OpenInputFile(path, "rb", failure);
        if (f) return f;
        if (retriesLeft <= 0) {
            *obj.diag << "FATAL: still error opening " << failure << " - no retry." << "[end-entry]";
            throw kFileOpenCode;
        }
        // an attempt that is tried again is no failure yet: a tool that scans
        // the diagnostics file for FATAL lines finds only the last one
        *obj.diag << "WARNING: error opening " << failure << ". Will try again in " << kOpenRetryWaitMs
                  << " ms... (retriesleft = " << retriesLeft << ")" << "[end-entry]";
        SleepMilliseconds(kOpenRetryWaitMs);
        --retriesLeft;
    }
}

eGridFileKind DetectKind(modelobject& obj, FILE* f, const char* path) {
    unsigned char probe[kKindProbeBytes] = {0};
    const size_t got = std::fread(probe, 1, sizeof probe, f);
    if (IsAsciiGridStart(reinterpret_cast<const char*>(probe), got)) return eGridFileKind::Ascii;
    if (got >= kGeometryValues * sizeof(double)) {
        double d[kGeometryValues];
        std::memcpy(d, probe, sizeof d);
        if (d[kNodataValueIndex] == kNodata) return eGridFileKind::BinaryDouble;
    }
    if (got >= kGeometryValues * sizeof(float)) {
        float v[kGeometryValues];
        std::memcpy(v, probe, sizeof v);
        if (v[kNodataValueIndex] == static_cast<float>(kNodata)) return eGridFileKind::BinaryFloat;
    }
    if (got >= 4 && std::memcmp(probe, kGifMark, 4) == 0) return eGridFileKind::Gif;
    *obj.diag << "FATAL: could not recognise file format (neither ascii, nor single, double, or GIF) for "
              << path << "[end-entry]";
    throw kFileUnreadableCode;
}

void ReadHeader(modelobject& obj, eGridFileKind kind, FILE* f, cTextScanner* text,
                const char* path, double* h) {
    std::fill(h, h + kHeaderValues, 0.0);
    switch (kind) {
    case eGridFileKind::Ascii: {
        const std::string fault = ReadAsciiGridHeader(*text, h);
        if (!fault.empty()) {
            *obj.diag << "FATAL: error reading ascii grid " << path << ", " << fault << "[end-entry]";
            throw kFileUnreadableCode;
        }
        break;
    }
    case eGridFileKind::BinaryDouble:
        if (std::fread(h, sizeof(double), kHeaderValues, f) != kHeaderValues) {
            *obj.diag << "FATAL: error reading double value from the header of " << path
                      << "[end-entry]";
            throw kFileUnreadableCode;
        }
        break;
    case eGridFileKind::BinaryFloat:
        for (int k = 0; k < kHeaderValues; ++k) {
            float v = 0;
            if (std::fread(&v, sizeof v, 1, f) != 1) {
                *obj.diag << "FATAL: error reading double value #" << (k + 1)
                          << " from the header of " << path << "[end-entry]";
                throw kFileUnreadableCode;
            }
            h[k] = v;
        }
        break;
    case eGridFileKind::Gif:
        h[0] = obj.ncols;
        h[1] = obj.nrows;
        h[2] = obj.xllcorner;
        h[3] = obj.yllcorner;
        h[4] = obj.cellsize;
        h[5] = obj.nodata;
        break;
    }
}

[[noreturn]] void BinaryRowError(modelobject& obj, const char* path) {
    *obj.diag << "FATAL: error reading double grid " << path << "[end-entry]";
    throw kFileUnreadableCode;
}

// NaN and infinities are no cell value (as in ASCII grids): the model would
// carry them into every sum they enter.
// The cells are those of columns firstColumn, firstColumn + 1, ...
template <class T>
void RefuseNonFiniteCells(modelobject& obj, const char* path, const char* kindName, int32_t r,
                          const T* cells, size_t n, int32_t firstColumn = 1) {
    for (size_t c = 0; c < n; ++c) {
        if (std::isfinite(cells[c])) continue;
        *obj.diag << "FATAL: error reading " << kindName << " grid " << path << " in row " << r
                  << ", col " << c + firstColumn << ": " << static_cast<double>(cells[c])
                  << " is not a finite number" << "[end-entry]";
        throw kFileUnreadableCode;
    }
}

// Nor is a magnitude beyond kLargestCellMagnitude a cell value: no quantity
// of a grid (elevations, codes, areas, storages, weather, factors) comes near
// it.  Such cells are the nodata markers of other programs (the float nodata
// -3.4e38) or typing errors, and they overflow the sums they enter.  A cell
// that holds the file's own nodata value is no value and passes (it becomes
// the model's nodata), and so is a cell outside the zone grid, once that is
// loaded: no model cell, it may hold anything.  Checked once the rows are
// read, before any hole is filled; the first cell in row order is named.
constexpr double kLargestCellMagnitude = 1e15;

void RefuseImplausibleCells(modelobject& obj, const char* path, double** grid, double fileNodata) {
    double** zone = obj.memoryGrids ? obj.memoryGrids[1].data : nullptr;
    for (int32_t r = 1; r <= obj.nrows; ++r) {
        if (!grid[r]) continue;
        for (int32_t c = 1; c <= obj.ncols; ++c) {
            const double value = grid[r][c];
            if (std::fabs(value) <= kLargestCellMagnitude || value == fileNodata) continue;
            if (zone && zone[r] && zone[r][c] == obj.nodata) continue;
            *obj.diag << "FATAL: error in grid " << path << ": the cell at column " << c
                      << ", row " << r << " is " << value << ", which is beyond "
                      << kLargestCellMagnitude << " of 0 and not the file's nodata value "
                      << fileNodata << "[end-entry]";
            throw kReadErrorCode;
        }
    }
}

void ReadDoubleRows(modelobject& obj, FILE* f, const char* path, double** grid) {
    const size_t n = static_cast<size_t>(obj.ncols);
    std::vector<double> scratch;
    for (int32_t r = 1; r <= obj.nrows; ++r) {
        double* dest = grid[r] ? grid[r] + 1 : nullptr;
        if (!dest) {
            scratch.resize(n);
            dest = scratch.data();
        }
        if (std::fread(dest, sizeof(double), n, f) != n) BinaryRowError(obj, path);
        RefuseNonFiniteCells(obj, path, "double", r, dest, n);
    }
}

void ReadFloatRows(modelobject& obj, FILE* f, const char* path, double** grid) {
    const size_t n = static_cast<size_t>(obj.ncols);
    const size_t rowsPerChunk = std::max<size_t>(1, kBinaryChunkBytes / (n * sizeof(float) + 1));
    std::vector<float> chunk;
    for (int32_t r = 1; r <= obj.nrows;) {
        const size_t rows = std::min<size_t>(rowsPerChunk, static_cast<size_t>(obj.nrows - r + 1));
        chunk.resize(rows * n);
        if (std::fread(chunk.data(), sizeof(float), rows * n, f) != rows * n) BinaryRowError(obj, path);
        for (size_t k = 0; k < rows; ++k, ++r) {
            double* row = grid[r];
            if (!row) continue;
            const float* src = chunk.data() + k * n;
            RefuseNonFiniteCells(obj, path, "float", r, src, n);
            for (size_t c = 0; c < n; ++c) row[c + 1] = src[c];
        }
    }
}

void ReadAsciiRows(modelobject& obj, cTextScanner& text, const char* path, double** grid) {
    text.ParseInBulk();
    for (int32_t r = 1; r <= obj.nrows; ++r) {
        double* row = grid[r];
        for (int32_t c = 1; c <= obj.ncols; ++c) {
            double v = 0;
            if (!text.ReadNumber(v)) {
                *obj.diag << "FATAL: error reading ascii grid " << path << " in ASCII-Format in row "
                          << r << ", col " << c << "[end-entry]";
                throw kFileUnreadableCode;
            }
            // "nan" and "inf" (or 1e400) are read as numbers but are no cell
            // value: the model would carry them into every sum they enter.
            RefuseNonFiniteCells(obj, path, "ascii", r, &v, 1, c);
            if (row) row[c] = v;
        }
    }
    // More values than the header announces: ncols or nrows do not fit the
    // data, and the cells read would be shifted.
    if (!text.AtEnd()) {
        *obj.diag << "FATAL: error reading ascii grid " << path << " in ASCII-Format: more values than "
                  << obj.ncols << " columns x " << obj.nrows << " rows" << "[end-entry]";
        throw kFileUnreadableCode;
    }
}

// Decodes the GIF image, resamples it onto the model grid with the object's
// georeference and maps the palette indices to values.
void ReadGifGrid(modelobject& obj, const char* path, double** grid) {
    auto fail = [&](const std::string& text) {
        *obj.diag << "FATAL: error reading GIF " << path << " (" << text << ")" << "[end-entry]";
        throw kFileUnreadableCode;
    };
    if (!(obj.gifIcs > 0)) fail("no georeference (cell size) set for the image");
    int32_t width = 0, height = 0;
    double** image = nullptr;
    {
        cGifReader reader(path);
        try {
            reader.ReadHeader(width, height);
        } catch (const std::string& text) {
            fail(text);
        }
        image = obj.matrix(1, height, 1, width, height);
        cMatrixGuard imageGuard(obj, image, height, width);
        try {
            reader.Decode(image);
        } catch (const std::string& text) {
            fail(text);
        }
        imageGuard.Release();
    }
    cMatrixGuard imageGuard(obj, image, height, width);
    cGifReader::Resample(image, 1, width, 1, height, obj.gifIx, obj.gifIy, obj.gifIcs,
                         obj.xllcorner, obj.yllcorner, obj.cellsize, grid, 1, obj.ncols, 1,
                         obj.nrows, obj.gifMask);
    // An object without mapping values keeps the palette indices.
    if (obj.gifF1 != 0.0 || obj.gifF2 != 0.0) {
        cGifReader::ConvertValues(grid, 1, obj.ncols, 1, obj.nrows, obj.gifF1, obj.gifX1,
                                  obj.gifF2, obj.gifX2, obj.gifThreshold);
    }
}

// ---------------------------------------------------------------- hole filling

// The first value that is not the model's nodata near (r, c): at distance d
// the rows r-d .. r+d are scanned in order, row r-d+t over the columns
// c-t .. c+t from left to right.
bool FindNeighbourValue(const modelobject& obj, double** grid, int32_t r, int32_t c, double& found) {
    for (int32_t d = 1; d <= kMaxFillDistance; ++d) {
        for (int32_t t = 0; t <= 2 * d; ++t) {
            const int32_t rr = r - d + t;
            if (rr < 1 || rr > obj.nrows || !grid[rr]) continue;
            const int32_t c0 = std::max(1, c - t), c1 = std::min(obj.ncols, c + t);
            for (int32_t cc = c0; cc <= c1; ++cc) {
                if (grid[rr][cc] != obj.nodata) {
                    found = grid[rr][cc];
                    return true;
                }
            }
        }
    }
    return false;
}

// printf into a std::string (the log lines of the hole filling).
template <class... A>
void AppendFormatted(std::string& out, const char* format, A... values) {
    const int n = std::snprintf(nullptr, 0, format, values...);
    if (n <= 0) return;
    std::vector<char> text(static_cast<size_t>(n) + 1);
    std::snprintf(text.data(), text.size(), format, values...);
    out.append(text.data(), static_cast<size_t>(n));
}

void FillHoles(modelobject& obj, const char* path, double** grid, int32_t fillMode, bool report,
               double fillValue, bool neighbourFill) {
    if (report) *obj.diag << "... " << path << " checking nodata values and replace" << "[end-entry]";
    // The log lines are collected and appended to the log file in one piece;
    // the file must be writable before anything is changed.
    if (!obj.AppendToLog("", obj.processNumber)) {
        const int error = errno;
        char logName[64];
        std::snprintf(logName, sizeof logName, kLogFileFormat, obj.processNumber);
        *obj.diag << "FATAL: error opening log file " << logName
                  << FileFailureReason(logName, error) << "[end-entry]";
        throw kLogFileOpenCode;
    }
    std::string log;
    // The reader has mapped the file's nodata to the model's; holes are the
    // cells holding the model's nodata, whatever nodata value the file used.
    cMatrixGuard work(obj, obj.matrix(1, obj.nrows, 1, obj.ncols, obj.nrows), obj.nrows, obj.ncols);
    for (int32_t r = 1; r <= obj.nrows; ++r) {
        if (grid[r]) std::memcpy(work.get()[r] + 1, grid[r] + 1, sizeof(double) * obj.ncols);
    }
    // The zone grid is the mask of the model area; before it is loaded every
    // cell counts as inside.
    double** mask = obj.memoryGrids ? obj.memoryGrids[1].data : nullptr;
    long holes = 0;
    for (int32_t r = 1; r <= obj.nrows; ++r) {
        if (!grid[r]) continue;
        double* out = work.get()[r];
        for (int32_t c = 1; c <= obj.ncols; ++c) {
            if (mask && mask[r] && mask[r][c] == obj.nodata) {
                out[c] = obj.nodata;
                continue;
            }
            if (grid[r][c] != obj.nodata) continue;
            ++holes;
            if (fillMode == 2 || !neighbourFill) {
                out[c] = fillValue;
                continue;
            }
            double value = 0;
            if (!FindNeighbourValue(obj, grid, r, c, value)) {
                *obj.diag << "FATAL: In " << path << " is a too big hole at x/y = " << c << "/" << r
                          << "!" << "[end-entry]";
                AppendFormatted(log, "In %s is a too big hole at x/y = %d/%d\n!\n", path, c, r);
                obj.AppendToLog(log, obj.processNumber);
                throw kHoleTooBigCode;
            }
            *obj.diag << "DEBUG: " << "y: " << r << " x: " << c << "in " << path << ": " << grid[r][c]
                      << " replaced by " << value << "[end-entry]";
            AppendFormatted(log, "y: %d x: %d  in %s %lf replaced by %lf!\n", r, c, path, grid[r][c], value);
            out[c] = value;
        }
    }
    if (holes > 0) {
        *obj.diag << "DEBUG: In " << path << ": " << holes << " nodata values replaced!" << "[end-entry]";
        AppendFormatted(log, "in %s: %ld nodata values replaced!\n\n", path, holes);
        for (int32_t r = 1; r <= obj.nrows; ++r) {
            if (grid[r]) std::memcpy(grid[r] + 1, work.get()[r] + 1, sizeof(double) * obj.ncols);
        }
    }
    if (!log.empty()) obj.AppendToLog(log, obj.processNumber);
}

// ---------------------------------------------------------------- writing

// The two report the reason of the failed fopen or fclose just before.
void FailCreate(modelobject& obj, const char* path, bool ascii) {
    const int error = errno;
    *obj.diag << "FATAL: error creating " << path
              << (ascii ? " for writing in text mode" : " for writing in binary mode")
              << FileFailureReason(path, error) << "[end-entry]";
    throw kFileCreateCode;
}

void FailClose(modelobject& obj, const char* path) {
    const int error = errno;
    *obj.diag << "FATAL: error closing " << path << FileFailureReason(path, error)
              << "[end-entry]";
    throw kWriteCloseCode;
}

// Valid column range of a row; without a zone table the whole row is valid.
columnrange ValidRange(const modelobject& obj, int32_t r) {
    if (!obj.validColumns) return columnrange{1, obj.ncols};
    return obj.validColumns[r];
}

// Masked writes show only the valid column range of a row.
void MaskRow(const modelobject& obj, int32_t r, double* row) {
    const columnrange range = ValidRange(obj, r);
    for (int32_t c = 1; c <= obj.ncols; ++c) {
        if (c < range.first || c > range.last) row[c] = obj.nodata;
    }
}

// The object keeps the header of the last grid written: the model's
// geometry and, until the binary writer fills them in, no statistics.
void KeepWrittenHeader(modelobject& obj) {
    double* h = obj.lastHeader;
    const double geometry[kGeometryValues] = {static_cast<double>(obj.ncols),
                                              static_cast<double>(obj.nrows), obj.xllcorner,
                                              obj.yllcorner, obj.cellsize, obj.nodata};
    std::copy(geometry, geometry + kGeometryValues, h);
    std::fill(h + kFirstStatisticValue, h + kHeaderValues, 0.0);
}

// One line of an ASCII grid: the values of columns 1..ncols as "%g" (with
// digits, as the shortest text that reads back to the same double),
// separated by tabs; a row the matrix does not hold repeats the missing text.
// Bytes of the longest text of one row: every value as long as a number or
// the missing text can be, with its separator, and the line break.
size_t RowTextCapacity(int32_t ncols, const char* missing) {
    return static_cast<size_t>(ncols) * (std::max(kMaxNumberText, std::strlen(missing)) + 1) + 1;
}

void FormatAsciiRow(const double* row, int32_t ncols, const char* missing, std::string& text,
                    GridDigits digits) {
    const size_t missingLength = std::strlen(missing);
    text.resize(RowTextCapacity(ncols, missing));
    char* p = &text[0];
    for (int32_t c = 1; c <= ncols; ++c) {
        if (c > 1) *p++ = '\t';
        if (row) {
            p += digits == GridDigits::Exact ? FormatExact(row[c], p) : FormatG(row[c], p);
        } else {
            std::memcpy(p, missing, missingLength);
            p += missingLength;
        }
    }
    *p++ = '\n';
    text.resize(static_cast<size_t>(p - &text[0]));
}

void WriteAsciiGrid(modelobject& obj, const char* path, double** grid, bool masked,
                    GridDigits digits) {
    cFileHandle file(std::fopen(path, "wt"));
    if (!file) FailCreate(obj, path, true);
    KeepWrittenHeader(obj);
    cTextPrinter out(file.get());
    // Corners, cell size and nodata are written exactly, so that the file
    // fits the model again when it is read back.
    out.PutText("ncols\t");
    out.PutInt(obj.ncols);
    out.PutText("\nnrows\t");
    out.PutInt(obj.nrows);
    out.PutText("\nxllcorner\t");
    out.PutExact(obj.xllcorner);
    out.PutText("\nyllcorner\t");
    out.PutExact(obj.yllcorner);
    out.PutText("\ncellsize\t");
    out.PutExact(obj.cellsize);
    out.PutText("\nnodata_value\t");
    out.PutExact(obj.nodata);
    out.PutChar('\n');
    char missing[kMaxNumberText + 1] = {0};
    if (masked) {
        missing[FormatG(obj.nodata, missing)] = '\0';
    } else {
        std::snprintf(missing, sizeof missing, "%s", kMissingRowText);
    }
    // The threads format a block of rows at a time; the rows are then written
    // in their order, so the file does not depend on the thread count.  Each
    // row's text gets the room of its longest form here, so the threads never
    // allocate.
    std::vector<std::string> text(static_cast<size_t>(std::min(kRowsPerFormatBlock, obj.nrows)));
    for (std::string& t : text) t.reserve(RowTextCapacity(obj.ncols, missing));
    for (int32_t first = 1; first <= obj.nrows; first += kRowsPerFormatBlock) {
        const int32_t last = std::min(obj.nrows, first + kRowsPerFormatBlock - 1);
        const bool worthThreads = WorthThreads(int64_t(last - first + 1) * obj.ncols, kFormatWork);
#pragma omp parallel for schedule(static) if (worthThreads)
        for (int32_t r = first; r <= last; ++r) {
            double* row = grid ? grid[r] : nullptr;
            if (row && masked) MaskRow(obj, r, row);
            FormatAsciiRow(row, obj.ncols, missing, text[static_cast<size_t>(r - first)], digits);
        }
        for (int32_t r = first; r <= last; ++r) {
            const std::string& t = text[static_cast<size_t>(r - first)];
            out.PutBytes(t.data(), t.size());
        }
    }
    if (!out.Flush()) {
        errno = out.FailureErrno();
        obj.WriteError(path, kWriteErrorCode);
    }
    if (std::fflush(file.get()) != 0) obj.WriteError(path, kWriteErrorCode);
    if (!file.Close()) FailClose(obj, path);
}

// Names of the header values of a binary grid, in file order.
constexpr const char* kHeaderNames[kHeaderValues] = {
    "ncols", "nrows", "xllcorner", "yllcorner", "cellsize", "nodata_value",
    "weight sum", "minimum", "maximum", "sum", "mean", "standard deviation"};

// True when a finite value becomes infinite in the file's number type (a
// value beyond the largest float in a binary float grid).
template <class T>
bool LostInFile(double value, T stored) {
    return std::isinf(stored) && std::isfinite(value);
}

// Ends the run for a value the file cannot hold; what names it ("row 3,
// column 2", "the header's sum").
[[noreturn]] void FailValueLost(modelobject& obj, const char* path, const std::string& what,
                                double value) {
    *obj.diag << "FATAL: cannot write " << path << ": " << what << " is " << ValueText(value)
              << ", more than a binary float grid holds (" << ValueText(FLT_MAX)
              << "); write double grids (WriteDoubleGrids = 1)" << "[end-entry]";
    throw kWriteErrorCode;
}

template <class T>
void PutHeader(modelobject& obj, FILE* f, const char* path, const double* h, int first, int count) {
    T v[kHeaderValues];
    for (int k = 0; k < count; ++k) {
        v[k] = static_cast<T>(h[first + k]);
        if (LostInFile(h[first + k], v[k]))
            FailValueLost(obj, path, std::string("the header's ") + kHeaderNames[first + k],
                          h[first + k]);
    }
    if (std::fwrite(v, sizeof(T), count, f) != static_cast<size_t>(count)) obj.WriteError(path, kWriteErrorCode);
}

template <class T>
void WriteBinaryGrid(modelobject& obj, const char* path, double** grid, bool masked) {
    cFileHandle file(std::fopen(path, "wb"));
    if (!file) FailCreate(obj, path, false);
    KeepWrittenHeader(obj);
    double* h = obj.lastHeader;
    PutHeader<T>(obj, file.get(), path, h, 0, kHeaderValues);

    obj.ResetStatistics(obj.nodata);
    const size_t n = static_cast<size_t>(obj.ncols);
    std::vector<T> buffer(n);
    for (int32_t r = 1; r <= obj.nrows; ++r) {
        double* row = grid ? grid[r] : nullptr;
        if (row) {
            if (masked) MaskRow(obj, r, row);
            const columnrange range = ValidRange(obj, r);
            if (range.last > 0) {
                const double* weight = obj.relCellArea ? obj.relCellArea[r] : nullptr;
                for (int32_t c = std::max(1, range.first); c <= std::min(obj.ncols, range.last); ++c)
                    obj.AddToStatistics(row[c], weight ? weight[c] : 1.0);
            } else {
                for (int32_t c = 1; c <= obj.ncols; ++c) {
                    row[c] = obj.nodata;
                    obj.AddToStatistics(row[c], 1.0);
                }
            }
            for (size_t c = 0; c < n; ++c) {
                buffer[c] = static_cast<T>(row[c + 1]);
                if (LostInFile(row[c + 1], buffer[c]))
                    FailValueLost(obj, path,
                                  "row " + std::to_string(r) + ", column " + std::to_string(c + 1),
                                  row[c + 1]);
            }
        } else {
            std::fill(buffer.begin(), buffer.end(), static_cast<T>(obj.nodata));
        }
        if (std::fwrite(buffer.data(), sizeof(T), n, file.get()) != n) obj.WriteError(path, kWriteErrorCode);
    }
    obj.GetStatistics(h[6], h[7], h[8], h[9], h[10], h[11]);
    if (std::fseek(file.get(), static_cast<long>(kFirstStatisticValue * sizeof(T)), SEEK_SET) != 0)
        obj.WriteError(path, kWriteErrorCode);
    PutHeader<T>(obj, file.get(), path, h, kFirstStatisticValue, kHeaderValues - kFirstStatisticValue);
    if (std::fflush(file.get()) != 0) obj.WriteError(path, kWriteErrorCode);
    if (!file.Close()) FailClose(obj, path);
}

void WriteGridFile(modelobject& obj, const char* path, double** grid, bool asciiFlag,
                   bool doubleFlag, bool masked, GridDigits digits = GridDigits::Short) {
    ignore_sigint();
    const std::vector<char> full = FullPath(obj, path, obj.DefaultOutputDirectory);
    try {
        if (asciiFlag) {
            WriteAsciiGrid(obj, full.data(), grid, masked, digits);
        } else if (doubleFlag) {
            WriteBinaryGrid<double>(obj, full.data(), grid, masked);
        } else {
            WriteBinaryGrid<float>(obj, full.data(), grid, masked);
        }
    } catch (const std::bad_alloc&) {
        obj.OutOfMemory(std::string("writing the grid ") + full.data());
    }
    arm_sigint();
}

}  // namespace

void modelobject::ReadGrid(const char* path, double**& grid, int32_t fillMode, bool allocate,
                           bool report, double fillValue, bool neighbourFill, bool, int32_t, bool) {
    // 1. Ctrl-C is ignored while the file is read; the path gets the input directory.
    ignore_sigint();
    const std::vector<char> fullPath = FullPath(*this, path, InitialStateDirectory);
    const char* p = fullPath.data();
    NoteInputFile(p, std::string("the grids of ") + (name ? name : ""));
    // a grid of a saved state: its set is checked before it is read
    StateFileSet::Current().BeforeReading(p, diag);

    // 2. Open, trying again a few times.
    cFileHandle file(OpenWithRetries(*this, p));

    // 3. The kind of the file, from its content.
    const eGridFileKind kind = DetectKind(*this, file.get(), p);

    // 4. Back to the start (of the text, behind a byte-order mark).
    std::rewind(file.get());
    if (kind == eGridFileKind::Ascii) SkipByteOrderMark(file.get());
    if (report) *diag << "reading " << p << " for " << (name ? name : "") << "..." << "[end-entry]";

    // 5. Header.
    std::unique_ptr<cTextScanner> text;
    if (kind == eGridFileKind::Ascii) text.reset(new cTextScanner(file.get()));
    ReadHeader(*this, kind, file.get(), text.get(), p, lastHeader);
    const double fileNodata = lastHeader[kNodataValueIndex];

    // 6. Geometry against the model grid.
    CheckFileGeometry(*this, kind, p, ")!\n", lastHeader, file);

    // 7. The matrix: a new one set to nodata, or the caller's.
    cMatrixGuard fresh(*this, allocate ? matrix(1, nrows, 1, ncols, nrows) : nullptr, nrows, ncols);
    double** target = grid;
    if (allocate) {
        target = fresh.get();
        // The first touch of a large new matrix is shared by the threads.
        const bool worthThreads = WorthThreads(int64_t(nrows) * ncols);
#pragma omp parallel for schedule(static) if (worthThreads)
        for (int32_t r = 1; r <= nrows; ++r) std::fill(target[r] + 1, target[r] + 1 + ncols, nodata);
    } else if (!target) {
        *diag << "FATAL: error reading grid " << p
              << " no memory allocated (pointer given to function is NULL)" << "[end-entry]";
        throw kFileUnreadableCode;
    }

    // 8. Rows 1..nrows.
    switch (kind) {
    case eGridFileKind::Ascii: ReadAsciiRows(*this, *text, p, target); break;
    case eGridFileKind::BinaryDouble: ReadDoubleRows(*this, file.get(), p, target); break;
    case eGridFileKind::BinaryFloat: ReadFloatRows(*this, file.get(), p, target); break;
    case eGridFileKind::Gif: ReadGifGrid(*this, p, target); break;
    }

    // 9. Cells no quantity can hold; the file's nodata becomes the model's.
    if (kind != eGridFileKind::Gif) {
        RefuseImplausibleCells(*this, p, target, fileNodata);
        MapFileNodata(*this, target, fileNodata);
    }

    // 10. Close.
    text.reset();
    if (!file.Close()) {
        *diag << "FATAL: error closing grid " << p << "[end-entry]";
        throw kReadCloseCode;
    }

    // 11. Holes.
    if (fillMode == 1 || fillMode == 2)
        FillHoles(*this, p, target, fillMode, report, fillValue, neighbourFill);

    // 12. Ctrl-C ends the process again.
    if (allocate) grid = fresh.Release();
    disarm_sigint();
}

void modelobject::WriteGrid(const char* path, double** grid, bool asciiFlag, bool doubleFlag, int32_t) {
    WriteGridFile(*this, path, grid, asciiFlag, doubleFlag, false);
}

void modelobject::WriteStateGrid(const char* path, double** grid, bool asciiFlag) {
    WriteGridFile(*this, path, grid, asciiFlag, true, false, GridDigits::Exact);
}

void modelobject::WriteGridMasked(const char* path, double** grid, bool asciiFlag, bool doubleFlag,
                                  int32_t) {
    WriteGridFile(*this, path, grid, asciiFlag, doubleFlag, true);
}
