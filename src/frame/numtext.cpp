// Fast number text for grid and stack files.
#include "frame/numtext.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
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
        end -= pos;
        pos = 0;
    }
    if (end == buffer.size()) buffer.resize(buffer.size() * 2);
    const size_t got = std::fread(buffer.data() + end, 1, buffer.size() - end, file);
    end += got;
    if (got == 0) {
        atEof = true;
        if (std::ferror(file)) streamError = true;
        return false;
    }
    return true;
}

bool cTextScanner::SkipSpace() {
    for (;;) {
        while (pos < end && IsSpace(buffer[pos])) ++pos;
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

bool cTextScanner::ReadNumber(double& value) {
    if (!SkipSpace()) return false;
    size_t tokenEnd = 0;
    if (!TokenInBuffer(tokenEnd)) return false;
    const char* first = buffer.data() + pos;
    const char* next = nullptr;
    if (!ParseNumber(first, buffer.data() + tokenEnd, value, next)) return false;
    pos += static_cast<size_t>(next - first);
    return true;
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
        if (!writeError && std::fwrite(bytes, 1, count, file) != count) writeError = true;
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

bool cTextPrinter::Flush() {
    if (used > 0 && !writeError) {
        if (std::fwrite(buffer.data(), 1, used, file) != used) writeError = true;
    }
    used = 0;
    return !writeError;
}
