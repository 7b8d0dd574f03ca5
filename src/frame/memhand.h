#pragma once
// memory_handling: root of the application object, of every model object and
// of the spline interpolator.  It supplies the two field layouts of the model:
// the grid matrix (row pointers indexed from 1, rows carved from a few large
// zeroed blocks) and the stack (one zeroed block per row, levels 0..n).
#include <cstdint>
#include <string>
#include <vector>

class cDiagStream;

typedef double** GridMatrix;
typedef double*** GridStack;

// Largest single block of a matrix, in bytes (each block stays below 2^31).
constexpr long long kMaxMatrixBlockBytes = 2147480000LL;
// Bytes added per block for the allocator's bookkeeping in the block plan.
constexpr long long kMatrixBlockOverhead = 24;
// Longest object name.
constexpr int kMaxNameLength = 100;
// Code of every failed allocation: the run ran out of memory.
constexpr int32_t kOutOfMemoryCode = 81;

// The program's handler of a failed operator new: it notes the failure and
// throws std::bad_alloc as the library would.  A catch of every exception
// that turns the failure into a code of its own (103) can then still be told
// to have run out of memory (RanOutOfMemory), and the run ends with
// kOutOfMemoryCode.
void InstallOutOfMemoryNote();
bool RanOutOfMemory();

class memory_handling {
public:
    virtual double*** matrix_3d(int64_t firstrow, int64_t lastrow, int32_t firstcol,
                                int64_t ncols, int64_t nlevels, int64_t nrows);
    virtual void free_matrix_3d(double*** stack, int64_t firstrow, int64_t lastrow);
    virtual double** matrix(int64_t firstrow, int64_t lastrow, int64_t firstcol,
                            int64_t ncols, int64_t nrows);
    virtual void free_matrix(double** m, int64_t firstrow, int64_t lastrow,
                             int64_t firstcol, int64_t ncols, int64_t nrows);
    virtual void* alloc_buffer(int32_t size, int32_t site);
    [[noreturn]] virtual void memory_error(int32_t site);
    // Reports "FATAL: memory allocation error in <name>: out of memory for
    // <what>" and throws kOutOfMemoryCode.
    [[noreturn]] void OutOfMemory(const std::string& what);
    virtual double log2_steps(double x);

    // Block plan of a matrix: the first row of each block and its row count,
    // in the order matrix() allocates them.  Used by matrix() and free_matrix()
    // so that both walk the same plan.
    struct BlockPlanEntry { int64_t firstRow; int64_t rowCount; };
    // Plans the blocks of a matrix of rows firstrow..lastrow with ncols
    // columns; rows too long for one block fail with code 1.  An empty band
    // (lastrow < firstrow) has an empty plan.
    std::vector<BlockPlanEntry> MatrixBlockPlan(int64_t firstrow, int64_t lastrow,
                                                int64_t ncols);

    int32_t initialised = 0;
    cDiagStream* diag = nullptr;
    char* name = nullptr;   // owned, kMaxNameLength+1 bytes

    // Owners call the object's teardown (DeleteModule / ClearMemory) and then
    // delete it; the destructor is virtual so deleting through a base pointer
    // is always sound.
    virtual ~memory_handling() = default;

protected:
    memory_handling() = default;

    // Writes one message entry to the diagnostics stream (when there is one).
    void ReportMessage(const std::string& message);
    // Reports a FATAL message and throws the code.
    [[noreturn]] void ReportFatal(const std::string& message, int code);

private:
    // Allocates the nulled row-pointer array shared by both layouts: nrows+1
    // entries, or lastrow+1 when nrows <= 0.  Bands outside the array fail with
    // code 1 and the given allocation message.
    void** NewRowPointers(int64_t firstrow, int64_t lastrow, int64_t nrows,
                          const char* failureMessage);
    // " for <name>: out of memory", the end of a matrix's or stack's
    // allocation message that says whose grid it was.
    std::string OwnerNote() const;
};
