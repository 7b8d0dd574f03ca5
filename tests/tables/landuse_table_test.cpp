// Reading of "[landuse_table]": both formats, every method, the defaults and
// the failures.
#include <gtest/gtest.h>

#include <sstream>

#include "frame/writtenforms.h"
#include "tables/landuse.h"
#include "tablefixture.h"

using namespace tabletest;

namespace {
// Word order of a single-line entry: code, name, one albedo, twelve monthly rsc values (50 to
// 105), four fix-point days (80 120 240 300), then groups of four values starting with LAI and
// ending with RootDepth, and last RootDist and HReduDry. Later tests swap pieces such as " 50 55"
// or " 80 120" by their exact text, so a change here has to be carried over to them.
const char* const kSingleLine =
    "1 grass 0.2 50 55 60 65 70 75 80 85 90 95 100 105 80 120 240 300 1 2 3 4 "
    "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.3 0.4 0.5 0.6 0.9 40 # comment\n";

// Leaves out most of the optional keys, so the defaults of a block entry can be checked on it. It
// gives a day for the reset of the balance but none for the write, which lets the header show both
// a day taken from an entry and a default.
const char* const kVariableDayCount =
    "7 meadow method = VariableDayCount; {\n"
    "  RootDist = 1.5; TReduWet = 0.9; HReduDry = 3.45;\n"
    "  useInternalParameters = 01000001;\n"
    "  JDVegetationResetForBalance = 120;\n"
    "  JulDays = 100 200 300;\n"
    "  Albedo = 0.2 0.25 0.3; rsc = 50 60 70; LAI = 1 5 3; Z0 = 0.1 0.2 0.3;\n"
    "  VCF = 0.5 0.9 0.7; RootDepth = 0.2 0.6 0.4; AltDep = 0 0 0;\n"
    "  SR_cultivation = nonconserving;\n"
    "}\n";

// The word between the name and "method" must not hide the block form. The -1 in JulDays is no
// calendar day: it marks the fix point that the phenology sets, here number 2.
const char* const kDynamic1 =
    "3 beech 3 method = DynamicPhenology_1; {\n"
    "  RootDist = 1; TReduWet = 0.9; HReduDry = 3.45; StressFactorDynPhen = 0.5;\n"
    "  F* = 100; DP1_t1_dorm = 60; DP1_T_Bf = 5; JDReset_TStart = 1; maxStartJDforDP1 = 150;\n"
    "  JulDays = 1 -1 30 366;\n"
    "  Albedo = 0.2 0.2 0.2 0.2; rsc = 1 1 1 1; LAI = 0.5 0.5 4 4; Z0 = 1 1 1 1;\n"
    "  VCF = 1 1 1 1; RootDepth = 1 1 1 1; AltDep = 0 0 0 0;\n"
    "  SR_cultivation = conserving;\n"
    "}\n";

// DP2_Offset_1 and DP2_Offset_2 are left out on purpose: the test expects their defaults and an
// INFO line for each.
const char* const kDynamic2 =
    "4 oak method = DynamicPhenology_2; {\n"
    "  RootDist = 1; TReduWet = 0.9; HReduDry = 3.45;\n"
    "  F* = 100; DP1_t1_dorm = 60; DP1_T_Bf = 5; JDReset_TStart = 1; maxStartJDforDP1 = 150;\n"
    "  DP2_t0_dorm = 300; DP2_t1_dorm = 30; DP2_T_Bf = 4; DP2_T_Bc = 3; DP2_Par_a = 200;\n"
    "  DP2_Par_b = -0.01;\n"
    "  JulDays = 1 -1 30 366;\n"
    "  Albedo = 0.2 0.2 0.2 0.2; rsc = 1 1 1 1; LAI = 0.5 0.5 4 4; Z0 = 1 1 1 1;\n"
    "  VCF = 1 1 1 1; RootDepth = 1 1 1 1; AltDep = 0 0 0 0; SR_cultivation = other;\n"
    "}\n";

// This method takes a ForcingThreshold list, one value per fix point, in place of a single F*. No
// day is negative, so the entry has no start fix point.
const char* const kDynamic3 =
    "5 crop method = DynamicPhenology_3; {\n"
    "  RootDist = 1; TReduWet = 0.9; HReduDry = 3.45;\n"
    "  DP1_t1_dorm = 60; DP1_T_Bf = 5; JDReset_TStart = 1; maxStartJDforDP1 = 150;\n"
    "  JulDays = 1 120 240 366; ForcingThreshold = -1 200 400 -1;\n"
    "  Albedo = 0.2 0.2 0.2 0.2; rsc = 1 1 1 1; LAI = 0 2 4 0; Z0 = 1 1 1 1;\n"
    "  VCF = 1 1 1 1; RootDepth = 1 1 1 1; AltDep = 0 0 0 0;\n"
    "}\n";

// Five fix points where the other dynamic entries have four, so the length of the lists has to
// come from JulDays. DP4_SPSLF is itself a fix-point index counted from 1.
const char* const kDynamic4 =
    "6 larch method = DynamicPhenology_4; {\n"
    "  RootDist = 1; TReduWet = 0.9; HReduDry = 3.45;\n"
    "  F* = 100; DP1_t1_dorm = 60; DP1_T_Bf = 5; JDReset_TStart = 1; maxStartJDforDP1 = 150;\n"
    "  DP4_t0_dorm = 300; DP4_t1_dorm = 40; DP4_T0 = 2; DP4_T1 = 4; DP4_Par_a = 50;\n"
    "  DP4_Par_b = 10; DP4_T_xylstop = 8; DP4_t_xs1 = 200; DP4_SPSLF = 3;\n"
    "  JulDays = 1 -1 30 280 366;\n"
    "  Albedo = 0.2 0.2 0.2 0.2 0.2; rsc = 1 1 1 1 1; LAI = 0 0 4 4 0; Z0 = 1 1 1 1 1;\n"
    "  VCF = 1 1 1 1 1; RootDepth = 1 1 1 1 1; AltDep = 0 0 0 0 0;\n"
    "}\n";

// Each test gets a new fixture, and the destructor body frees the table before the members are
// destroyed. Read overwrites the pointer, so a test that reads more than once has to free the
// former table in between.
struct LanduseTableTest : ::testing::Test {
    TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    CapturedDiag diag{dir};
    // Stays null when the reading ends with a failure, because the assignment in Read is then not
    // reached.
    landuse_class* table = nullptr;
    ~LanduseTableTest() override { FreeLanduseTable(table); }
    // Returns 0 for a good reading and the exit code otherwise. The text file object lives only
    // for this call, so the checks run on the table after its file object is gone.
    int Read(const std::string& text) {
        TextFile f(dir, text);
        return CodeOf([&] { table = ReadLanduseTableBody(diag.get(), f.file, 2); });
    }
};
}  // namespace

