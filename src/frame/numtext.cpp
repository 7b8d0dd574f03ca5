// Fast number text for grid and stack files.
#include "frame/numtext.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <omp.h>
#include <cstring>
#include <new>
#include <string>

namespace {

// White space as the C locale's isspace sees it.
inline bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Significant digits of printf's "%g" without an explicit precision.
constexpr int kGPrecision = 6;

}  // namespace

namespace {

// strtod on a copy of the token: the rare forms from_chars leaves to the C
// library (hexadecimal numbers, values outside the range of a double).
bool ParseWithStrtod(const char* first, const char* last, double& value, const char*& next) {
    size_t n = static_cast<size_t>(last - first);
    if (n > cTextScanner::kMaxTokenBytes) n = cTextScanner::kMaxTokenBytes;
    const std::string copy(first, n);
    char* stop = nullptr;
    const double v = std::strtod(copy.c_str(), &stop);
    if (stop == copy.c_str()) return false;
    value = v;
    next = first + (stop - copy.c_str());
    return true;
}

}  // namespace

bool ParseNumber(const char* first, const char* last, double& value, const char*& next) {
    const char* p = first;
    // from_chars takes a leading '-' but not a '+'.
    if (p < last && *p == '+') {
        ++p;
        if (p < last && (*p == '+' || *p == '-')) return false;
    }
    double v = 0.0;
    const std::from_chars_result r = std::from_chars(p, last, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) return ParseWithStrtod(first, last, value, next);
    if (r.ec != std::errc()) return false;
    if (r.ptr < last && (*r.ptr == 'x' || *r.ptr == 'X')) return ParseWithStrtod(first, last, value, next);
    value = v;
    next = r.ptr;
    return true;
}

// ---------------------------------------------------------------- scanner

cTextScanner::cTextScanner(FILE* f, size_t bufferBytes) : file(f), buffer(bufferBytes) {}

bool cTextScanner::Refill() {
    if (atEof) return false;
    if (pos > 0) {
        std::memmove(buffer.data(), buffer.data() + pos, end - pos);
        bufferStart += static_cast<int64_t>(pos);
        end -= pos;
        pos = 0;
    }
    if (end == buffer.size()) buffer.resize(buffer.size() * 2);
    const size_t got = std::fread(buffer.data() + end, 1, buffer.size() - end, file);
    end += got;
    if (got == 0) {
        // The end of the file or a read error: either way no more numbers.
        atEof = true;
        return false;
    }
    return true;
}

bool cTextScanner::SkipSpace() {
    for (;;) {
        while (pos < end && IsSpace(buffer[pos])) {
            if (buffer[pos] == '\n') ++line;
            ++pos;
        }
        if (pos < end) return true;
        if (!Refill()) return false;
    }
}

bool cTextScanner::TokenInBuffer(size_t& tokenEnd) {
    size_t scanned = pos;
    for (;;) {
        while (scanned < end && !IsSpace(buffer[scanned])) ++scanned;
        if (scanned < end || atEof) break;
        if (scanned - pos >= kMaxTokenBytes) break;
        const size_t offset = scanned - pos;
        if (!Refill()) {
            scanned = end;
            break;
        }
        scanned = pos + offset;
    }
    tokenEnd = scanned;
    return tokenEnd > pos;
}

bool cTextScanner::SkipWord() {
    if (!SkipSpace()) return false;
    size_t tokenEnd = 0;
    if (!TokenInBuffer(tokenEnd)) return false;
    pos = tokenEnd;
    return true;
}

bool cTextScanner::PeekWord(std::string& word) {
    word.clear();
    if (!SkipSpace()) return false;
    size_t tokenEnd = 0;
    if (!TokenInBuffer(tokenEnd)) return false;
    word.assign(buffer.data() + pos, tokenEnd - pos);
    return true;
}

bool cTextScanner::ReadOneNumber(double& value) {
    if (!SkipSpace()) return false;
    size_t tokenEnd = 0;
    if (!TokenInBuffer(tokenEnd)) return false;
    const char* first = buffer.data() + pos;
    const char* next = nullptr;
    // A token cut off at kMaxTokenBytes is not one number either.
    const bool whole = tokenEnd < end ? IsSpace(buffer[tokenEnd]) : atEof;
    const char* last = buffer.data() + tokenEnd;
    if (!whole || !ParseNumber(first, last, value, next) || next != last) return false;
    pos = tokenEnd;
    return true;
}

bool cTextScanner::ReadNumber(double& value) {
    if (!bulk) return ReadOneNumber(value);
    if (aheadPos == ahead.size() && !aheadFailed) ParseAhead();
    if (aheadPos < ahead.size()) {
        value = ahead[aheadPos++];
        return true;
    }
    return false;
}

bool cTextScanner::AtEnd() {
    if (!bulk) return !SkipSpace();
    if (aheadPos == ahead.size() && !aheadFailed) ParseAhead();
    return aheadPos == ahead.size() && !aheadFailed;
}

namespace {

// Parses the numbers of [p, last) one after another, as ReadNumber would;
// false when a token that is not one whole number stops it.
bool ParseSegment(const char* p, const char* last, std::vector<double>& out) {
    for (;;) {
        while (p < last && IsSpace(*p)) ++p;
        if (p == last) return true;
        double v = 0;
        const char* next = nullptr;
        if (!ParseNumber(p, last, v, next)) return false;
        if (next < last && !IsSpace(*next)) return false;
        out.push_back(v);
        p = next;
    }
}

}  // namespace

