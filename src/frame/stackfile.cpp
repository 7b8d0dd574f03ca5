// Stack files: modelobject::ReadStack and modelobject::WriteStack move a 3-D
// field (row, column, level 0..n) between memory and an ASCII, binary float
// or binary double file.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/gridhelp.h"
#include "frame/inputfile.h"
#include "frame/modobj.h"
#include "frame/numtext.h"
#include "frame/outputpaths.h"
#include "frame/parallel.h"
#include "frame/sigctl.h"
#include "frame/stateset.h"

namespace {

constexpr int kHeaderValues = 12;
constexpr int kGeometryValues = 6;
constexpr int kNodataValueIndex = 5;
constexpr int kLevelValueIndex = 11;
constexpr char kAsciiMark[] = "stack";
constexpr size_t kAsciiMarkLength = 5;
// Keywords of the ASCII header, in order.
constexpr const char* kAsciiKeywords[kHeaderValues] = {
    "stack_ncols", "nrows", "xll", "yll", "cs", "nodata", "cnt", "min", "max", "sum", "average",
    "numlevels"};
// Highest level index a stack file may declare; more is no stack of this model.
constexpr double kMaxLevelIndex = 1.0e6;


// Frees a stack of rows 1..nrows on scope exit unless released.
class cStackGuard {
public:
    cStackGuard(modelobject& o, double*** s, int64_t rows) : owner(o), stack(s), nrows(rows) {}
    ~cStackGuard() {
        if (stack) owner.free_matrix_3d(stack, 1, nrows);
    }
    cStackGuard(const cStackGuard&) = delete;
    cStackGuard& operator=(const cStackGuard&) = delete;
    double*** get() const { return stack; }
    double*** Release() {
        double*** s = stack;
        stack = nullptr;
        return s;
    }

private:
    modelobject& owner;
    double*** stack;
    int64_t nrows;
};

[[noreturn]] void UnknownKind(modelobject& obj, const char* path) {
    *obj.diag << "FATAL: could not recognise stack format (neither ascii, nor single or double) for "
              << path << "[end-entry]";
    throw kFileUnreadableCode;
}

// Tells the kind from the content and reads the header into h.
eGridFileKind ReadStackHeader(modelobject& obj, FILE* f, std::unique_ptr<cTextScanner>& text,
                              const char* path, double* h) {
    unsigned char probe[kHeaderValues * sizeof(double)] = {0};
    const size_t got = std::fread(probe, 1, sizeof probe, f);
    // An ASCII stack may follow the byte-order mark an editor wrote.
    const size_t textStart = ByteOrderMarkLength(probe, got);
    if (got >= textStart + kAsciiMarkLength &&
        std::memcmp(probe + textStart, kAsciiMark, kAsciiMarkLength) == 0) {
        std::fseek(f, static_cast<long>(textStart), SEEK_SET);
        text.reset(new cTextScanner(f));
        for (int k = 0; k < kHeaderValues; ++k) {
            if (!text->SkipWord() || !text->ReadNumber(h[k])) {
                *obj.diag << "FATAL: error reading from " << path << "[end-entry]";
                throw kFileUnreadableCode;
            }
        }
        return eGridFileKind::Ascii;
    }
    // A double header needs all 12 values; a file too short for them may
    // still be a small float stack.
    double d[kHeaderValues] = {0};
    std::memcpy(d, probe, std::min(got, sizeof d));
    if (got >= kGeometryValues * sizeof(double) && d[kNodataValueIndex] == kNodata) {
        if (got < sizeof d) {
            *obj.diag << "FATAL: error reading from " << path << "[end-entry]";
            throw kFileUnreadableCode;
        }
        std::copy(d, d + kHeaderValues, h);
        return eGridFileKind::BinaryDouble;
    }
    if (got >= kHeaderValues * sizeof(float)) {
        float v[kHeaderValues];
        std::memcpy(v, probe, sizeof v);
        if (v[kNodataValueIndex] == static_cast<float>(kNodata)) {
            std::copy(v, v + kHeaderValues, h);
            std::fseek(f, static_cast<long>(sizeof v), SEEK_SET);
            return eGridFileKind::BinaryFloat;
        }
    }
    UnknownKind(obj, path);
}

template <class T>
void ReadBinaryCells(modelobject& obj, FILE* f, const char* path, double*** stack, int64_t n,
                     const char* kindName) {
    const size_t count = static_cast<size_t>(n + 1);
    std::vector<T> buffer(count);
    for (int32_t r = 1; r <= obj.nrows; ++r) {
        for (int32_t c = 1; c <= obj.ncols; ++c) {
            if (std::fread(buffer.data(), sizeof(T), count, f) != count) {
                *obj.diag << "FATAL: error reading " << kindName << " stack " << path << "at row " << r
                          << ", column " << c << "[end-entry]";
                throw kFileUnreadableCode;
            }
            double* cell = stack[r][c];
            for (size_t k = 0; k < count; ++k) {
                cell[k] = static_cast<double>(buffer[k]);
                // NaN and infinities are no cell value (as in ASCII stacks)
                if (!std::isfinite(cell[k])) {
                    *obj.diag << "FATAL: error reading " << kindName << " stack " << path
                              << "at row " << r << ", column " << c << ", level "
                              << static_cast<long long>(k) << ": " << cell[k]
                              << " is not a finite number" << "[end-entry]";
                    throw kFileUnreadableCode;
                }
            }
        }
    }
}

void ReadAsciiCells(modelobject& obj, cTextScanner& text, const char* path, double*** stack, int64_t n) {
    text.ParseInBulk();
    for (int32_t r = 1; r <= obj.nrows; ++r) {
        for (int32_t c = 1; c <= obj.ncols; ++c) {
            double* cell = stack[r][c];
            for (int64_t k = 0; k <= n; ++k) {
                if (!text.ReadNumber(cell[k]) || !std::isfinite(cell[k])) {
                    *obj.diag << "FATAL: error reading ascii stack " << path << "at row " << r
                              << ", column " << c << ", level " << static_cast<long long>(k)
                              << "[end-entry]";
                    throw kFileUnreadableCode;
                }
            }
        }
    }
    // Values left over: the header's size does not fit the data and every
    // level read would be shifted.
    if (!text.AtEnd()) {
        *obj.diag << "FATAL: error reading ascii stack " << path << ": more values than "
                  << obj.ncols << " columns x " << obj.nrows << " rows x "
                  << static_cast<long long>(n + 1) << " levels" << "[end-entry]";
        throw kFileUnreadableCode;
    }
}

void FailWrite(modelobject& obj, const char* path) { obj.WriteError(path, kWriteErrorCode); }

void WriteAsciiStack(modelobject& obj, FILE* f, const char* path, double*** stack, int64_t n,
                     GridDigits digits) {
    cTextPrinter out(f);
    // The geometry is written exactly: stacks fit the model only with equal values.
    for (int k = 0; k < kHeaderValues; ++k) {
        out.PutText(kAsciiKeywords[k]);
        out.PutChar('\t');
        if (k >= 2 && k <= kNodataValueIndex) {
            out.PutExact(obj.lastHeader[k]);
        } else {
            out.PutG(obj.lastHeader[k]);
        }
        out.PutChar('\n');
    }
    for (int32_t r = 1; r <= obj.nrows; ++r) {
        for (int32_t c = 1; c <= obj.ncols; ++c) {
            const double* cell = stack && stack[r] ? stack[r][c] : nullptr;
            for (int64_t k = 0; k <= n; ++k) {
                const double value = cell ? cell[k] : obj.nodata;
                if (digits == GridDigits::Exact)
                    out.PutExact(value);
                else
                    out.PutG(value);
                out.PutChar('\n');
            }
        }
    }
    if (!out.Flush()) {
        errno = out.FailureErrno();
        FailWrite(obj, path);
    }
    if (std::fflush(f) != 0) FailWrite(obj, path);
}

template <class T>
void WriteBinaryStack(modelobject& obj, FILE* f, const char* path, double*** stack, int64_t n) {
    T header[kHeaderValues];
    for (int k = 0; k < kHeaderValues; ++k) header[k] = static_cast<T>(obj.lastHeader[k]);
    if (std::fwrite(header, sizeof(T), kHeaderValues, f) != kHeaderValues) FailWrite(obj, path);
    const size_t count = static_cast<size_t>(n + 1);
    std::vector<T> buffer(count);
    for (int32_t r = 1; r <= obj.nrows; ++r) {
        for (int32_t c = 1; c <= obj.ncols; ++c) {
            const double* cell = stack && stack[r] ? stack[r][c] : nullptr;
            for (size_t k = 0; k < count; ++k) buffer[k] = static_cast<T>(cell ? cell[k] : obj.nodata);
            if (std::fwrite(buffer.data(), sizeof(T), count, f) != count) FailWrite(obj, path);
        }
    }
    if (std::fflush(f) != 0) FailWrite(obj, path);
}

}  // namespace