// One table holds all six methods, so this also shows that entries of both formats can follow one
// another in any order without one reading into the next.
TEST_F(LanduseTableTest, ReadsEveryMethodWithItsValuesAndDefaults) {
    // Entries are stored in file order from index 1, not by code: code 7 lands in table[1], code 1
    // in table[2], and codes 3 to 6 in table[3] to table[6].
    const std::string text = std::string("6\n") + kVariableDayCount + kSingleLine + kDynamic1 +
                             kDynamic2 + kDynamic3 + kDynamic4;
    // An ASSERT, because after a failed reading table is null and the lines below would
    // dereference it.
    ASSERT_EQ(Read(text), 0) << diag.Text();
    // Entry 0 is a header whose code field holds the number of entries. The indexes up to 6 used
    // below rest on this count.
    ASSERT_EQ(table[0].code, 6);
    EXPECT_EQ(table[0].JDVegetationResetForBalance, 120);   // first entry value >= 1 (entry 1)
    EXPECT_EQ(table[0].JDVegetationWriteForBalance, 365);   // no entry value >= 1

    // Single-line entry.
    const landuse_class& g = table[2];
    EXPECT_EQ(g.code, 1);
    EXPECT_STREQ(g.name, "grass");
    EXPECT_EQ(g.method, 1);
    EXPECT_EQ(g.fixpoint_count, 4);
    // The entry line has one albedo only; it is spread over all fix points, index 0 included.
    for (int i = 0; i <= 4; ++i) EXPECT_DOUBLE_EQ(g.Albedo[i], 0.2);
    EXPECT_DOUBLE_EQ(g.rsc[1], 50);
    EXPECT_DOUBLE_EQ(g.rsc[12], 105);
    // Monthly lists have 14 places: 1 to 12 are the months, place 0 repeats December (105) and
    // place 13 repeats January (50), so both ends of the year have a neighbour.
    EXPECT_DOUBLE_EQ(g.rsc[0], 105);
    EXPECT_DOUBLE_EQ(g.rsc[13], 50);
    // A single-line entry has no words for these two resistances: evaporation takes over rsc month
    // by month, and interception is 20 throughout.
    for (int m = 0; m <= 13; ++m) {
        EXPECT_DOUBLE_EQ(g.rs_evaporation[m], g.rsc[m]);
        EXPECT_DOUBLE_EQ(g.rs_interception[m], 20);
    }
    // Place 0 carries the last fix point back by one year of 366 days: 300 - 366 = -66. The value
    // lists follow the same rule, so LAI[0] equals LAI[4], which is 4.
    EXPECT_EQ(g.JulDays[0], 300 - 366);
    EXPECT_EQ(g.JulDays[2], 120);
    EXPECT_DOUBLE_EQ(g.LAI[0], 4);
    EXPECT_DOUBLE_EQ(g.RootDepth[4], 0.6);
    EXPECT_DOUBLE_EQ(g.RootDist, 0.9);
    EXPECT_DOUBLE_EQ(g.HReduDry, 40);
    EXPECT_DOUBLE_EQ(g.TReduWet, 0.95);
    // The altitude shifts of the single-line format are fixed, since the line has no words for
    // them. Place 0 repeats the shift of fix point 4, as for the other lists.
    const double altDep[5] = {-0.025, 0.025, 0.025, -0.025, -0.025};
    for (int i = 0; i <= 4; ++i) EXPECT_DOUBLE_EQ(g.AltDep[i], altDep[i]);
    EXPECT_EQ(g.SR_cultivation, 0);
    EXPECT_DOUBLE_EQ(g.SR_K_ST, 0);
    // The defaults of the two formats differ: here 1000 and a TStart of 0, while the block entry
    // below gets 0 and -1.
    EXPECT_EQ(g.StopVegetationPeriodForBalance, 1000);
    EXPECT_EQ(g.TStart, 0);
    EXPECT_EQ(g.SoilTillage_count, 0);
    // Even with a count of 0 the tillage list can be read at place 0, where it holds the marker
    // -9999.
    EXPECT_EQ(g.SoilTillage[0], -9999);
    EXPECT_DOUBLE_EQ(g.n_factor[3], -1);
    EXPECT_DOUBLE_EQ(g.SR_rough_coeff2[2], 0.712);

    // Block entry without the optional keys.
    const landuse_class& v = table[1];
    EXPECT_EQ(v.code, 7);
    EXPECT_STREQ(v.name, "meadow");
    EXPECT_EQ(v.method, 2);
    EXPECT_EQ(v.fixpoint_count, 3);
    // The same carry-back with three fix points: 300 - 366 = -66, and LAI[0] is LAI[3], which is
    // 3.
    EXPECT_EQ(v.JulDays[0], -66);
    EXPECT_DOUBLE_EQ(v.LAI[0], 3);
    // The first character of "01000001" is the highest bit, so the ones at places 2 and 8 give 64
    // + 1 = 65.
    EXPECT_EQ(v.parameter_mask, 65);
    EXPECT_EQ(v.TStart, -1);
    EXPECT_EQ(v.StartVegetationPeriodForBalance, 0);
    EXPECT_EQ(v.StopVegetationPeriodForBalance, 0);
    // -1 stands for a key that was not written. Such values are passed over when the header day is
    // chosen, which is why table[0] falls back to 365.
    EXPECT_EQ(v.JDVegetationWriteForBalance, -1);
    EXPECT_DOUBLE_EQ(v.IntercepCap, -1);
    // In a block entry these lists have one value per fix point plus place 0, not 14 monthly ones.
    // Evaporation defaults to 200 here rather than to a copy of rsc.
    for (int i = 0; i <= 3; ++i) {
        EXPECT_DOUBLE_EQ(v.rs_interception[i], 20);
        EXPECT_DOUBLE_EQ(v.rs_evaporation[i], 200);
        EXPECT_DOUBLE_EQ(v.SR_StemDiameter[i], 0.01);
        EXPECT_DOUBLE_EQ(v.n_factor[i], -1);
    }
    EXPECT_EQ(v.SoilTillage_count, 0);
    // The words map to numbers: conserving is 1, nonconserving 2 and other 3. The single-line
    // entry, which cannot name one, holds 0.
    EXPECT_EQ(v.SR_cultivation, 2);
    EXPECT_DOUBLE_EQ(v.SR_CropDistX, 0.3);
    EXPECT_DOUBLE_EQ(v.SR_K_ST, 10);
    EXPECT_DOUBLE_EQ(v.SR_C_WR, 1.5);
    EXPECT_DOUBLE_EQ(v.SR_rough_coeff1[1], 0.0198);
    EXPECT_DOUBLE_EQ(v.nf_freezing, -1);
    // The getter answers -1 for an entry written without a ForcingThreshold list, so a caller need
    // not know whether the list is there.
    EXPECT_EQ(v.GetForcingThresholdAt(1), -1);

    // Dynamic phenology entries.
    EXPECT_EQ(table[3].method, 3);
    // The index of the fix point with the negative day: JulDays = 1 -1 30 366 gives 2. It is 0
    // when no day is negative, as in table[5].
    EXPECT_EQ(table[3].TStart_index, 2);
    EXPECT_DOUBLE_EQ(table[3].FStar, 100);
    EXPECT_DOUBLE_EQ(table[3].StressFactorDynPhen, 0.5);
    EXPECT_EQ(table[3].SR_cultivation, 1);
    EXPECT_EQ(table[4].method, 4);
    EXPECT_DOUBLE_EQ(table[4].DP2_Offset_1, -3.4);
    EXPECT_DOUBLE_EQ(table[4].DP2_Offset_2, 12);
    EXPECT_EQ(table[4].SR_cultivation, 3);
    // A default taken for this method's own keys has to be reported, not only applied. The message
    // names the land use by its code 4, which here is also its index.
    EXPECT_TRUE(diag.Contains("INFO: parameter \"DP2_Offset_1\" not found for land use 4; Using default of -3.4"));
    EXPECT_TRUE(diag.Contains("INFO: parameter \"DP2_Offset_2\" not found for land use 4; Using default of 12"));
    EXPECT_EQ(table[5].method, 5);
    EXPECT_EQ(table[5].TStart_index, 0);
    EXPECT_DOUBLE_EQ(table[5].ForcingThreshold[2], 200);
    EXPECT_DOUBLE_EQ(table[5].ForcingThreshold[0], -1);
    EXPECT_DOUBLE_EQ(table[5].GetForcingThresholdAt(3), 400);
    EXPECT_EQ(table[6].method, 6);
    EXPECT_EQ(table[6].DP4_SPSLF, 3);
    EXPECT_EQ(table[6].TStart_index, 2);
    // The getters check their index: place 6 lies beyond the five fix points and gives -1 for a
    // day, and place -1 gives a shift of 0.
    EXPECT_EQ(table[6].GetJulDayAt(6), -1);
    EXPECT_DOUBLE_EQ(table[6].GetAltDepAt(-1), 0);
}

