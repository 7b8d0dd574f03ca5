#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "frame/gifread.h"
#include "frame/gridtestkit.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A plain GIF LZW encoder: the decoder's table grows by one entry per code
// after the first, and the code width follows that table.
Bytes LzwEncode(const std::vector<uint8_t>& pixels, int minCodeSize) {
    const int clear = 1 << minCodeSize, end = clear + 1;
    Bytes out;
    uint64_t bits = 0;
    int bitCount = 0;
    int size = minCodeSize + 1;
    int decoderEntries = end + 1;
    bool first = true;
    auto emit = [&](int code) {
        bits |= static_cast<uint64_t>(code) << bitCount;
        bitCount += size;
        while (bitCount >= 8) {
            out.push_back(static_cast<uint8_t>(bits & 0xFF));
            bits >>= 8;
            bitCount -= 8;
        }
        if (code == clear) {
            size = minCodeSize + 1;
            decoderEntries = end + 1;
            first = true;
            return;
        }
        if (!first && decoderEntries < 4096) {
            ++decoderEntries;
            if (decoderEntries == (1 << size) && size < 12) ++size;
        }
        first = false;
    };
    std::map<std::pair<int, int>, int> dict;
    int next = end + 1;
    emit(clear);
    int w = -1;
    for (uint8_t p : pixels) {
        if (w < 0) {
            w = p;
            continue;
        }
        auto it = dict.find({w, p});
        if (it != dict.end()) {
            w = it->second;
            continue;
        }
        emit(w);
        if (next < 4096) dict[{w, p}] = next++;
        w = p;
    }
    if (w >= 0) emit(w);
    emit(end);
    if (bitCount > 0) out.push_back(static_cast<uint8_t>(bits & 0xFF));
    return out;
}

void Put16(Bytes& b, int v) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void PutSubBlocks(Bytes& b, const Bytes& data) {
    for (size_t k = 0; k < data.size(); k += 255) {
        const size_t n = std::min<size_t>(255, data.size() - k);
        b.push_back(static_cast<uint8_t>(n));
        b.insert(b.end(), data.begin() + k, data.begin() + k + n);
    }
    b.push_back(0);
}

// A GIF file with a global colour table of 2^(bits) colours, optional extra
// blocks before the image, one image and the trailer.
Bytes Gif(int width, int height, const std::vector<uint8_t>& pixels, int minCodeSize, uint8_t flags,
          const Bytes& extra = {}) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(b, width);
    Put16(b, height);
    b.push_back(flags);
    b.push_back(0);
    b.push_back(0);
    if (flags & 0x80) b.resize(b.size() + 3 * (2u << (flags & 7)), 0x11);
    b.insert(b.end(), extra.begin(), extra.end());
    b.push_back(',');
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, width);
    Put16(b, height);
    b.push_back(0);
    b.push_back(static_cast<uint8_t>(minCodeSize));
    PutSubBlocks(b, LzwEncode(pixels, minCodeSize));
    b.push_back(';');
    return b;
}

class GifTest : public GridFileTest {
protected:
    std::string Save(const Bytes& b, const std::string& name = "g.gif") {
        WriteFile(Path(name), std::string(b.begin(), b.end()));
        return Path(name);
    }
    // Decodes a file; returns the thrown text, or "" when it decoded.
    std::string DecodeText(const std::string& path, int w, int h, double*** out = nullptr) {
        double** m = obj->matrix(1, h, 1, w, h);
        std::string text;
        try {
            cGifReader reader(path.c_str());
            int32_t rw = 0, rh = 0;
            reader.ReadHeader(rw, rh);
            EXPECT_EQ(rw, w);
            EXPECT_EQ(rh, h);
            reader.Decode(m);
        } catch (const std::string& t) {
            text = t;
        }
        if (out) {
            *out = m;
            imageRows = h;
            imageCols = w;
        } else {
            obj->free_matrix(m, 1, h, 1, w, h);
        }
        return text;
    }
    void TearDown() override {
        for (double** m : images) obj->free_matrix(m, 1, imageRows, 1, imageCols, imageRows);
        GridFileTest::TearDown();
    }
    std::vector<double**> images;
    int imageRows = 0, imageCols = 0;
};

}  // namespace

