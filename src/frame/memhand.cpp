// Allocation of the two field layouts of the model: the grid matrix, whose
// rows are carved from a few large zeroed blocks, and the stack, with one
// zeroed block per row.
#include "frame/memhand.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "frame/diagstrm.h"

namespace {

// Code of a matrix whose shape cannot be laid out (rows too long, a band
// outside its row-pointer array); a failed allocation ends with
// kOutOfMemoryCode.
constexpr int kMatrixFailure = 1;

// Set by the operator new handler at the first failed allocation.
std::atomic<bool> outOfMemory{false};

void NoteOutOfMemory() {
    outOfMemory.store(true);
    throw std::bad_alloc();
}

// Bytes of one matrix row: ncols+1 doubles, column 0 unused.
int64_t RowBytes(int64_t ncols) { return (ncols + 1) * static_cast<int64_t>(sizeof(double)); }

// Zeroed allocation of count elements of the given size; null on failure and
// for counts whose byte size does not fit a size_t.
void* ZeroedArray(int64_t count, std::size_t elementSize) {
    if (count < 0 || static_cast<uint64_t>(count) > SIZE_MAX / elementSize) return nullptr;
    return std::calloc(count > 0 ? static_cast<std::size_t>(count) : 1, elementSize);
}

}   // namespace

void InstallOutOfMemoryNote() { std::set_new_handler(NoteOutOfMemory); }

bool RanOutOfMemory() { return outOfMemory.load(); }

void memory_handling::ReportMessage(const std::string& message) {
    // Inserted as text, so that the level word is taken off the console line.
    if (diag) *diag << message.c_str() << "[end-entry]";
}

void memory_handling::ReportFatal(const std::string& message, int code) {
    ReportMessage(message);
    throw code;
}

void** memory_handling::NewRowPointers(int64_t firstrow, int64_t lastrow, int64_t nrows,
                                       const char* failureMessage) {
    const int64_t entries = (nrows > 0 ? nrows : lastrow) + 1;
    // A band reaching outside the array would write past its end.
    if (lastrow >= firstrow && (firstrow < 0 || lastrow >= entries))
        ReportFatal("FATAL: matrix rows " + std::to_string(firstrow) + ".." +
                        std::to_string(lastrow) + " outside the row-pointer array of " +
                        std::to_string(entries) + " entries",
                    kMatrixFailure);
    void** rows = static_cast<void**>(ZeroedArray(entries, sizeof(void*)));
    if (!rows) ReportFatal(std::string(failureMessage) + OwnerNote(), kOutOfMemoryCode);
    return rows;
}

std::vector<memory_handling::BlockPlanEntry> memory_handling::MatrixBlockPlan(int64_t firstrow,
                                                                              int64_t lastrow,
                                                                              int64_t ncols) {
    if (ncols < 0) ReportFatal("FATAL: negative column count in matrix()", kMatrixFailure);
    // 1. One row plus the allocator's bookkeeping must fit a block.
    const int64_t rowBytes = RowBytes(ncols);
    if (ncols > kMaxMatrixBlockBytes || rowBytes + kMatrixBlockOverhead > kMaxMatrixBlockBytes)
        ReportFatal("FATAL: too long matrix rows", kMatrixFailure);

    std::vector<BlockPlanEntry> plan;
    if (lastrow < firstrow) return plan;
    if (lastrow - firstrow + 2 > INT64_MAX / rowBytes)
        ReportFatal("FATAL: memory allocation error 2 in matrix()", kMatrixFailure);

    // 2. The first estimate counts one row more than the band has; it only
    //    shapes the first block.
    int64_t remaining = (lastrow - firstrow + 2) * rowBytes;
    const int64_t tenth = static_cast<int64_t>(0.1 * static_cast<double>(remaining));
    int64_t start = firstrow;

    // 3. Halve the block size (a power of two) until the rest is small.
    while (true) {
        const int m =
            static_cast<int>(log2_steps(static_cast<double>(remaining + kMatrixBlockOverhead)));
        const double power = std::ldexp(1.0, m);
        const double halfPower = std::ldexp(1.0, m - 1);
        const bool smallRest =
            remaining <= tenth && power < static_cast<double>(kMaxMatrixBlockBytes);
        if (smallRest || halfPower < static_cast<double>(rowBytes + kMatrixBlockOverhead)) break;

        const double blockBytes =
            std::fmin(halfPower - kMatrixBlockOverhead, static_cast<double>(kMaxMatrixBlockBytes));
        int64_t rows = static_cast<int64_t>(blockBytes / static_cast<double>(rowBytes));
        if (rows < 1) rows = 1;
        if (rows > lastrow - start + 1) rows = lastrow - start + 1;
        plan.push_back({start, rows});
        start += rows;
        remaining = (lastrow - start + 1) * rowBytes;
        if (remaining <= 0) return plan;
    }
    // 4. The last block takes every row still without storage.
    plan.push_back({start, lastrow - start + 1});
    return plan;
}

