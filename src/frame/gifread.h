#pragma once
// cGifReader: turns a GIF image into model values.  The palette index of each
// pixel is the measured class (255 means no data); the colours are never used.
// Decode fills a matrix with the indices, Resample maps that matrix bilinearly
// onto the model grid with the image's georeference, ConvertValues maps the
// indices to values with two exponential curves.
//
// A malformed or truncated image is reported by throwing a std::string that
// describes the fault; the reader never reads or writes outside its tables or
// the target matrix.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class cGifReader {
public:
    explicit cGifReader(const char* path);
    ~cGifReader();
    cGifReader(const cGifReader&) = delete;
    cGifReader& operator=(const cGifReader&) = delete;

    // Opens the file, reads the header and the logical screen descriptor and
    // closes it again.  A file that cannot be read or has a zero width or
    // height throws a text.
    void ReadHeader(int32_t& width, int32_t& height);
    // Decodes every image of the file into target (rows 1..height, columns
    // 1..width of the logical screen).
    void Decode(double** target);

    // Bilinear resampling of image I (rows 1..H, columns 1..W, lower-left
    // corner ix/iy, cell size ics) onto target T at the lower-left corner of
    // each target cell.  Mask cells at or below -9999 are copied unchanged.
    static void Resample(double** image, int32_t firstImageCol, int32_t width,
                         int32_t firstImageRow, int32_t height, double ix, double iy,
                         double ics, double xll, double yll, double cs, double** target,
                         int32_t firstCol, int32_t ncols, int32_t firstRow, int32_t nrows,
                         double** mask);
    // Maps resampled palette indices to values: 0 stays 0, up to threshold
    // f1*exp(x1*v), up to 250 f2*exp(x2*v), above that no data.
    static void ConvertValues(double** target, int32_t firstCol, int32_t lastCol,
                              int32_t firstRow, int32_t lastRow, double f1, double x1,
                              double f2, double x2, int32_t threshold);

    // Pixel index meaning "no data" and the value it becomes.
    static constexpr int kNoDataPixel = 255;
    static constexpr double kNoDataValue = -9999.0;
    // Palette indices above this are no data after mapping.
    static constexpr int kLargestClass = 250;
    // Widest LZW code and size of the code table.
    static constexpr int kMaxCodeBits = 12;
    static constexpr int kMaxCodes = 1 << kMaxCodeBits;

private:
    struct CodeEntry {
        int32_t prefix;   // -1 for a root
        uint8_t suffix;
    };

    void Open();
    void ReadBytes(void* out, size_t count, const char* what);
    uint8_t ReadByte(const char* what);
    void SkipSubBlocks();
    void SkipExtension();
    void DecodeImage();
    void ResetTable();
    void AddCode(int32_t prefix, uint8_t suffix);
    uint8_t FirstChar(uint64_t code) const;
    void OutputCode(uint64_t code);
    void PutPixel(uint8_t pixel);

    std::vector<uint8_t> codeSizeByte;   // LZW minimum code size of the image
    FILE* file = nullptr;
    std::string path;
    std::vector<CodeEntry> codeTable;
    uint8_t signature[6] = {0};
    uint8_t screenDescriptor[7] = {0};
    std::vector<uint8_t> colourTable;
    uint8_t imageDescriptor[9] = {0};
    uint8_t blockByte = 0, extensionLabel = 0;
    int32_t codeLimit = 0;
    int32_t codeSize = 0;
    int32_t initialCodeSize = 0;
    int32_t bitCount = 0;
    uint64_t bitBuffer = 0;
    uint64_t codeMask = 0;
    uint64_t currentCode = 0, previousCode = 0;
    uint64_t clearCode = 0, endCode = 0;
    int32_t width = 0, height = 0;
    uint8_t screenFlags = 0;
    int32_t colourCount = 0;
    double** target = nullptr;
    int32_t row = 1, column = 1;
    std::vector<uint8_t> stringBuffer;   // one code's string while it is output
};
