// cGifReader: GIF header, LZW decoding, resampling onto the model grid and
// the mapping of palette indices to values.
#include "frame/gifread.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/inputfile.h"

namespace {

constexpr uint8_t kTrailer = 0x3B;          // ';'
constexpr uint8_t kExtensionIntro = 0x21;   // '!'
constexpr uint8_t kImageIntro = 0x2C;       // ','
constexpr uint8_t kPlainTextLabel = 0x01;
constexpr uint8_t kGraphicControlLabel = 0xF9;
constexpr uint8_t kCommentLabel = 0xFE;
constexpr uint8_t kApplicationLabel = 0xFF;
constexpr uint8_t kColourTableFlag = 0x80;  // global or local colour table present
constexpr uint8_t kColourTableSizeBits = 0x07;
constexpr int kSubBlockMax = 255;
// The LZW minimum code size of a GIF image lies in 1..11 (codes are at most
// 12 bits wide and the first code is one bit wider).
constexpr int kMaxMinimumCodeSize = 11;

std::string HexByte(uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(b));
    return text;
}

}  // namespace

cGifReader::cGifReader(const char* p) : codeSizeByte(1, 0), path(p ? p : "") {}

cGifReader::~cGifReader() {
    if (file) std::fclose(file);
}

void cGifReader::Open() {
    if (file) std::fclose(file);
    std::string failure;
    file = OpenInputFile(path.c_str(), "rb", failure);
    if (!file) throw "cannot open " + failure;
}

void cGifReader::ReadBytes(void* out, size_t count, const char* what) {
    if (count == 0) return;
    if (std::fread(out, 1, count, file) != count)
        throw std::string("unexpected end of file while reading ") + what;
}

uint8_t cGifReader::ReadByte(const char* what) {
    uint8_t b = 0;
    ReadBytes(&b, 1, what);
    return b;
}

void cGifReader::ReadHeader(int32_t& w, int32_t& h) {
    Open();
    ReadBytes(signature, sizeof signature, "the header");
    ReadBytes(screenDescriptor, sizeof screenDescriptor, "the screen descriptor");
    std::fclose(file);
    file = nullptr;
    w = width = screenDescriptor[0] | (screenDescriptor[1] << 8);
    h = height = screenDescriptor[2] | (screenDescriptor[3] << 8);
    if (w == 0 || h == 0) throw std::string("image width or height is 0");
}

void cGifReader::Decode(double** t) {
    // 1. Header and screen descriptor again.
    target = t;
    Open();
    ReadBytes(signature, sizeof signature, "the header");
    ReadBytes(screenDescriptor, sizeof screenDescriptor, "the screen descriptor");
    const int32_t w = screenDescriptor[0] | (screenDescriptor[1] << 8);
    const int32_t h = screenDescriptor[2] | (screenDescriptor[3] << 8);
    if (w == 0 || h == 0) throw std::string("image width or height is 0");
    // The target was sized by ReadHeader: a file that changed since then
    // would not fit it.
    if ((width != 0 && w != width) || (height != 0 && h != height))
        throw std::string("image size changed since its header was read");
    width = w;
    height = h;
    screenFlags = screenDescriptor[4];

    // 2. The global colour table (read and not used).
    if (screenFlags & kColourTableFlag) {
        colourCount = 2 << (screenFlags & kColourTableSizeBits);
        colourTable.resize(3 * static_cast<size_t>(colourCount));
        ReadBytes(colourTable.data(), colourTable.size(), "the global colour table");
    }

    // 3. Blocks up to the trailer.
    blockByte = ReadByte("a block");
    while (blockByte != kTrailer) {
        if (blockByte == kExtensionIntro) {
            SkipExtension();
        } else if (blockByte == kImageIntro) {
            DecodeImage();
        } else {
            throw "invalid extension type ID \"0x" + HexByte(blockByte) + "\" found";
        }
        blockByte = ReadByte("a block");
    }
    std::fclose(file);
    file = nullptr;
}

void cGifReader::SkipSubBlocks() {
    uint8_t data[kSubBlockMax];
    for (uint8_t size = ReadByte("a sub-block"); size != 0; size = ReadByte("a sub-block"))
        ReadBytes(data, size, "a sub-block");
}

