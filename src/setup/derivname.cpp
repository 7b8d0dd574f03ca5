/*
 * Measures the kept part of the path and the ending first, then copies both, so a refused name
 * leaves out untouched.
 */
#include "setup/derivname.h"

#include <cstring>

bool DerivedFileName(const char* source, const char* suffix, const char* suffixWithoutDot,
                     char* out, size_t outSize) {
    const char* lastSlash = std::strrchr(source, '/');
    const char* component = lastSlash ? lastSlash + 1 : source;
    // Only the last component is searched, so a dot in a directory does not count: "run.1/dem"
    // keeps all 9 characters.
    const char* dot = std::strrchr(component, '.');
    const size_t keep = dot ? static_cast<size_t>(dot - source) : std::strlen(source);
    const char* ext = dot ? suffix : suffixWithoutDot;
    const size_t total = keep + std::strlen(ext);
    if (total + 1 > outSize) return false;
    std::memcpy(out, source, keep);
    std::memcpy(out + keep, ext, std::strlen(ext) + 1);
    return true;
}
