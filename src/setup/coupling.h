#pragma once
// Settings and accumulators of the external coupling (section
// "[ExternalCoupling]"): the grids the coupled program supplies, the grids and
// zone statistics handed to it, and the semaphore files of the handshake.
#include <cstdint>
#include <string>
#include <vector>

struct statregistryrecord;

// A grid supplied by the coupled program.
struct couplingreadentry {
    std::string file;        // file written by the coupled program
    std::string gridName;    // internal grid it is read into
    int32_t fillcode = 0;    // fill mode of the grid reader
    int32_t renamecode = 0;  // 1 rename, 0 delete, any other value leave the file
    int32_t record = 0;      // memory-grid record of the internal grid
};

// A grid handed to the coupled program.
struct couplingwriteentry {
    std::string file;
    std::string gridName;
    std::string writecode;          // "Sum", "Mean", "SumTotal...", or current values
    int32_t record = 0;             // memory-grid record of the internal grid
    double** accumulator = nullptr; // owned, for "Sum", "Mean" and "SumTotal..."
};

// A zone statistic handed to the coupled program.
struct couplingstatentry {
    std::string file;
    std::string statName;
    std::string writecode;
    statregistryrecord* table = nullptr;   // the registry record of the statistic
};

struct externalcoupling {
    std::string semaphoreFile;
    int32_t externalTimeStep = 0;
    std::vector<couplingreadentry> reads;
    std::vector<couplingwriteentry> writes;
    std::vector<couplingstatentry> stats;
    std::string informSemaphoreFile;
    std::string informSemaphoreContent;
    int32_t stepsSinceOutput = 0;
    statregistryrecord* registry = nullptr;
    int32_t registryCount = 0;
};

// Writecodes of the exchange output.
bool IsSumTotalCode(const std::string& writecode);
bool HasAccumulator(const std::string& writecode);
