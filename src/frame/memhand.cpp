// Placeholder allocation operations (one allocation per row) until the block plan lands.
#include "frame/memhand.h"

#include <cstdlib>

double*** memory_handling::matrix_3d(int64_t, int64_t, int32_t, int64_t, int64_t, int64_t) { return nullptr; }
void memory_handling::free_matrix_3d(double***, int64_t, int64_t) {}
double** memory_handling::matrix(int64_t, int64_t, int64_t, int64_t, int64_t) { return nullptr; }
void memory_handling::free_matrix(double**, int64_t, int64_t, int64_t, int64_t, int64_t) {}
void* memory_handling::alloc_buffer(int32_t size, int32_t) { return std::calloc(1, size); }
void memory_handling::memory_error(int32_t) { throw 81; }
double memory_handling::log2_steps(double) { return 0; }