TEST_F(GifTest, DecodesPaletteIndicesRowByRow) {
    struct Case {
        const char* label;
        int width, height, minCodeSize;
        uint8_t flags;
        std::vector<uint8_t> pixels;
    };
    std::vector<uint8_t> twelve = {0, 1, 2, 3, 10, 11, 12, 13, 255, 200, 7, 7};
    std::mt19937 rng(7);
    std::vector<uint8_t> noisy(300 * 200), runs(300 * 200), binary(37 * 5);
    for (auto& p : noisy) p = static_cast<uint8_t>(rng() % 256);
    for (size_t k = 0; k < runs.size(); ++k) runs[k] = static_cast<uint8_t>((k / 97) % 5);
    for (auto& p : binary) p = static_cast<uint8_t>(rng() % 2);
    const std::vector<Case> cases = {
        {"4 x 3, 256 colours", 4, 3, 8, 0xF7, twelve},
        {"noise fills the table and keeps 12-bit codes", 300, 200, 8, 0xF7, noisy},
        {"long runs need the code about to be defined", 300, 200, 8, 0xF7, runs},
        {"two colours, minimum code size 2", 37, 5, 2, 0x80, binary},
    };
    for (const Case& c : cases) {
        double** m = nullptr;
        EXPECT_EQ(DecodeText(Save(Gif(c.width, c.height, c.pixels, c.minCodeSize, c.flags)), c.width,
                             c.height, &m),
                  "")
            << c.label;
        images.push_back(m);
        int wrong = 0;
        for (int r = 1; r <= c.height; ++r)
            for (int col = 1; col <= c.width; ++col) {
                const uint8_t p = c.pixels[(r - 1) * c.width + col - 1];
                if (m[r][col] != (p == 255 ? -9999.0 : p)) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << c.label;
        obj->free_matrix(m, 1, c.height, 1, c.width, c.height);
        images.pop_back();
    }
}

TEST_F(GifTest, MalformedFilesAreReportedNeverReadPastTheirTables) {
    const std::vector<uint8_t> px = {1, 2, 3, 4, 5, 6};
    const Bytes good = Gif(3, 2, px, 8, 0xF7);
    struct Case {
        const char* label;
        Bytes file;
        std::string text;   // "" : decodes
    };
    Bytes comment = {0x21, 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0};
    Bytes graphic = {0x21, 0xF9, 4, 0, 0, 0, 0, 0};
    Bytes graphicBad = {0x21, 0xF9, 4, 0, 0, 0, 0, 7};
    Bytes unknown = {0x21, 0x99, 0};
    Bytes truncated(good.begin(), good.end() - 6);
    Bytes zeroWidth = Gif(3, 2, px, 8, 0xF7);
    zeroWidth[6] = zeroWidth[7] = 0;
    // image data: clear (256), then code 300 while the next free entry is 258
    Bytes badCode = {'G', 'I', 'F', '8', '9', 'a', 3, 0, 2, 0, 0, 0, 0, ',', 0, 0, 0, 0, 3, 0, 2, 0, 0, 8};
    {
        const uint64_t bits = 256u | (300u << 9);
        PutSubBlocks(badCode, {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                               static_cast<uint8_t>(bits >> 16)});
        badCode.push_back(';');
    }
    Bytes badBlock = good;
    badBlock[13 + 3 * 256] = 0x42;   // the image introducer replaced
    const std::vector<Case> cases = {
        {"comment with two sub-blocks is skipped", Gif(3, 2, px, 8, 0xF7, comment), ""},
        {"graphic control block", Gif(3, 2, px, 8, 0xF7, graphic), ""},
        {"graphic control without its end", Gif(3, 2, px, 8, 0xF7, graphicBad),
         "Graphics COntrol extension found, but block end not found as 0x00 after 4 bytes"},
        {"unknown extension", Gif(3, 2, px, 8, 0xF7, unknown), "invalid extension type ID \"0x99\" found"},
        {"unknown block", badBlock, "invalid extension type ID \"0x42\" found"},
        {"code above the next free entry", badCode, "invalid LZW code 300 (next free code 258)"},
        {"file ends early", truncated, "unexpected end of file"},
    };
    for (const Case& c : cases) {
        const std::string text = DecodeText(Save(c.file), 3, 2);
        if (c.text.empty()) {
            EXPECT_EQ(text, "") << c.label;
        } else {
            EXPECT_NE(text.find(c.text), std::string::npos) << c.label << ": " << text;
        }
    }
    cGifReader reader(Save(zeroWidth).c_str());
    int32_t w = -1, h = -1;
    EXPECT_THROW(reader.ReadHeader(w, h), std::string);
}

// An image that coincides with the model grid: each target cell mixes the
// image cells around its lower-left corner with weight 1/4 each.
TEST_F(GifTest, ResampleAtLowerLeftCorners) {
    double** image = Grid({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});   // 4 x 3
    double** target = Grid({});
    cGifReader::Resample(image, 1, 4, 1, 3, 1000, 2000, 100, 1000, 2000, 100, target, 1, 4, 1, 3, nullptr);
    // cell (r, c) uses image cells (r, c-1), (r, c), (r+1, c-1), (r+1, c), clamped at the edges
    EXPECT_DOUBLE_EQ(target[1][2], (1 + 2 + 5 + 6) / 4.0);
    EXPECT_DOUBLE_EQ(target[2][4], (7 + 8 + 11 + 12) / 4.0);
    EXPECT_DOUBLE_EQ(target[1][1], (1 + 1 + 5 + 5) / 4.0);
    EXPECT_DOUBLE_EQ(target[3][3], (10 + 11 + 10 + 11) / 4.0);
    // a nodata corner makes the cell nodata; the mask keeps its own nodata
    image[2][2] = -9999;
    double** mask = Grid({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -9999});
    cGifReader::Resample(image, 1, 4, 1, 3, 1000, 2000, 100, 1000, 2000, 100, target, 1, 4, 1, 3, mask);
    EXPECT_EQ(target[1][2], -9999.0);
    EXPECT_EQ(target[1][3], -9999.0);
    EXPECT_EQ(target[2][2], -9999.0);
    EXPECT_EQ(target[2][3], -9999.0);
    EXPECT_DOUBLE_EQ(target[1][4], (3 + 4 + 7 + 8) / 4.0);
    EXPECT_EQ(target[3][4], -9999.0);
    // far outside the image the edge cells repeat
    cGifReader::Resample(image, 1, 4, 1, 3, 1000, 2000, 100, -1e300, 1e300, 100, target, 1, 4, 1, 3, nullptr);
    EXPECT_DOUBLE_EQ(target[3][1], 1.0);
}

TEST_F(GifTest, ConvertValues) {
    double** t = Grid({0, 100, 127, 128, 250, 251, -9999, 1, 2, 3, 4, 5});
    const double f1 = 8.916787e-5, x1 = 0.0767528404, f2 = 2.0, x2 = 0.01;
    cGifReader::ConvertValues(t, 1, 4, 1, 2, f1, x1, f2, x2, 127);
    EXPECT_EQ(t[1][1], 0.0);
    EXPECT_NEAR(t[1][2], 8.916787e-5 * std::exp(7.67528404), 1e-14);
    EXPECT_DOUBLE_EQ(t[1][3], f1 * std::exp(x1 * 127));
    EXPECT_DOUBLE_EQ(t[1][4], 2.0 * std::exp(1.28));
    EXPECT_DOUBLE_EQ(t[2][1], 2.0 * std::exp(2.5));
    EXPECT_EQ(t[2][2], -9999.0);
    EXPECT_EQ(t[2][3], -9999.0);
    EXPECT_EQ(t[3][1], 2.0);   // row 3 lies outside the rows converted
}

// A GIF grid read through ReadGrid: decoded, resampled with the object's
// georeference and mapped with its values.
TEST_F(GifTest, ReadGridDecodesResamplesAndMaps) {
    // model 4 x 3 at (1000, 2000), cell size 100; image 2 x 2 of 200 m cells at the same corner
    const Bytes file = Gif(2, 2, {10, 20, 30, 40}, 8, 0xF7);
    const std::string p = Save(file);
    obj->SetGifGeoreference(nullptr, 1000, 2000, 200);
    obj->gifF1 = 1.0;
    obj->gifX1 = 0.0;   // up to the threshold: f1
    obj->gifF2 = 2.0;
    obj->gifX2 = 0.0;   // above it: f2
    obj->gifThreshold = 20;
    double** g = nullptr;
    obj->ReadGrid(p.c_str(), g, 0, true, false, 0, false);
    Adopt(g);
    // target (3,1): point (1000, 2000): below and left of every image centre: image row 2, column 1 -> 30
    // target (2,2): point (1100, 2100): the image centre (1100, 2100) of row 2, column 1 -> 30 exactly
    // target (1,3): point (1200, 2200): i = 2 - floor((2200-2100)/200) = 2, j = 1 + floor(100/200) = 1,
    //   fx = fy = 0.5: (30 + 40 + 10 + 20) / 4 = 25 -> above the threshold 20
    EXPECT_EQ(g[3][1], 2.0);
    EXPECT_EQ(g[2][2], 2.0);
    EXPECT_EQ(g[1][3], 2.0);
    // with a threshold of 30 the mix of 25 maps through the first curve
    obj->gifThreshold = 30;
    obj->gifF1 = 5.0;
    obj->ReadGrid(p.c_str(), g, 0, false, false, 0, false);
    EXPECT_EQ(g[1][3], 5.0);
    // without mapping values the palette indices are kept
    obj->gifF1 = obj->gifF2 = 0;
    obj->ReadGrid(p.c_str(), g, 0, false, false, 0, false);
    EXPECT_DOUBLE_EQ(g[1][3], 25.0);
    EXPECT_DOUBLE_EQ(g[2][2], 30.0);
    // a broken image ends the run with code 22
    Bytes broken(file.begin(), file.end() - 5);
    const std::string b = Save(broken, "broken.gif");
    EXPECT_EQ(CodeOf([&] { obj->ReadGrid(b.c_str(), g, 0, false, false, 0, false); }), 22);
    EXPECT_NE(console.str().find("error reading GIF " + b + " (unexpected end of file"), std::string::npos)
        << console.str();
}