void cTextScanner::ParseInBulk() {
    bulk = true;
    if (buffer.size() < kBulkBufferBytes) buffer.resize(kBulkBufferBytes);
}

void cTextScanner::ParseAhead() {
    ahead.clear();
    aheadPos = 0;
    // 1. As much text as the buffer holds.
    if (pos > 0 || end < buffer.size()) {
        if (!atEof) Refill();
    }
    while (!atEof && end < buffer.size() && Refill()) {
    }
    // 2. Only whole tokens: the region ends at the last white space, unless
    //    the file ends in the buffer.
    size_t cut = end;
    if (!atEof) {
        while (cut > pos && !IsSpace(buffer[cut - 1])) --cut;
        if (cut == pos) {
            // One token fills the whole buffer: read it the ordinary way.
            double v = 0;
            if (ReadOneNumber(v)) {
                ahead.push_back(v);
            } else {
                aheadFailed = true;
            }
            return;
        }
    }
    // 3. Segments that begin at white space, one per thread.
    const char* base = buffer.data();
    const size_t length = cut - pos;
    const int threads = length < kParallelParseBytes ? 1 : omp_get_max_threads();
    std::vector<size_t> bounds(static_cast<size_t>(threads) + 1, cut);
    bounds[0] = pos;
    for (int k = 1; k < threads; ++k) {
        size_t b = std::max(bounds[k - 1], pos + length / threads * k);
        while (b < cut && !IsSpace(base[b])) ++b;
        bounds[k] = b;
    }
    // 4. Each segment parsed on its own.
    if (segmentValues.size() < static_cast<size_t>(threads)) segmentValues.resize(static_cast<size_t>(threads));
    std::vector<char> complete(static_cast<size_t>(threads), 1);
    // A segment's values that find no memory must not leave the parallel
    // region: the failure is noted and raised on this thread below.
    bool outOfMemory = false;
#pragma omp parallel for schedule(static, 1) num_threads(threads)
    for (int k = 0; k < threads; ++k) {
        segmentValues[k].clear();
        try {
            complete[k] =
                ParseSegment(base + bounds[k], base + bounds[k + 1], segmentValues[k]) ? 1 : 0;
        } catch (const std::bad_alloc&) {
#pragma omp atomic write
            outOfMemory = true;
        }
    }
    if (outOfMemory) throw std::bad_alloc();
    // 5. In file order, up to the first text that is not a number.
    for (int k = 0; k < threads; ++k) {
        ahead.insert(ahead.end(), segmentValues[k].begin(), segmentValues[k].end());
        if (!complete[k]) {
            aheadFailed = true;
            break;
        }
    }
    pos = cut;
}

// ---------------------------------------------------------------- printer

size_t FormatG(double value, char* out) {
    const std::to_chars_result r =
        std::to_chars(out, out + kMaxNumberText, value, std::chars_format::general, kGPrecision);
    return static_cast<size_t>(r.ptr - out);
}

size_t FormatExact(double value, char* out) {
    // "%g" with as many significant digits as the shortest exact text needs
    // (at least "%g"'s six): 100 stays 100 and 3512345.5 stays plain.
    if (!std::isfinite(value)) return FormatG(value, out);
    char shortest[kMaxNumberText];
    const std::to_chars_result s =
        std::to_chars(shortest, shortest + kMaxNumberText, value, std::chars_format::scientific);
    int digits = 0;
    for (const char* p = shortest; p < s.ptr && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9') ++digits;
    }
    if (digits < kGPrecision) digits = kGPrecision;
    const std::to_chars_result r =
        std::to_chars(out, out + kMaxNumberText, value, std::chars_format::general, digits);
    return static_cast<size_t>(r.ptr - out);
}

cTextPrinter::cTextPrinter(FILE* f, size_t bufferBytes) : file(f), buffer(bufferBytes) {}

void cTextPrinter::MakeRoom(size_t bytes) {
    if (buffer.size() - used >= bytes) return;
    Flush();
    if (buffer.size() < bytes) buffer.resize(bytes);
}

void cTextPrinter::PutText(const char* text) {
    const size_t n = std::strlen(text);
    MakeRoom(n);
    std::memcpy(buffer.data() + used, text, n);
    used += n;
}

void cTextPrinter::PutBytes(const char* bytes, size_t count) {
    if (count >= buffer.size()) {
        // Larger than the buffer: straight to the file.
        Flush();
        if (!writeError && std::fwrite(bytes, 1, count, file) != count) NoteWriteError();
        return;
    }
    MakeRoom(count);
    std::memcpy(buffer.data() + used, bytes, count);
    used += count;
}

void cTextPrinter::PutChar(char c) {
    MakeRoom(1);
    buffer[used++] = c;
}

void cTextPrinter::PutG(double value) {
    MakeRoom(kMaxNumberText);
    used += FormatG(value, buffer.data() + used);
}

void cTextPrinter::PutExact(double value) {
    MakeRoom(kMaxNumberText);
    used += FormatExact(value, buffer.data() + used);
}

void cTextPrinter::PutInt(int64_t value) {
    MakeRoom(kMaxNumberText);
    const std::to_chars_result r = std::to_chars(buffer.data() + used, buffer.data() + used + kMaxNumberText, value);
    used = static_cast<size_t>(r.ptr - buffer.data());
}

void cTextPrinter::NoteWriteError() {
    writeError = true;
    errorNumber = errno != 0 ? errno : EIO;
}

bool cTextPrinter::Flush() {
    if (used > 0 && !writeError) {
        if (std::fwrite(buffer.data(), 1, used, file) != used) NoteWriteError();
    }
    used = 0;
    return !writeError;
}