int64_t modelobject::ReadStack(const char* path, double***& stack, bool) {
    // 1. Ctrl-C is ignored while the file is read; the path gets the input directory.
    ignore_sigint();
    const std::vector<char> fullPath = FullPath(*this, path, InitialStateDirectory);
    const char* p = fullPath.data();

    // 2. Open (no retries for stacks).  The stack is noted as the part's own
    // input, as its grids are, so that the part may write its state anew.
    NoteInputFile(p, std::string("the grids of ") + (name ? name : ""));
    // a stack of a saved state: its set is checked before it is read
    StateFileSet::Current().BeforeReading(p, diag);
    std::string failure;
    cFileHandle file(OpenInputFile(p, "rb", failure));
    if (!file) {
        *diag << "FATAL: error opening " << failure << "[end-entry]";
        throw kFileOpenCode;
    }
    // 3. Report.
    *diag << "reading " << p << " for " << (name ? name : "") << "..." << "[end-entry]";

    // 4. Kind and header.
    std::unique_ptr<cTextScanner> text;
    const eGridFileKind kind = ReadStackHeader(*this, file.get(), text, p, lastHeader);

    // 5. Highest level index and geometry.
    const double levelValue = std::floor(lastHeader[kLevelValueIndex]);
    if (!(levelValue >= 0 && levelValue <= kMaxLevelIndex)) {
        *diag << "FATAL: error reading from " << p << " (invalid numlevels " << lastHeader[kLevelValueIndex]
              << ")" << "[end-entry]";
        throw kFileUnreadableCode;
    }
    const int64_t n = static_cast<int64_t>(levelValue);
    CheckFileGeometry(*this, kind, p, ")\n", lastHeader, file);

    // 6. The stack, levels 0..n of every cell.
    cStackGuard guard(*this, matrix_3d(1, nrows, 1, ncols, n, nrows), nrows);

    // 7. The cells in file order.
    switch (kind) {
    case eGridFileKind::Ascii: ReadAsciiCells(*this, *text, p, guard.get(), n); break;
    case eGridFileKind::BinaryFloat: ReadBinaryCells<float>(*this, file.get(), p, guard.get(), n, "float"); break;
    default: ReadBinaryCells<double>(*this, file.get(), p, guard.get(), n, "double"); break;
    }

    // 8. The stack's nodata becomes the model's (a binary stack has the
    //    model's already).
    const double fileNodata = lastHeader[kNodataValueIndex];
    if (fileNodata != nodata) {
        double*** cells = guard.get();
#pragma omp parallel for schedule(static) if (WorthThreads(int64_t(nrows) * ncols * (n + 1)))
        for (int32_t r = 1; r <= nrows; ++r)
            for (int32_t c = 1; c <= ncols; ++c)
                for (int64_t k = 0; k <= n; ++k)
                    if (cells[r][c][k] == fileNodata) cells[r][c][k] = nodata;
    }

    // 9. Close; Ctrl-C ends the process again.
    text.reset();
    if (!file.Close()) {
        *diag << "FATAL: error closing stack " << p << "[end-entry]";
        throw kReadCloseCode;
    }
    stack = guard.Release();
    disarm_sigint();
    return n;
}