// A count of 0 is a valid table and still yields the header entry. With no entry to supply a day,
// the header holds the defaults 1 and 365.
TEST_F(LanduseTableTest, EmptyTableHoldsOnlyTheHeader) {
    ASSERT_EQ(Read("0\n"), 0);
    EXPECT_EQ(table[0].code, 0);
    EXPECT_EQ(table[0].JDVegetationResetForBalance, 1);
    EXPECT_EQ(table[0].JDVegetationWriteForBalance, 365);
}

TEST_F(LanduseTableTest, KeysMatchOnlyAsWholeKeys) {
    // "rsc_old" and "XLAI" stand before the real keys and must not be taken for them.
    const std::string text =
        "1\n"
        "7 meadow method = VariableDayCount; { rsc_old = 9 9 9; XLAI = 8 8 8;\n"
        "  RootDist = 1; TReduWet = 0.9; HReduDry = 3; JulDays = 100 200 300;\n"
        "  Albedo = 0.2 0.2 0.2; rsc = 50 60 70; LAI = 1 2 3; Z0 = 1 1 1; VCF = 1 1 1;\n"
        "  RootDepth = 1 1 1; AltDep = 0 0 0; }\n";
    ASSERT_EQ(Read(text), 0) << diag.Text();
    // A search for the bare letters would find the decoys first and give 9 for rsc[1] and 8 for
    // LAI[2].
    EXPECT_DOUBLE_EQ(table[1].rsc[1], 50);
    EXPECT_DOUBLE_EQ(table[1].LAI[2], 2);
}

