/*
 * Writes three-dimensional stacks through obj, reads them back and compares the values exactly,
 * then feeds ReadStack damaged files and checks how the run ends. Expected endings go through
 * CodeOf, which gives -1 when the call ran through and otherwise the code the run ended with,
 * while the text printed on the way is looked up in console. SetGeometry has to come first in a
 * test, because the helpers size their stacks from obj's rows and columns and ReadStack compares a
 * file's header with them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "frame/gridtestkit.h"

namespace {

// Owns the stacks of a test, both those built by Stack and those allocated by ReadStack and passed
// to Keep. They are freed with the row count obj has at teardown, so a test must not change the
// number of rows once a stack exists.
class StackFileTest : public GridFileTest {
protected:
    // A stack of the model's size, levels 0..n, cell value 100*r + 10*c + level.
    double*** Stack(int64_t n) {
        // n is the highest level, not the number of levels: n = 0 still gives one value per cell,
        // and n = 3 gives four.
        double*** s = obj->matrix_3d(1, obj->nrows, 1, obj->ncols, n, obj->nrows);
        stacks.push_back(s);
        // The added 0.25 is exact in a float, and the values stay short enough for six significant
        // digits: row 2, column 3, level 3 gives 233.25. That is why the ascii and float kinds can
        // be compared for equality too.
        for (int32_t r = 1; r <= obj->nrows; ++r)
            for (int32_t c = 1; c <= obj->ncols; ++c)
                for (int64_t k = 0; k <= n; ++k) s[r][c][k] = 100.0 * r + 10.0 * c + k + 0.25;
        return s;
    }
    // Takes over a stack that ReadStack allocated. Call it only after a successful read, since a
    // null pointer would be stored and passed to free_matrix_3d as well.
    double*** Keep(double*** s) {
        stacks.push_back(s);
        return s;
    }
    void TearDown() override {
        // Freeing goes through obj, so it comes before the base class's teardown.
        for (double*** s : stacks) obj->free_matrix_3d(s, 1, obj->nrows);
        GridFileTest::TearDown();
    }
    std::vector<double***> stacks;
};

}  // namespace

TEST_F(StackFileTest, WrittenStacksReadBackInEveryKind) {
    SetGeometry(3, 2, 3512345.5, 5612345.25, 0.00833333333);
    struct Kind {
        const char* label;
        bool ascii, dbl;
    };
    for (const Kind& k : std::vector<Kind>{{"ascii", true, false}, {"float", false, false}, {"double", false, true}}) {
        for (int64_t n : {0, 3}) {
            double*** s = Stack(n);
            const std::string p = Path(std::string("st_") + k.label);
            obj->WriteStack(p.c_str(), s, n, k.ascii, k.dbl);
            double*** back = nullptr;
            console.str("");
            int64_t got = -1;
            // An ASSERT, because the lines below dereference back, which is still null if the read
            // failed.
            ASSERT_EQ(CodeOf([&] { got = obj->ReadStack(p.c_str(), back, true); }), -1)
                << k.label << " n " << n << ": " << console.str();
            Keep(back);
            EXPECT_EQ(got, n) << k.label;
            EXPECT_EQ(obj->lastHeader[11], double(n));
            // Entries 6 to 10 are cnt, min, max, sum and average, which a stack's header carries
            // as zeros; entry 11 is the highest level.
            for (int c = 6; c <= 10; ++c) EXPECT_EQ(obj->lastHeader[c], 0.0) << k.label;
            for (int32_t r = 1; r <= 2; ++r)
                for (int32_t c = 1; c <= 3; ++c)
                    for (int64_t l = 0; l <= n; ++l) EXPECT_EQ(back[r][c][l], s[r][c][l]) << k.label;
        }
    }
}

TEST_F(StackFileTest, AsciiFormat) {
    SetGeometry(2, 1, 10, 20, 5);
    double*** s = Stack(1);
    // Replaces 121.25, the last value written, with one that has no finite decimal form, so the
    // digits kept by each writer show.
    s[1][2][1] = 1.0 / 3.0;
    obj->WriteStack(Path("a.stk").c_str(), s, 1, true, false);
    EXPECT_EQ(ReadFile(Path("a.stk")),
              "stack_ncols\t2\nnrows\t1\nxll\t10\nyll\t20\ncs\t5\nnodata\t-9999\ncnt\t0\nmin\t0\nmax\t0\n"
              "sum\t0\naverage\t0\nnumlevels\t1\n110.25\n111.25\n120.25\n0.333333\n");
    // a state stack keeps every digit
    obj->WriteStateStack(Path("s.stk").c_str(), s, 1, true);
    // The newlines on both sides pin the whole number: 16 digits, where WriteStack gives 0.333333.
    EXPECT_NE(ReadFile(Path("s.stk")).find("\n0.3333333333333333\n"), std::string::npos)
        << ReadFile(Path("s.stk"));
    // binary: a state stack is doubles whatever the flags (12 header values,
    // 2 cells of 2 levels), and reads back exactly
    obj->WriteStateStack(Path("s.bin").c_str(), s, 1, false);
    EXPECT_EQ(ReadFile(Path("s.bin")).size(), (12u + 4u) * sizeof(double));
    double*** back = nullptr;
    EXPECT_EQ(obj->ReadStack(Path("s.bin").c_str(), back, true), 1);
    Keep(back);
    // Exact equality holds only if the value was never narrowed to a float, although nothing asked
    // for doubles.
    EXPECT_EQ(back[1][2][1], 1.0 / 3.0);
}

// A binary float stack of one cell and one level is only 52 bytes long.
TEST_F(StackFileTest, SmallFloatStackIsRead) {
    SetGeometry(1, 1, 10, 20, 5);
    // Twelve header floats and one cell make 13 x 4 = 52 bytes, less than the 96 bytes that a
    // header of doubles alone would take.
    WriteBinary<float>(Path("small.stk"), {1, 1, 10, 20, 5, -9999, 0, 0, 0, 0, 0, 0, 7.5f});
    double*** s = nullptr;
    EXPECT_EQ(obj->ReadStack(Path("small.stk").c_str(), s, true), 0);
    Keep(s);
    EXPECT_EQ(s[1][1][0], 7.5);
}

TEST_F(StackFileTest, BadStacksEndTheRun) {
    SetGeometry(2, 1, 10, 20, 5);
    // code is what CodeOf must return, and message is a part of the console text, not the whole of
    // it.
    struct Case {
        const char* label;
        std::string content;
        int code;
        std::string message;
    };
    auto floats = [](std::vector<float> v) {
        return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
    };
    auto doubles = [](std::vector<double> v) {
        return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(double));
    };
    // All cases share one path because the expected messages are built from it.
    const std::string p = Path("bad.stk");
    // Cells follow the twelve header values row by row, with the levels of a cell side by side. In
    // "short float cells" the highest level 1 calls for 2 cells x 2 levels = 4 values; the three
    // present fill column 1 and half of column 2, so column 2 is named.
    const std::vector<Case> cases = {
        {"negative level count", floats({2, 1, 10, 20, 5, -9999, 0, 0, 0, 0, 0, -1, 1, 2}), 22,
         "error reading from " + p},
        {"level count not a number", floats({2, 1, 10, 20, 5, -9999, 0, 0, 0, 0, 0, std::nanf(""), 1, 2}), 22,
         "error reading from " + p},
        {"corner off by 0.5", doubles({2, 1, 10.5, 20, 5, -9999, 0, 0, 0, 0, 0, 0, 1, 2}), 24,
         p + " has not the specified grid measures (in gridtest)\n"},
        {"short float cells", floats({2, 1, 10, 20, 5, -9999, 0, 0, 0, 0, 0, 1, 1, 2, 3}), 22,
         "error reading float stack " + p + "at row 1, column 2"},
        {"short double cells", doubles({2, 1, 10, 20, 5, -9999, 0, 0, 0, 0, 0, 0, 1}), 22,
         "error reading double stack " + p + "at row 1, column 2"},
        {"nan in double cells", doubles({2, 1, 10, 20, 5, -9999, 0, 0, 0, 0, 0, 1, 1, 2, 3, std::nan("")}), 22,
         "error reading double stack " + p + "at row 1, column 2, level 1: nan is not a finite number"},
        {"infinity in float cells", floats({2, 1, 10, 20, 5, -9999, 0, 0, 0, 0, 0, 1, HUGE_VALF, 2, 3, 4}), 22,
         "error reading float stack " + p + "at row 1, column 1, level 0: inf is not a finite number"},
        {"ascii word in the cells",
         "stack_ncols 2 rows 1 a 10 b 20 c 5 d -9999 e 0 f 0 g 0 h 0 i 0 numlevels 1\n1 2 3 x\n", 22,
         "error reading ascii stack " + p + "at row 1, column 2, level 1"},
        {"ascii nan in the cells",
         "stack_ncols 2 rows 1 a 10 b 20 c 5 d -9999 e 0 f 0 g 0 h 0 i 0 numlevels 1\n1 2 nan 4\n", 22,
         "error reading ascii stack " + p + "at row 1, column 2, level 0"},
        // a level count one too small leaves values over instead of shifting them
        {"ascii values left over",
         "stack_ncols 2 rows 1 a 10 b 20 c 5 d -9999 e 0 f 0 g 0 h 0 i 0 numlevels 0\n1 2 3 4\n", 22,
         "error reading ascii stack " + p + ": more values than 2 columns x 1 rows x 1 levels"},
        {"unknown kind", "hello world, this is not a stack file at all; nothing here........", 22,
         "could not recognise"},
    };
    for (const Case& c : cases) {
        WriteFile(p, c.content);
        console.str("");
        double*** s = nullptr;
        const int code = CodeOf([&] { obj->ReadStack(p.c_str(), s, true); });
        EXPECT_EQ(code, c.code) << c.label;
        EXPECT_NE(console.str().find(c.message), std::string::npos) << c.label << ": " << console.str();
        // A refused file must leave the caller's pointer null, so there is nothing here to hand to
        // Keep.
        EXPECT_EQ(s, nullptr);
    }
    // a missing stack fails at once: no retries
    console.str("");
    double*** s = nullptr;
    EXPECT_EQ(CodeOf([&] { obj->ReadStack(Path("missing.stk").c_str(), s, true); }), 21);
    EXPECT_NE(console.str().find("error opening " + Path("missing.stk")), std::string::npos);
    EXPECT_EQ(console.str().find("retriesleft"), std::string::npos);
}

// Stacks fit only with the model's exact corners, unlike grids.
// Stacks and grids fit the model by the same rule: a corner 0.2 m off a
// model of 5 m cells fits neither, one 1e-12 m off fits both.
TEST_F(StackFileTest, StacksAndGridsFitByTheSameRule) {
    SetGeometry(2, 1, 10.2, 20, 5);
    // Doubles near 10.2 lie about 2e-15 apart, so the 1e-12 survives the addition and the second
    // corner really differs from the model's. A float file would round it away, hence
    // WriteBinary<double>.
    for (const double xll : {10.0, 10.2 + 1e-12}) {
        const int code = xll == 10.0 ? 24 : -1;
        WriteBinary<double>(Path("g.stk"), {2, 1, xll, 20, 5, -9999, 0, 0, 0, 0, 0, 0, 1, 2});
        double*** s = nullptr;
        EXPECT_EQ(CodeOf([&] { obj->ReadStack(Path("g.stk").c_str(), s, true); }), code) << xll;
        // In the refused round the pointer stays null and must not be stored for freeing.
        if (s) Keep(s);
        WriteBinary<double>(Path("g.grd"), {2, 1, xll, 20, 5, -9999, 0, 0, 0, 0, 0, 0, 1, 2});
        double** g = nullptr;
        EXPECT_EQ(CodeOf([&] { obj->ReadGrid(Path("g.grd").c_str(), g, 0, true, false, 0, false); }), code)
            << xll;
        if (g) Adopt(g);
    }
}

TEST_F(StackFileTest, WriteFailuresEndTheRun) {
    // /dev/full can be opened, but writes to it fail for lack of space, which exercises errors
    // after a successful open. Systems without the device skip the whole test, including the open
    // failure at its end.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    SetGeometry(2, 2, 10, 20, 5);
    double*** s = Stack(2);
    for (bool ascii : {true, false}) {
        console.str("");
        const int code = CodeOf([&] { obj->WriteStack("/dev/full", s, 2, ascii, false); });
        // Buffered output may meet the full device at a write or only when it is flushed, so
        // either of two codes is accepted.
        EXPECT_TRUE(code == 18 || code == 27) << "ascii " << ascii << ": " << code;
        EXPECT_NE(console.str().find("/dev/full"), std::string::npos);
    }
    // The directory does not exist, so this fails at opening and has its own code.
    EXPECT_EQ(CodeOf([&] { obj->WriteStack(Path("no/dir/x.stk").c_str(), s, 2, true, false); }), 26);
    EXPECT_NE(console.str().find("error opening " + Path("no/dir/x.stk")), std::string::npos);
}