void modelobject::WriteStack(const char* path, double*** stack, int64_t n, bool asciiFlag,
                             bool doubleFlag) {
    WriteStackFile(path, stack, n, asciiFlag, doubleFlag, GridDigits::Short);
}

void modelobject::WriteStateStack(const char* path, double*** stack, int64_t n, bool asciiFlag) {
    WriteStackFile(path, stack, n, asciiFlag, true, GridDigits::Exact);
}

void modelobject::WriteStackFile(const char* path, double*** stack, int64_t n, bool asciiFlag,
                                 bool doubleFlag, GridDigits digits) {
    // 1. Ctrl-C is ignored while the file is written; the path gets the output directory.
    ignore_sigint();
    const std::vector<char> fullPath = FullPath(*this, path, DefaultOutputDirectory);
    const char* p = fullPath.data();
    if (n < 0) n = 0;

    // 2. Create.
    cFileHandle file(std::fopen(p, asciiFlag ? "wt" : "wb"));
    if (!file) {
        *diag << "FATAL: error opening " << p << FileFailureReason(p, errno) << "[end-entry]";
        throw kFileCreateCode;
    }

    // 3. Header: the model's geometry, no statistics, the highest level index.
    const double header[kHeaderValues] = {static_cast<double>(ncols), static_cast<double>(nrows),
                                          xllcorner, yllcorner, cellsize, nodata, 0, 0, 0, 0, 0,
                                          static_cast<double>(n)};
    std::copy(header, header + kHeaderValues, lastHeader);

    // 4./5. Cells, every write checked.
    if (asciiFlag) {
        WriteAsciiStack(*this, file.get(), p, stack, n, digits);
    } else if (doubleFlag) {
        WriteBinaryStack<double>(*this, file.get(), p, stack, n);
    } else {
        WriteBinaryStack<float>(*this, file.get(), p, stack, n);
    }
    if (!file.Close()) {
        *diag << "FATAL: error closing " << p << FileFailureReason(p, errno) << "[end-entry]";
        throw kWriteCloseCode;
    }
    // 6. The model's Ctrl-C handler again.
    arm_sigint();
}