namespace {
// The values of a table as text, every digit kept: two readings give one
// text only when they give the same entries.
std::string TableText(const landuse_class* t) {
    std::ostringstream s;
    // 17 significant digits tell any two different finite doubles apart, so equal text means equal
    // values and not merely values that round alike.
    s.precision(17);
    s << t[0].code << ' ' << t[0].JDVegetationResetForBalance << ' '
      << t[0].JDVegetationWriteForBalance << '\n';
    for (int e = 1; e <= t[0].code; ++e) {
        const landuse_class& u = t[e];
        // Place 0, the carried-back last fix point, is printed too, hence the one more.
        const int n = u.fixpoint_count + 1;
        // The resistances of method 1 have 14 monthly places; in the other methods they have one
        // per fix point like the rest. Using n for method 1 would leave most months uncompared,
        // and 14 for a block entry would run past its lists.
        const int monthly = u.method == 1 ? 14 : n;
        s << u.code << ' ' << u.name << ' ' << u.method << ' ' << u.parameter_mask << " days";
        for (int i = 0; i < n; ++i) s << ' ' << u.JulDays[i];
        // Each list is named in the text, so a difference points to its key. A list newly added to
        // landuse_class has to be added here as well, or the written forms are no longer compared
        // on it.
        const struct {
            const char* key;
            const double* values;
            int count;
        } lists[] = {{"rsc", u.rsc, monthly},
                     {"rs_interception", u.rs_interception, monthly},
                     {"rs_evaporation", u.rs_evaporation, monthly},
                     {"Albedo", u.Albedo, n},
                     {"LAI", u.LAI, n},
                     {"Z0", u.Z0, n},
                     {"VCF", u.VCF, n},
                     {"RootDepth", u.RootDepth, n},
                     {"AltDep", u.AltDep, n},
                     {"ForcingThreshold", u.ForcingThreshold, n},
                     {"SR_StemDiameter", u.SR_StemDiameter, n},
                     {"SR_ResidCovrg", u.SR_ResidCovrg, n},
                     {"n_factor", u.n_factor, n},
                     {"SR_rough_coeff1", u.SR_rough_coeff1, 4},
                     {"SR_rough_coeff2", u.SR_rough_coeff2, 4}};
        for (const auto& list : lists) {
            s << ' ' << list.key;
            // An entry may lack a list, and its pointer is then null. Only the key is printed, so
            // a list that is absent in one reading and present in the other still shows as a
            // difference.
            for (int i = 0; list.values && i < list.count; ++i) s << ' ' << list.values[i];
        }
        for (double v : {u.RootDist, u.HReduDry, u.TReduWet, u.LimitReduWet, u.FStar, u.DP1_T_Bf,
                         u.DP2_T_Bf, u.DP2_T_Bc, u.DP2_Par_a, u.DP2_Par_b, u.DP2_Offset_1,
                         u.DP2_Offset_2, u.DP4_T0, u.DP4_T1, u.DP4_Par_a, u.DP4_Par_b,
                         u.DP4_T_xylstop, u.IntercepCap, u.StressFactorDynPhen, u.SR_CropDistX,
                         u.SR_CropDistY, u.SR_K_ST, u.SR_C_WR, u.nf_freezing, u.nf_thawing})
            s << ' ' << v;
        // Kept apart from the loop above because a braced list needs one element type: these
        // fields are 32-bit integers, the others doubles.
        for (int32_t v : {u.DP1_t1_dorm, u.DP2_t0_dorm, u.DP2_t1_dorm, u.DP4_t0_dorm,
                          u.DP4_t1_dorm, u.DP4_t_xs1, u.DP4_SPSLF, u.JDReset_TStart,
                          u.maxStartJDforDP1, u.TStart, u.TStart_index,
                          u.StartVegetationPeriodForBalance, u.StopVegetationPeriodForBalance,
                          u.JDVegetationResetForBalance, u.JDVegetationWriteForBalance,
                          u.SR_cultivation, u.SoilTillage_count})
            s << ' ' << v;
        s << '\n';
    }
    return s.str();
}
}  // namespace