double** memory_handling::matrix(int64_t firstrow, int64_t lastrow, int64_t /*firstcol*/,
                                 int64_t ncols, int64_t nrows) {
    const std::vector<BlockPlanEntry> plan = MatrixBlockPlan(firstrow, lastrow, ncols);
    double** m = reinterpret_cast<double**>(
        NewRowPointers(firstrow, lastrow, nrows, "FATAL: memory allocation error 1 in matrix()"));
    const int64_t rowLength = ncols + 1;
    for (const BlockPlanEntry& block : plan) {
        double* storage =
            static_cast<double*>(ZeroedArray(block.rowCount * rowLength, sizeof(double)));
        if (!storage)
            ReportFatal("FATAL: memory allocation error 2 in matrix()" + OwnerNote(),
                        kOutOfMemoryCode);
        for (int64_t k = 0; k < block.rowCount; ++k)
            m[block.firstRow + k] = storage + k * rowLength;
    }
    return m;
}

void memory_handling::free_matrix(double** m, int64_t firstrow, int64_t lastrow,
                                  int64_t /*firstcol*/, int64_t ncols, int64_t /*nrows*/) {
    if (!m) return;
    // The blocks start at the first row of each planned block.
    for (const BlockPlanEntry& block : MatrixBlockPlan(firstrow, lastrow, ncols)) {
        std::free(m[block.firstRow]);
        m[block.firstRow] = nullptr;
    }
    std::free(m);
}

double*** memory_handling::matrix_3d(int64_t firstrow, int64_t lastrow, int32_t firstcol,
                                     int64_t ncols, int64_t nlevels, int64_t nrows) {
    if (ncols < 0 || nlevels < 0 || (ncols + 1) > INT64_MAX / (nlevels + 1))
        ReportFatal("FATAL: memory allocation error (3) in 3_d_matrix()", kMatrixFailure);
    double*** s = reinterpret_cast<double***>(NewRowPointers(
        firstrow, lastrow, nrows, "FATAL: memory allocation error (1) in 3_d_matrix()"));
    const int64_t levelCount = nlevels + 1;
    for (int64_t row = firstrow; row <= lastrow; ++row) {
        double** columns = static_cast<double**>(ZeroedArray(ncols + 1, sizeof(double*)));
        if (!columns)
            ReportFatal("FATAL: memory allocation error (2) in 3_d_matrix()" + OwnerNote(),
                        kOutOfMemoryCode);
        double* block = static_cast<double*>(ZeroedArray((ncols + 1) * levelCount, sizeof(double)));
        if (!block)
            ReportFatal("FATAL: memory allocation error (3) in 3_d_matrix()" + OwnerNote(),
                        kOutOfMemoryCode);
        columns[0] = block;
        for (int64_t c = (firstcol > 1 ? firstcol : 1); c <= ncols; ++c)
            columns[c] = block + levelCount * c;
        s[row] = columns;
    }
    return s;
}

void memory_handling::free_matrix_3d(double*** stack, int64_t firstrow, int64_t lastrow) {
    if (!stack) return;
    for (int64_t row = firstrow; row <= lastrow; ++row) {
        if (!stack[row]) continue;
        std::free(stack[row][0]);
        std::free(stack[row]);
        stack[row] = nullptr;
    }
    std::free(stack);
}

void* memory_handling::alloc_buffer(int32_t size, int32_t site) {
    void* buffer = size >= 0 ? ZeroedArray(size, 1) : nullptr;
    if (!buffer) memory_error(site);
    return buffer;
}

void memory_handling::memory_error(int32_t site) {
    ReportFatal(std::string("FATAL: memory allocation error in ") + (name ? name : "") + " (" +
                    std::to_string(site) + ")",
                kOutOfMemoryCode);
}

void memory_handling::OutOfMemory(const std::string& what) {
    ReportFatal(std::string("FATAL: memory allocation error in ") + (name ? name : "the model") +
                    ": out of memory for " + what,
                kOutOfMemoryCode);
}

std::string memory_handling::OwnerNote() const {
    return name && *name ? std::string(" for ") + name + ": out of memory" : ": out of memory";
}

double memory_handling::log2_steps(double x) {
    // Counts halvings until x is at most 1; NaN and values up to 1 give 0.
    if (!(x > 1.0)) return 0.0;
    if (std::isinf(x)) return 1024.0;   // one more than the largest finite exponent
    double steps = 0.0;
    while (x > 1.0) {
        x *= 0.5;
        steps += 1.0;
    }
    return steps;
}