void cGifReader::SkipExtension() {
    extensionLabel = ReadByte("an extension label");
    uint8_t data[kSubBlockMax];
    switch (extensionLabel) {
    case kPlainTextLabel: {
        const uint8_t size = ReadByte("a plain text extension");
        ReadBytes(data, size, "a plain text extension");
        SkipSubBlocks();
        break;
    }
    case kGraphicControlLabel: {
        const uint8_t size = ReadByte("a graphic control extension");
        ReadBytes(data, size, "a graphic control extension");
        if (ReadByte("a graphic control extension") != 0)
            throw "Graphics COntrol extension found, but block end not found as 0x00 after " +
                std::to_string(size) + " bytes";
        break;
    }
    case kCommentLabel:
    case kApplicationLabel:
        SkipSubBlocks();
        break;
    default:
        throw "invalid extension type ID \"0x" + HexByte(extensionLabel) + "\" found";
    }
}

// ---------------------------------------------------------------- LZW

void cGifReader::ResetTable() {
    codeTable.clear();
    for (uint64_t k = 0; k <= endCode; ++k) codeTable.push_back(CodeEntry{-1, static_cast<uint8_t>(k)});
    codeSize = initialCodeSize;
    codeLimit = (1 << codeSize) - 1;
    codeMask = static_cast<uint64_t>(codeLimit);
}

void cGifReader::AddCode(int32_t prefix, uint8_t suffix) {
    // A full table takes no further entries: with 12-bit codes none of them
    // could ever be addressed.
    if (static_cast<int32_t>(codeTable.size()) >= kMaxCodes) return;
    codeTable.push_back(CodeEntry{prefix, suffix});
    if (static_cast<int32_t>(codeTable.size()) == codeLimit + 1 && codeSize < kMaxCodeBits) {
        ++codeSize;
        codeLimit = 2 * codeLimit + 1;
        codeMask = static_cast<uint64_t>(codeLimit);
    }
}

uint8_t cGifReader::FirstChar(uint64_t code) const {
    int32_t k = static_cast<int32_t>(code);
    while (codeTable[k].prefix >= 0) k = codeTable[k].prefix;
    return codeTable[k].suffix;
}

void cGifReader::OutputCode(uint64_t code) {
    // Walk the prefixes back to the root, then emit the pixels root first.
    stringBuffer.clear();
    for (int32_t k = static_cast<int32_t>(code); k >= 0; k = codeTable[k].prefix)
        stringBuffer.push_back(codeTable[k].suffix);
    for (auto it = stringBuffer.rbegin(); it != stringBuffer.rend(); ++it) PutPixel(*it);
}

void cGifReader::PutPixel(uint8_t pixel) {
    if (row <= height) target[row][column] = pixel == kNoDataPixel ? kNoDataValue : pixel;
    if (++column > width) {
        column = 1;
        ++row;
    }
}

void cGifReader::DecodeImage() {
    // 1. Image descriptor and local colour table.
    row = 1;
    column = 1;
    ReadBytes(imageDescriptor, sizeof imageDescriptor, "the image descriptor");
    const uint8_t flags = imageDescriptor[8];
    if (flags & kColourTableFlag) {
        colourCount = 2 << (flags & kColourTableSizeBits);
        colourTable.resize(3 * static_cast<size_t>(colourCount));
        ReadBytes(colourTable.data(), colourTable.size(), "the local colour table");
    }

    // 2. Code sizes and the initial table.
    codeSizeByte[0] = ReadByte("the LZW code size");
    const int m = codeSizeByte[0];
    if (m < 1 || m > kMaxMinimumCodeSize)
        throw "invalid LZW minimum code size " + std::to_string(m);
    clearCode = uint64_t(1) << m;
    endCode = clearCode + 1;
    initialCodeSize = m + 1;
    ResetTable();
    bitBuffer = 0;
    bitCount = 0;
    currentCode = previousCode = 0;
    bool firstCode = true;

    // 3. Data sub-blocks up to the one of size 0.
    uint8_t data[kSubBlockMax];
    for (uint8_t size = ReadByte("an image sub-block"); size != 0;
         size = ReadByte("an image sub-block")) {
        ReadBytes(data, size, "an image sub-block");
        for (int b = 0; b < size; ++b) {
            bitBuffer |= static_cast<uint64_t>(data[b]) << bitCount;
            bitCount += 8;
            bool endOfData = false;
            while (bitCount >= codeSize) {
                const uint64_t code = bitBuffer & codeMask;
                bitBuffer >>= codeSize;
                bitCount -= codeSize;
                previousCode = currentCode;
                currentCode = code;
                if (code == clearCode) {
                    ResetTable();
                    firstCode = true;
                } else if (firstCode && code < endCode) {
                    OutputCode(code);
                    firstCode = false;
                } else if (code == endCode) {
                    endOfData = true;
                    break;
                } else if (code < codeTable.size()) {
                    OutputCode(code);
                    AddCode(static_cast<int32_t>(previousCode), FirstChar(code));
                } else if (code == codeTable.size() && previousCode < codeTable.size()) {
                    // The code about to be defined: the previous string and its first pixel.
                    AddCode(static_cast<int32_t>(previousCode), FirstChar(previousCode));
                    OutputCode(codeTable.size() - 1);
                } else {
                    throw "invalid LZW code " + std::to_string(code) + " (next free code " +
                        std::to_string(codeTable.size()) + ")";
                }
            }
            if (endOfData) {
                // The rest of this sub-block is dropped.
                bitBuffer = 0;
                bitCount = 0;
                break;
            }
        }
    }
}