// A table written as people write it reads as written plain: a comment
// after each line's values, empty lines and lines of blanks before each
// line, tabs, Windows line ends.  A single-line entry's comment may name a
// method and hold braces: only the words of its values can make it a block.
TEST_F(LanduseTableTest, EveryWrittenFormReadsAsThePlainTable) {
    const std::string plain = std::string("6\n") + kVariableDayCount + kSingleLine + kDynamic1 +
                              kDynamic2 + kDynamic3 + kDynamic4;
    ASSERT_EQ(Read(plain), 0) << diag.Text();
    // The plain reading is the reference and is turned into text before its table is freed, as
    // Read reuses the same pointer for each form.
    const std::string expected = TableText(table);
    FreeLanduseTable(table);
    std::vector<frametest::WrittenForm> forms = frametest::WrittenForms(plain);
    // This variant also drops the "#": whatever follows the last value, 40, is ignored even
    // without a comment sign.
    forms.push_back({"a comment naming a method and holding braces",
                     Replaced(plain, "0.9 40 # comment",
                              "0.9 40   method as VariableDayCount {1995}")});
    for (const frametest::WrittenForm& form : forms) {
        // The label and the captured messages go into the output because the loop gives no other
        // hint which form failed.
        ASSERT_EQ(Read(form.text), 0) << form.label << "\n" << diag.Text();
        EXPECT_EQ(TableText(table), expected) << form.label;
        FreeLanduseTable(table);
    }
}

TEST(LanduseMask, CharactersGiveTheBits) {
    // Character i, counted from 0, has the value 128 >> i: places 1 and 7 give 64 + 1.
    EXPECT_EQ(ParameterMaskOf("01000001"), 65);
    EXPECT_EQ(ParameterMaskOf("1"), 128);
    // Places not written count as 0, so "1" and "10" give the same mask.
    EXPECT_EQ(ParameterMaskOf("10"), 128);
    // A blank takes up a place and counts as 0: places 0 and 2 give 128 + 32 = 160.
    EXPECT_EQ(ParameterMaskOf("1 1"), 160);
    EXPECT_EQ(ParameterMaskOf("11111111"), 255);
}

namespace {
// Builds an entry with code 9 that lacks HReduDry, so a case has to pass it in extra unless its
// absence is the point. The lists hold four values: more than the three default days need, which
// is accepted, and one too few for the five days of the "short list" case.
std::string Block(const std::string& method, const std::string& extra,
                  const std::string& days = "100 200 300") {
    return "9 test method = " + method + "; {\n RootDist = 1; TReduWet = 0.9; " + extra +
           "\n JulDays = " + days +
           ";\n Albedo = 1 1 1 1; rsc = 1 1 1 1; LAI = 1 1 1 1; Z0 = 1 1 1 1; VCF = 1 1 1 1;\n"
           " RootDepth = 1 1 1 1; AltDep = 0 0 0 0; ForcingThreshold = -1 1 1 -1;\n}\n";
}
// Leaves out DP4_T0 and DP4_SPSLF: the cases add them, so that one is missing or out of range
// while the rest of the entry is complete.
const char* const kDp4Keys =
    "F* = 1; DP1_t1_dorm = 1; DP1_T_Bf = 1; JDReset_TStart = 1; maxStartJDforDP1 = 1; "
    "DP4_t0_dorm = 1; DP4_t1_dorm = 1; DP4_T1 = 1; DP4_Par_a = 1; DP4_Par_b = 1; "
    "DP4_T_xylstop = 1; DP4_t_xs1 = 1; ";
}  // namespace

