// A preload library that counts the parallel regions a run opens: per call
// site of GOMP_parallel, the calls and those made with one thread (a region
// whose `if` clause kept it on the calling thread).  Printed to standard
// error when the program ends.  It tells whether two programs run the same
// loops on threads, which their instruction counts do not.
//   gcc -O2 -shared -fPIC bench/regions.c -o regions.so -ldl
//   LD_PRELOAD=$PWD/regions.so OMP_NUM_THREADS=8 flumo INI
// The sites are return addresses; addr2line -f -e flumo OFFSET names them.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <execinfo.h>
#include <stdio.h>
#include <stdlib.h>

enum { kMostSites = 256 };

typedef void (*ParallelEntry)(void (*)(void*), void*, unsigned, unsigned);

static void* sites[kMostSites];
static long calls[kMostSites], oneThread[kMostSites];
static int siteCount;

// Called only by the thread that opens the region; the program opens no
// region from inside another, so the tables need no lock.
void GOMP_parallel(void (*body)(void*), void* data, unsigned threads, unsigned flags) {
    static ParallelEntry real;
    if (!real) real = (ParallelEntry)dlsym(RTLD_NEXT, "GOMP_parallel");
    void* site = __builtin_return_address(0);
    int i = 0;
    while (i < siteCount && sites[i] != site) ++i;
    if (i == siteCount && siteCount < kMostSites) sites[siteCount++] = site;
    if (i < kMostSites) {
        ++calls[i];
        if (threads == 1) ++oneThread[i];
    }
    real(body, data, threads, flags);
}

__attribute__((destructor)) static void Report(void) {
    long all = 0;
    for (int i = 0; i < siteCount; ++i) all += calls[i];
    fprintf(stderr, "parallel regions: %ld\n   calls  one-thread  site\n", all);
    for (int i = 0; i < siteCount; ++i) {
        char** name = backtrace_symbols(&sites[i], 1);
        fprintf(stderr, "%8ld  %10ld  %s\n", calls[i], oneThread[i], name ? name[0] : "?");
        free(name);
    }
}
