#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <omp.h>

#include "frame/numtext.h"

namespace {

std::vector<double> SampleValues() {
    std::vector<double> v = {0.0, -0.0, 1.0, -9999.0, 0.1, 1e-5, 1e-4, 123456.5, 1234567.0, 999999.5,
                             9.999995, 0.00833333333, 3512345.5, 1e300, -1e-300, 5e-324,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::max(), std::numeric_limits<double>::min()};
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-40, 40);
    for (int k = 0; k < 20000; ++k) v.push_back(mantissa(rng) * std::pow(10.0, exponent(rng)));
    return v;
}

}  // namespace

// The fast formatter writes exactly what printf("%g") writes.
TEST(NumberText, FormatGMatchesPrintf) {
    for (double x : SampleValues()) {
        char expected[64], got[kMaxNumberText + 1];
        std::snprintf(expected, sizeof expected, "%g", x);
        got[FormatG(x, got)] = '\0';
        ASSERT_STREQ(got, expected) << x;
    }
}

// The exact form reads back to the same double, with no more digits than needed.
TEST(NumberText, FormatExactRoundTrips) {
    for (double x : SampleValues()) {
        char text[kMaxNumberText + 1];
        text[FormatExact(x, text)] = '\0';
        ASSERT_EQ(std::strtod(text, nullptr), x) << text;
    }
    char text[kMaxNumberText + 1];
    text[FormatExact(0.00833333333, text)] = '\0';
    EXPECT_STREQ(text, "0.00833333333");
    text[FormatExact(3512345.5, text)] = '\0';
    EXPECT_STREQ(text, "3512345.5");
}

// The parser reads what strtod reads, and stops where it stops.
TEST(NumberText, ParseNumberMatchesStrtod) {
    std::vector<std::string> texts = {"1", "+1", "-1", ".5", "5.", "1e5", "1E-5", "-0", "0x1p4", "0X10",
                                      "inf", "-Infinity", "nan", "1e400", "1e-400", "12abc",
                                      "1.5e", "-9999", "00012", "3512345.5"};
    for (double x : SampleValues()) {
        char t[64];
        std::snprintf(t, sizeof t, "%.17g", x);
        texts.push_back(t);
        std::snprintf(t, sizeof t, "%g", x);
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        char* stop = nullptr;
        const double expected = std::strtod(t.c_str(), &stop);
        double got = 0;
        const char* next = nullptr;
        ASSERT_TRUE(ParseNumber(t.data(), t.data() + t.size(), got, next)) << t;
        EXPECT_EQ(next - t.data(), stop - t.c_str()) << t;
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(got)) << t;
        } else {
            EXPECT_EQ(got, expected) << t;
        }
    }
    for (const char* bad : {"", "abc", "+-1", "-", ".", "e5", "++1"}) {
        double got = 0;
        const char* next = nullptr;
        EXPECT_FALSE(ParseNumber(bad, bad + std::strlen(bad), got, next)) << bad;
    }
}

// Tokens that straddle the scanner's buffer are read whole.
TEST(NumberText, ScannerKeepsTokensWholeAcrossRefills) {
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::string text = "key ";
    std::vector<double> values;
    for (int k = 0; k < 500; ++k) {
        values.push_back(k * 1.25 - 7.0e-3);
        char t[64];
        std::snprintf(t, sizeof t, "%.17g%s", values.back(), k % 7 == 0 ? "\n" : " \t");
        text += t;
    }
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    cTextScanner scanner(f, 16);   // a tiny buffer forces refills inside tokens
    ASSERT_TRUE(scanner.SkipWord());
    for (double expected : values) {
        double v = 0;
        ASSERT_TRUE(scanner.ReadNumber(v));
        EXPECT_EQ(v, expected);
    }
    double v = 0;
    EXPECT_FALSE(scanner.ReadNumber(v));
    std::fclose(f);
}

// Parsing a buffer at a time with several threads hands out the same numbers
// as reading them one by one, and stops at the same faulty text.
TEST(NumberText, BulkParsingMatchesOneByOne) {
    std::string text;
    std::mt19937 rng(3);
    // more than one bulk buffer, so that tokens are cut at a buffer's end
    const int count = static_cast<int>(cTextScanner::kBulkBufferBytes * 3 / 2 / 10);
    for (int k = 0; k < count; ++k) {
        char t[64];
        std::snprintf(t, sizeof t, "%.9g", (static_cast<double>(rng()) - 2e9) / 7.0);
        text += t;
        text += (k % 11 == 0) ? "\n" : (k % 5 == 0 ? "  \t" : " ");
    }
    // Tokens that are not one number as a whole stop the reading where they
    // stand: a word after digits, two numbers run together.
    const std::string half1 = text.substr(0, text.size() / 2), half2 = text.substr(text.size() / 2);
    const std::string faulty = half1 + " 12abc " + half2;
    const std::string runTogether = half1 + " 1-2 " + half2;
    const std::string* const contents[] = {&text, &faulty, &runTogether};
    for (const std::string* variant : contents) {
        const std::string& content = *variant;
        auto readAll = [&](bool bulk, int threads) {
            omp_set_num_threads(threads);
            FILE* f = std::tmpfile();
            std::fwrite(content.data(), 1, content.size(), f);
            std::rewind(f);
            cTextScanner scanner(f);
            if (bulk) scanner.ParseInBulk();
            std::vector<double> out;
            double v = 0;
            while (scanner.ReadNumber(v)) out.push_back(v);
            std::fclose(f);
            return out;
        };
        const std::vector<double> expected = readAll(false, 1);
        for (int threads : {1, 3, 8}) EXPECT_EQ(readAll(true, threads), expected) << threads << " threads";
        if (variant == &text) {
            EXPECT_EQ(expected.size(), static_cast<size_t>(count));
        } else {
            // every token of the first half, and nothing after the fault
            size_t tokens = 0;
            for (size_t k = 0; k < half1.size(); ++k)
                if (!std::isspace(static_cast<unsigned char>(half1[k])) &&
                    (k + 1 == half1.size() || std::isspace(static_cast<unsigned char>(half1[k + 1]))))
                    ++tokens;
            EXPECT_EQ(expected.size(), tokens);
        }
    }
    omp_set_num_threads(omp_get_num_procs());
}