TEST_F(LanduseTableTest, FailuresEndWithCode29AndTheirMessages) {
    const char* const kGeneral =
        "FATAL: landuse table code 9: some values could not be read (error in [landuse_table], "
        "land use 9)\n";
    // The rows go from faults within one entry to faults of the whole table: the end of the file,
    // the next section, the count and the line length. Several rows may share one input and check
    // different parts of its output, as the first two do. In the row with the huge count the 7
    // bytes left are "9 test" and its line end.
    struct Case {
        const char* label;
        std::string text;
        const char* message;   // own message before the general one (or the only one)
    } cases[] = {
        {"missing HReduDry", "1\n" + Block("VariableDayCount", ""), kGeneral},
        {"missing HReduDry names it", "1\n" + Block("VariableDayCount", ""),
         "land use 9: the key HReduDry is missing"},
        {"misspelt HReduDry names the key meant", "1\n" + Block("VariableDayCount", "HreduDry = 1;"),
         "land use 9: the key HReduDry is missing; \"HreduDry\" is written: did you mean HReduDry?"},
        {"DynamicPhenology_3 first day", "1\n" + Block("DynamicPhenology_3",
            "HReduDry = 1; DP1_t1_dorm = 1; DP1_T_Bf = 1; JDReset_TStart = 1; maxStartJDforDP1 = 1;",
            "2 120 240 366"),
         "FATAL: Error in Landuse Table (Code: 9): for Method DynamicPhenology_3 the first sample "
         "day (JulDay) must be 1 and not 2"},
        {"missing DP4_T0", "1\n" + Block("DynamicPhenology_4", std::string("HReduDry = 1; ") + kDp4Keys +
                                          "DP4_SPSLF = 2;"),
         "FATAL: parameter \"DP4_T0\" not found for land use 9"},
        {"DP4_SPSLF below 1", "1\n" + Block("DynamicPhenology_4", std::string("HReduDry = 1; ") + kDp4Keys +
                                             "DP4_T0 = 1; DP4_SPSLF = 0;"),
         "\"DP4_SPSLF\" of land use 9 must be a fix-point index of 1 or more"},
        {"HReduDry 150 with stress", "1\n" + Block("DynamicPhenology_1",
            "HReduDry = 150; StressFactorDynPhen = 0.5; F* = 1; DP1_t1_dorm = 1; DP1_T_Bf = 1; "
            "JDReset_TStart = 1; maxStartJDforDP1 = 1;"),
         "must differ from 150 when \"StressFactorDynPhen\" is above 0"},
        {"bad SR_cultivation", "1\n" + Block("VariableDayCount", "HReduDry = 1; SR_cultivation = plough;"),
         "FATAL: no valid value for parameter \"SR_cultivation\" for land use 9"},
        {"short list", "1\n" + Block("VariableDayCount", "HReduDry = 1;", "100 200 300 350 360"),
         "parameter \"Albedo\" holds 4 values, but 5 are needed"},
        {"brace on next line", "1\n9 test method VariableDayCount\n{ RootDist = 1; }\n",
         "FATAL: landuse table code 9: some values could not be read (error in [landuse_table])\n"
         "9 test method VariableDayCount"},
        {"end inside a block", "1\n9 test method = VariableDayCount; { RootDist = 1;\n",
         "the control file ends within entry 1 of 1"},
        {"fewer entries than counted", "2\n" + Block("VariableDayCount", "HReduDry = 1;"),
         "the control file ends within entry 2 of 2"},
        // an entry never reads into the next section: the block used to run
        // on through it to the first "}" of another table
        {"block without its brace before the next section",
         "1\n9 test method = VariableDayCount; { RootDist = 1; TReduWet = 0.9; HReduDry = 1;\n"
         " JulDays = 100 200 300; Albedo = 1 1 1; rsc = 1 1 1; LAI = 1 1 1; Z0 = 1 1 1;\n"
         " VCF = 1 1 1; RootDepth = 1 1 1; AltDep = 0 0 0;\n\n"
         "[soil_table]\n1\n2 podsol method = MultipleHorizons; { layers = 2; }\n",
         "FATAL: landuse table: the section ends within entry 1 of 1 (missing entry or closing "
         "\"}\"): the next line begins [soil_table]"},
        {"fewer entries than counted before the next section",
         "2\n" + Block("VariableDayCount", "HReduDry = 1;") + "\n[soil_table]\n0\n",
         "the section ends within entry 2 of 2"},
        {"negative count", "-1\n", "the number of land uses could not be read"},
        // a count no file can hold is not allocated for
        {"count beyond the file", "2147483647\n9 test\n",
         "the number of land uses (2147483647) after \"[landuse_table]\" is larger than the rest "
         "of the control file can hold (7 bytes)"},
        {"over-long line", "1\n9 test " + std::string(1300, 'x') + "\n", "longer than 1199 characters"},
    };
    // Each row gets its own directory and capture, so a message of an earlier row cannot satisfy
    // the check of a later one. EXPECT is used throughout so that one failing row does not hide
    // the others.
    for (const Case& c : cases) {
        TempDir d;
        CapturedDiag cd(d);
        TextFile f(d, c.text);
        landuse_class* t = nullptr;
        EXPECT_EQ(CodeOf([&] { t = ReadLanduseTableBody(cd.get(), f.file, 2); }), 29) << c.label;
        EXPECT_TRUE(cd.Contains(c.message)) << c.label << "\n" << cd.Text();
        FreeLanduseTable(t);
    }
}

