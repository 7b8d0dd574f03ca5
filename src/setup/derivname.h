#pragma once
// File names of the grids that set-up derives: the source path up to the last
// "." of its last path component, followed by a fixed extension.
#include <cstddef>

// Forms the derived name of source into out (outSize bytes).  When the last
// path component of source holds a ".", the text from that "." on is replaced
// by suffix; otherwise suffixWithoutDot is appended.  Returns false when the
// result would not fit into out.
bool DerivedFileName(const char* source, const char* suffix, const char* suffixWithoutDot,
                     char* out, size_t outSize);
