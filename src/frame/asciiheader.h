#pragma once
// The header of an ASCII grid: keyword and number pairs, read by their
// keywords in any order and any case of letters.  Both readers of ASCII grids
// (the grid files of every part and the model geometry of the set-up) use it.
#include <cstddef>
#include <string>

class cTextScanner;

// Header values in the order the grid operations keep them.
enum eAsciiHeaderValue { kHeaderNcols, kHeaderNrows, kHeaderXll, kHeaderYll, kHeaderCellsize,
                         kHeaderNodata, kAsciiHeaderValues };

// The nodata value of a header without its nodata_value line.
constexpr double kDefaultAsciiNodata = -9999.0;

// True when the first bytes of a file (after a byte-order mark and white
// space) open an ASCII grid: they begin with "ncol" or with a header keyword,
// in any case of letters.
bool IsAsciiGridStart(const char* bytes, size_t count);

// Reads the header from the scanner's position up to the first number that is
// not a keyword's value, into h (kAsciiHeaderValues values): a centre given by
// xllcenter or yllcenter becomes the corner half a cell below it; a header
// without nodata_value gets kDefaultAsciiNodata.  Returns "" on success, else
// the fault with its line, e.g. "line 3: unknown keyword \"xllcorn\"".
std::string ReadAsciiGridHeader(cTextScanner& text, double* h);