namespace {

// Reads the table text (control file "lu.ctl"); expects code 29 and the message.
void ExpectRefused(const std::string& text, const std::string& message) {
    TempDir d;
    CapturedDiag cd(d);
    TextFile f(d, text);
    landuse_class* t = nullptr;
    // The file name is passed here, unlike in the fixture, so that messages can be checked for
    // naming the control file.
    EXPECT_EQ(CodeOf([&] { t = ReadLanduseTableBody(cd.get(), f.file, 2, "lu.ctl"); }), 29)
        << text;
    EXPECT_TRUE(cd.Contains(message)) << text << "\n" << cd.Text();
    FreeLanduseTable(t);
}

}  // namespace

// Values no land use can have end the reading with code 29, naming the file,
// the entry, the key, its fix point and the value: the albedo of 1e308 left
// NaN in the dated albedo grids.
TEST(LanduseValues, ImpossibleValuesAreRefusedWhereTheyStand) {
    // Two different checks are exercised: 1e308 is a finite number and fails only on the range of
    // the albedo, while nan and inf fail as not finite. The one albedo of a single-line entry is
    // reported at fix point 1.
    const struct {
        std::string text;
        const char* message;   // after "FATAL: error in control file lu.ctl, [landuse_table]: "
    } cases[] = {
        {OneEntryWith(kVariableDayCount, "Albedo = 0.2 0.25 0.3", "Albedo = 0.2 1e308 0.3"),
         "land use 7: Albedo at fix point 2 is 1e+308, but it must be between 0 and 1"},
        {OneEntryWith(kVariableDayCount, "Albedo = 0.2 0.25 0.3", "Albedo = -0.1 0.25 0.3"),
         "land use 7: Albedo at fix point 1 is -0.1, but it must be between 0 and 1"},
        {OneEntryWith(kSingleLine, "grass 0.2", "grass 1e308"),
         "land use 1: Albedo at fix point 1 is 1e+308, but it must be between 0 and 1"},
        {OneEntryWith(kVariableDayCount, "LAI = 1 5 3", "LAI = 1 nan 3"),
         "land use 7: LAI at fix point 2 is nan, but it must be a finite number"},
        {OneEntryWith(kSingleLine, " 50 55", " inf 55"),
         "land use 1: rsc at fix point 1 is inf, but it must be a finite number"},
        {OneEntryWith(kVariableDayCount, "RootDist = 1.5", "RootDist = -inf"),
         "land use 7: RootDist is -inf, but it must be a finite number"},
        {OneEntryWith(kDynamic2, "DP2_Par_b = -0.01", "DP2_Par_b = nan"),
         "land use 4: DP2_Par_b is nan, but it must be a finite number"},
    };
    // The shared beginning is joined on here, so each row is tested for the file and section as
    // well as for its own words.
    for (const auto& c : cases)
        ExpectRefused(c.text,
                      std::string("FATAL: error in control file lu.ctl, [landuse_table]: ") +
                          c.message);
}

// Integers of an entry and the entry count are read as 64 bits: 2^32 + 120
// used to read as 120, a count of 2^32 + 1 as 1.
TEST(LanduseValues, IntegersBeyond32BitsAreRefused) {
    // Each number wraps to a harmless one in 32 bits: 4294967416 to 120, -4294967236 to 60 and
    // 4294967297 to 1. A check made after narrowing would therefore see nothing wrong. "1e300" is
    // refused earlier, as a word that is not an integer.
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {OneEntryWith(kVariableDayCount, "JDVegetationResetForBalance = 120",
                      "JDVegetationResetForBalance = 4294967416"),
         "FATAL: error in control file lu.ctl, [landuse_table], land use 7: "
         "JDVegetationResetForBalance is 4294967416, which is above 2147483647"},
        {OneEntryWith(kDynamic1, "DP1_t1_dorm = 60", "DP1_t1_dorm = -4294967236"),
         "land use 3: DP1_t1_dorm is -4294967236, which is below 1"},
        {OneEntryWith(kVariableDayCount, "JulDays = 100 200 300", "JulDays = 100 1e300 300"),
         "land use 7: JulDays item 2 is \"1e300\", which is not an integer"},
        {"4294967297\n" + std::string(kVariableDayCount),
         "landuse table: the number of land uses (4294967297) after \"[landuse_table]\" is larger "
         "than the rest of the control file can hold"},
    };
    for (const auto& c : cases) ExpectRefused(c.text, c.message);
}