// ---------------------------------------------------------------- resampling and mapping

namespace {

// floor(v) as an index, kept within [lo - 1, hi + 1] so that far-away points
// and non-numbers clamp like the edge instead of overflowing.
int32_t ClampedFloor(double v, int32_t lo, int32_t hi) {
    if (std::isnan(v)) return lo - 1;
    const double f = std::floor(v);
    if (f < lo - 1) return lo - 1;
    if (f > hi + 1) return hi + 1;
    return static_cast<int32_t>(f);
}

}  // namespace

void cGifReader::Resample(double** image, int32_t firstImageCol, int32_t W, int32_t firstImageRow,
                          int32_t H, double ix, double iy, double ics, double xll, double yll,
                          double cs, double** T, int32_t firstCol, int32_t ncols, int32_t firstRow,
                          int32_t nrows, double** mask) {
    for (int32_t r = nrows; r >= firstRow; --r) {
        if (!T[r]) continue;
        for (int32_t c = firstCol; c <= ncols; ++c) {
            // 1. Cells outside the mask keep the mask's nodata.
            if (mask && mask[r] && mask[r][c] <= kNoDataValue) {
                T[r][c] = mask[r][c];
                continue;
            }
            // 2. The image cells around the target cell's lower-left corner.
            const double x = xll + (c - 1) * cs;
            const double y = yll + (nrows - r) * cs;
            const int32_t j = 1 + ClampedFloor((x - (ix + ics / 2)) / ics, 0, W);
            const int32_t i = H - ClampedFloor((y - (iy + ics / 2)) / ics, 0, H);
            const int32_t i0 = std::clamp(i, firstImageRow, H);
            const int32_t i1 = std::clamp(i - 1, firstImageRow, H);
            const int32_t j0 = std::clamp(j, firstImageCol, W);
            const int32_t j1 = std::clamp(j + 1, firstImageCol, W);
            // 3. Position of the point between the cell centres.
            const double yc = i <= H ? iy + (H - i0 + 0.5) * ics : iy + ics / 2;
            const double xc = ix + (j0 - 0.5) * ics;
            // Beyond the image edge both corners of a direction are the same
            // cell: its value stands alone, which also keeps far-away points
            // free of overflowing weights.
            const double fx = j0 == j1 ? 0.0 : (x - xc) / ics;
            const double fy = i0 == i1 ? 0.0 : (y - yc) / ics;
            // 4. Bilinear mix; any corner without data makes the cell nodata.
            const double a = image[i0][j0], b = image[i0][j1], d = image[i1][j0], e = image[i1][j1];
            if (a <= kNoDataValue || b <= kNoDataValue || d <= kNoDataValue || e <= kNoDataValue) {
                T[r][c] = kNoDataValue;
            } else {
                T[r][c] = (1 - fx) * (1 - fy) * a + fx * (1 - fy) * b + (1 - fx) * fy * d + fx * fy * e;
            }
        }
    }
}

void cGifReader::ConvertValues(double** T, int32_t firstCol, int32_t lastCol, int32_t firstRow,
                               int32_t lastRow, double f1, double x1, double f2, double x2,
                               int32_t threshold) {
    for (int32_t r = firstRow; r <= lastRow; ++r) {
        if (!T[r]) continue;
        for (int32_t c = firstCol; c <= lastCol; ++c) {
            const double v = T[r][c];
            if (v <= kNoDataValue) continue;
            if (v == 0) {
                T[r][c] = 0;
            } else if (v <= threshold) {
                T[r][c] = f1 * std::exp(x1 * v);
            } else if (v <= kLargestClass) {
                T[r][c] = f2 * std::exp(x2 * v);
            } else {
                T[r][c] = kNoDataValue;
            }
        }
    }
}