// A value is one word that must be a number to its end.  Read by its first
// characters, "1,5" was 1, "2O12" 2, "3abc" 3, "0x10" 0 and "0.5" 0 where a
// day is asked, each without a word.
TEST(LanduseValues, WordsThatAreNotWhollyNumbersAreRefused) {
    // The place named depends on what is known so far: with the code "7x" unreadable, the message
    // can give only "entry 1" and no land use. Lists of a block are named by item, those of a
    // single line by month or fix point. An empty value is refused like any other word that is not
    // a number.
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {OneEntryWith(kVariableDayCount, "RootDist = 1.5", "RootDist = 1,5"),
         "FATAL: error in control file lu.ctl, [landuse_table], land use 7: RootDist is \"1,5\", "
         "which is not a number"},
        {OneEntryWith(kVariableDayCount, "HReduDry = 3.45", "HReduDry = 2O12"),
         "land use 7: HReduDry is \"2O12\", which is not a number"},
        {OneEntryWith(kVariableDayCount, "LAI = 1 5 3", "LAI = 1 5 3abc"),
         "land use 7: LAI item 3 is \"3abc\", which is not a number"},
        {OneEntryWith(kVariableDayCount, "Z0 = 0.1", "Z0 = 0x10"),
         "land use 7: Z0 item 1 is \"0x10\", which is not a number"},
        {OneEntryWith(kDynamic1, "F* = 100", "F* = 1e"),
         "land use 3: F* is \"1e\", which is not a number"},
        {OneEntryWith(kVariableDayCount, "TReduWet = 0.9", "TReduWet = ."),
         "land use 7: TReduWet is \".\", which is not a number"},
        {OneEntryWith(kVariableDayCount, "TReduWet = 0.9", "TReduWet = "),
         "land use 7: TReduWet is \"\", which is not a number"},
        {OneEntryWith(kVariableDayCount, "JDVegetationResetForBalance = 120",
                  "JDVegetationResetForBalance = 0.5"),
         "land use 7: JDVegetationResetForBalance is \"0.5\", which is not an integer"},
        {OneEntryWith(kVariableDayCount, "7 meadow", "7x meadow"),
         "[landuse_table], entry 1: code is \"7x\", which is not an integer"},
        {OneEntryWith(kSingleLine, " 50 55", " 5O 55"),
         "land use 1: rsc of month 1 is \"5O\", which is not a number"},
        {OneEntryWith(kSingleLine, " 80 120", " 80 0.5"),
         "land use 1: day of fix point 2 is \"0.5\", which is not an integer"},
        {"3x\n" + std::string(kVariableDayCount),
         "landuse table: the number of land uses is \"3x\", which is not an integer"},
    };
    for (const auto& c : cases) ExpectRefused(c.text, c.message);
}

// Ranges by physics: resistances, leaf area, roughness and root depth are
// amounts, the covered fraction is a share, and a fix-point day is a day of
// the year (a January canopy resistance of -1e308 gave NaN in the soil
// outputs; a day of -2147483648 overflowed the day arithmetic).
TEST(LanduseValues, ValuesOutsideTheirPhysicalRangeAreRefused) {
    // The limits themselves are allowed, so 0 passes where a row says "at least 0". Days depend on
    // the method: VariableDayCount takes 1 to 366, while a dynamic entry may also hold negative
    // days down to -366. Since 0 lies between its two valid ranges, it has a message of its own. A
    // January rsc is reported at fix point 1 here, although an unreadable one is reported by
    // month.
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {OneEntryWith(kSingleLine, " 50 55", " -1e308 55"),
         "land use 1: rsc at fix point 1 is -1e+308, but it must be at least 0"},
        {OneEntryWith(kVariableDayCount, "rsc = 50 60 70", "rsc = 50 -1 70"),
         "land use 7: rsc at fix point 2 is -1, but it must be at least 0"},
        {OneEntryWith(kVariableDayCount, "LAI = 1 5 3", "LAI = 1 -5 3"),
         "land use 7: LAI at fix point 2 is -5, but it must be at least 0"},
        {OneEntryWith(kVariableDayCount, "Z0 = 0.1", "Z0 = -0.1"),
         "land use 7: Z0 at fix point 1 is -0.1, but it must be at least 0"},
        {OneEntryWith(kVariableDayCount, "RootDepth = 0.2 0.6 0.4", "RootDepth = 0.2 0.6 -0.4"),
         "land use 7: RootDepth at fix point 3 is -0.4, but it must be at least 0"},
        {OneEntryWith(kVariableDayCount, "VCF = 0.5 0.9", "VCF = 0.5 1.2"),
         "land use 7: VCF at fix point 2 is 1.2, but it must be between 0 and 1"},
        {OneEntryWith(kVariableDayCount, "JulDays = 100 200 300", "JulDays = 0 200 300"),
         "land use 7: JulDays item 1 is 0, which is below 1"},
        {OneEntryWith(kVariableDayCount, "JulDays = 100 200 300", "JulDays = 100 -5 300"),
         "land use 7: JulDays item 2 is -5, which is below 1"},
        {OneEntryWith(kVariableDayCount, "JulDays = 100 200 300", "JulDays = 100 200 367"),
         "land use 7: JulDays item 3 is 367, which is above 366"},
        {OneEntryWith(kDynamic1, "JulDays = 1 -1 30 366", "JulDays = 1 -2147483648 30 366"),
         "land use 3: JulDays item 2 is -2147483648, which is below -366"},
        {OneEntryWith(kDynamic1, "JulDays = 1 -1 30 366", "JulDays = 1 0 30 366"),
         "land use 3: JulDays item 2 is 0, which is no day of the year"},
        {OneEntryWith(kDynamic1, "DP1_t1_dorm = 60", "DP1_t1_dorm = 0"),
         "land use 3: DP1_t1_dorm is 0, which is below 1"},
        {OneEntryWith(kSingleLine, " 80 120", " 80 -5"),
         "land use 1: day of fix point 2 is -5, which is below 1"},
    };
    for (const auto& c : cases) ExpectRefused(c.text, c.message);
}
