// Soil table formats, their failures, and the hydraulic and freezing
// functions against the van Genuchten/Mualem formulas computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "frame/writtenforms.h"
#include "tables/soiltab.h"
#include "tablefixture.h"

using namespace tabletest;

namespace {
struct SoilTest : ::testing::Test {
    TempDir dir;
    CapturedDiag diag{dir};
    soil_class* table = nullptr;
    ~SoilTest() override { FreeSoilTable(table); }
    int Read(const std::string& text) {
        TextFile f(dir, text);
        return CodeOf([&] { table = ReadSoilTableBody(diag.get(), f.file, 2); });
    }
};

// code name FCap mSB K suction method theta_s theta_r alpha n layers v maxratio r
const char* const kLine4 = "1 loam 25 35 0.0001 300 1 0.45 0.05 2.0 1.5 4 0.3 1000 0.5\n";

std::string Horizons(const std::string& extra) {
    return "2 podsol method = MultipleHorizons; {\n"
           "  layers = 2 3; thickness = 0.1 0.2; ksat_topmodel = 0.5; ksat = 0.001 0.002;\n"
           "  theta_sat = 0.45; theta_res = 0.05 0.04; alpha = 2 3; Par_n = 1.5 1.4;\n" +
           extra + "\n}\n";
}

// Van Genuchten/Mualem curves.
double Se(double alpha, double n, double psi) {
    return std::pow(1.0 / (1.0 + std::pow(alpha * psi, n)), 1.0 - 1.0 / n);
}
double Theta(double ts, double tr, double alpha, double n, double psi) {
    return tr + (ts - tr) * Se(alpha, n, psi);
}
double Kr(double n, double se) {
    const double m = 1.0 - 1.0 / n;
    const double inner = 1.0 - std::pow(1.0 - std::pow(se, 1.0 / m), m);
    return std::sqrt(se) * inner * inner;
}

// Reads the table text, which must end the reading with code and show every
// one of the messages.
void ExpectRefused(const std::string& text, int code, std::initializer_list<std::string> messages) {
    TempDir d;
    CapturedDiag cd(d);
    TextFile f(d, text);
    soil_class* t = nullptr;
    EXPECT_EQ(CodeOf([&] { t = ReadSoilTableBody(cd.get(), f.file, 2, "soil.ctl"); }), code)
        << text;
    for (const std::string& message : messages)
        EXPECT_TRUE(cd.Contains(message)) << text << "\n" << cd.Text();
    FreeSoilTable(t);
}

}  // namespace

TEST_F(SoilTest, SingleLineLayersAndConductivities) {
    ASSERT_EQ(Read(std::string("2\n") + kLine4 +
                   "2 sand 20 30 0.0002 200 1 0.4 0.03 3.0 2.0 4 1.0 500 0.7\n"),
              0)
        << diag.Text();
    const soil_class& s = table[1];
    EXPECT_EQ(s.method, 1);
    EXPECT_EQ(s.layer_count, 4);
    EXPECT_DOUBLE_EQ(s.fillable_porosity, 0.1);
    const double thickness[5] = {0.3, 0.05, 0.25, 0.3, 0.3};
    for (int i = 0; i <= 4; ++i) EXPECT_DOUBLE_EQ(s.thickness[i], thickness[i]);
    const double K = 0.0001, r = 0.5;
    EXPECT_DOUBLE_EQ(s.ksat[1], K * std::pow(r, 0.025));
    EXPECT_DOUBLE_EQ(s.ksat[2], K * std::pow(r, 0.175));
    EXPECT_DOUBLE_EQ(s.ksat[3], K * std::pow(r, 0.45));
    EXPECT_DOUBLE_EQ(s.ksat[4], K * std::pow(r, 0.75));
    EXPECT_DOUBLE_EQ(s.Par_m[2], 1 - 1 / 1.5);
    EXPECT_DOUBLE_EQ(s.Par_tau[3], 0.5);
    EXPECT_DOUBLE_EQ(s.PMacroThresh, 1.0);   // constructor value, no conversion
    EXPECT_DOUBLE_EQ(s.EvapMaxDepth, 0.1);
    EXPECT_EQ(s.DryDensity, nullptr);
    // Thickness 1.0: layer 4 (middle 2.5 m) keeps layer 3's conductivity.
    const soil_class& t = table[2];
    EXPECT_DOUBLE_EQ(t.ksat[3], 0.0002 * std::pow(0.7, 1.5));
    EXPECT_DOUBLE_EQ(t.ksat[4], t.ksat[3]);
}

TEST_F(SoilTest, MultipleHorizonsWithDefaultsAndConversions) {
    ASSERT_EQ(Read("1\n" + Horizons("PMacroThresh = 360; MacroCapacity = 36;")), 0) << diag.Text();
    const soil_class& s = table[1];
    EXPECT_EQ(s.method, 0);
    EXPECT_EQ(s.layer_count, 5);
    EXPECT_EQ(s.horizon_count, 2);
    const double thickness[6] = {0.1, 0.1, 0.1, 0.2, 0.2, 0.2};
    for (int i = 0; i <= 5; ++i) EXPECT_DOUBLE_EQ(s.thickness[i], thickness[i]);
    EXPECT_DOUBLE_EQ(s.total_depth, 0.8);
    // "ksat_topmodel" does not count as the row "ksat"; k_recession 1 leaves it.
    EXPECT_DOUBLE_EQ(s.ksat[1], 0.001);
    EXPECT_DOUBLE_EQ(s.ksat[3], 0.002);
    EXPECT_DOUBLE_EQ(s.ksat_topmodel, 0.5);
    for (int i = 0; i <= 5; ++i) EXPECT_DOUBLE_EQ(s.theta_sat[i], 0.45);
    EXPECT_DOUBLE_EQ(s.theta_res[5], 0.04);
    EXPECT_DOUBLE_EQ(s.PMacroThresh, 360 / 3600000.0);
    EXPECT_DOUBLE_EQ(s.MacroCapacity, 36 / 3600000.0);
    EXPECT_DOUBLE_EQ(s.MacroDepth, 1.0);
    EXPECT_DOUBLE_EQ(s.maxratio, 1000);
    EXPECT_DOUBLE_EQ(s.FCap, 25);
    EXPECT_DOUBLE_EQ(s.suction, 300);
    EXPECT_DOUBLE_EQ(s.fillable_porosity, 0.1);
    EXPECT_DOUBLE_EQ(s.EvapMaxDepth, 0.1);
    EXPECT_DOUBLE_EQ(s.MaxInterflowDepth, 2.0);
    EXPECT_DOUBLE_EQ(s.DryDensity[2], -1);
    EXPECT_DOUBLE_EQ(s.KMinFrozenSoil, -1);
    EXPECT_DOUBLE_EQ(s.ln_KMinFrozenSoil, -20);
    EXPECT_DOUBLE_EQ(s.sand, 0.3333);
    EXPECT_DOUBLE_EQ(s.Par_m[4], 1 - 1 / 1.4);
    EXPECT_DOUBLE_EQ(s.Par_tau[0], 0.5);
}

TEST_F(SoilTest, ScalingAndRecessionDownToTheInterflowDepth) {
    const std::string text =
        "1\n3 deep method = MultipleHorizons; {\n"
        "  layers = 5; thickness = 0.1; ksat = 0.001; theta_sat = 0.4; theta_res = 0.05;\n"
        "  alpha = 1; Par_n = 2; ThicknessScaling = 2; k_recession = 0.5;\n"
        "  MaxInterflowDepth = 0.6; KMinFrozenSoil = 1e-9; GrainSizeDist = 0.5 0.3 0.2;\n}\n";
    ASSERT_EQ(Read(text), 0) << diag.Text();
    const soil_class& s = table[1];
    EXPECT_TRUE(diag.Contains("INFO: Soil layers for landuse 3 will be scaled by a factor of 2"));
    EXPECT_DOUBLE_EQ(s.thickness[3], 0.2);
    EXPECT_DOUBLE_EQ(s.EvapMaxDepth, 0.1);   // unscaled layer 1
    EXPECT_DOUBLE_EQ(s.total_depth, 1.0);
    EXPECT_DOUBLE_EQ(s.ksat[1], 0.001 * std::pow(0.5, 0.1));
    EXPECT_DOUBLE_EQ(s.ksat[2], 0.001 * std::pow(0.5, 0.3));
    EXPECT_DOUBLE_EQ(s.ksat[3], 0.001 * std::pow(0.5, 0.5));
    EXPECT_DOUBLE_EQ(s.ksat[4], 0.001);
    EXPECT_DOUBLE_EQ(s.ksat[5], 0.001);
    EXPECT_DOUBLE_EQ(s.ln_KMinFrozenSoil, std::log(1e-9));
    EXPECT_DOUBLE_EQ(s.clay, 0.2);
}

namespace {
// The values of a soil table as text, every digit kept: two readings give
// one text only when they give the same soils.
std::string TableText(const soil_class* t) {
    std::ostringstream s;
    s.precision(17);
    for (int e = 1; e <= t[0].code; ++e) {
        const soil_class& u = t[e];
        s << u.code << ' ' << u.name << ' ' << u.method << ' ' << u.layer_count;
        for (double v : {u.FCap, u.mSB, u.ksat_topmodel, u.suction, u.k_reduction, u.maxratio,
                         u.EvapMaxDepth, u.MaxInterflowDepth, u.PMacroThresh, u.MacroCapacity,
                         u.MacroDepth, u.CapacityRedu, u.sand, u.silt, u.clay, u.stones1,
                         u.KMinFrozenSoil})
            s << ' ' << v;
        for (int i = 1; i <= u.layer_count; ++i)
            for (const double* layers : {u.ksat, u.thickness, u.theta_sat, u.theta_res, u.Par_n,
                                         u.Par_m, u.alpha, u.Par_tau})
                s << ' ' << layers[i];
        s << '\n';
    }
    return s.str();
}
}  // namespace

// Soils written as people write them read as written plain: a comment after
// each line's values, empty lines and lines of blanks before each line,
// tabs, Windows line ends.  A single-line soil's comment may say "method"
// and hold braces: only the words of its values can make it a block.
TEST_F(SoilTest, EveryWrittenFormReadsAsThePlainTable) {
    const std::string line = std::string("2\n") + kLine4 +
                             "4 sand 20 30 0.0002 200 1 0.4 0.03 3.0 2.0 4 0.3 500 0.7\n";
    const std::string blocks =
        "2\n" + Horizons("GrainSizeDist = 0.3 0.3 0.4; MaxInterflowDepth = 1;") +
        Replaced(Horizons("PMacroThresh = 500;"), "2 podsol", "3 gley");
    for (const std::string& plain : {line, blocks}) {
        ASSERT_EQ(Read(plain), 0) << diag.Text();
        const std::string expected = TableText(table);
        FreeSoilTable(table);
        std::vector<frametest::WrittenForm> forms = frametest::WrittenForms(plain);
        if (plain == line)
            forms.push_back({"a comment saying method and holding braces",
                             Replaced(plain, "1000 0.5\n",
                                      "1000 0.5   method after van Genuchten {1980}\n")});
        for (const frametest::WrittenForm& form : forms) {
            ASSERT_EQ(Read(form.text), 0) << form.label << "\n" << diag.Text();
            EXPECT_EQ(TableText(table), expected) << form.label;
            FreeSoilTable(table);
        }
    }
}

TEST_F(SoilTest, FailuresEndWithTheTablesCodes) {
    struct Case {
        const char* label;
        std::string text;
        int code;
        const char* message;
    } cases[] = {
        {"unequal layers", std::string("2\n") + kLine4 + "2 sand 20 30 0.0002 200 1 0.4 0.03 3.0 2.0 5 0.3 500 0.7\n",
         30, "FATAL: the numbers of soil layers has to be equal for all soil types\n(here: soil type 2: 5 layers, but soil type 1: 4 layers; error in [soil_table])"},
        {"thin layers", "1\n1 loam 25 35 0.0001 300 1 0.45 0.05 2.0 1.5 4 0.09 1000 0.5\n", 30,
         "thickness of single layers (here 0.09 m)"},
        {"one layer", "1\n1 loam 25 35 0.0001 300 1 0.45 0.05 2.0 1.5 1 0.3 1000 0.5\n", 30,
         "the number of layers must lie between 2 and 1000 (here 1)"},
        {"method 2", "1\n1 loam 25 35 0.0001 300 2 0.45 0.05 2.0 1.5 4 0.3 1000 0.5\n", 30,
         "only old method 1 (van-Genuchten Parameter) is supported"},
        {"no k reduction", "1\n1 loam 25 35 0.0001 300 1 0.45 0.05 2.0 1.5 4 0.3 1000\n", 30,
         "FATAL: error reading k reduction for soil type 1"},
        {"grain sum", "1\n" + Horizons("GrainSizeDist = 0.5 0.3 0.3;"), 29,
         "sum of all fractions (sand, silt, clay, stones1..4) must be 1.0"},
        {"missing row", "1\n2 podsol method = MultipleHorizons; { layers = 2; ksat = 1; }\n", 29,
         "FATAL: Soil table code 2: some values could not be read"},
        {"unknown method", "1\n2 podsol method = Layered; { layers = 2; }\n", 29,
         "FATAL: soil table definition method unknown"},
        {"end inside a block", "1\n2 podsol method = MultipleHorizons; { layers = 2;\n", 29,
         "the control file ends within soil type 1 of 1"},
        // a block never reads into the next section
        {"a block without its brace before the next section",
         "1\n2 podsol method = MultipleHorizons; { layers = 2;\n[irrigation]\n0\n", 29,
         "FATAL: soil table: the section ends within soil type 1 of 1 (missing entry or closing "
         "\"}\"): the next line begins [irrigation]"},
        {"fewer soils than counted before the next section",
         std::string("2\n") + kLine4 + "\n[irrigation]\n0\n", 30,
         "the section ends within soil type 2 of 2"},
        {"negative count", "-2\n", 30, "the number of soil types could not be read"},
        {"zero layers in a horizon", OneEntryWith(Horizons(""), "2 3", "2 0"), 29,
         "\"layers\" must list 1 to 1000 layers"},
    };
    for (const Case& c : cases) {
        TempDir d;
        CapturedDiag cd(d);
        TextFile f(d, c.text);
        soil_class* t = nullptr;
        EXPECT_EQ(CodeOf([&] { t = ReadSoilTableBody(cd.get(), f.file, 2); }), c.code) << c.label;
        EXPECT_TRUE(cd.Contains(c.message)) << c.label << "\n" << cd.Text();
        FreeSoilTable(t);
    }
}

// Values no soil can have end the reading with the entry's code, naming the
// file, the soil type, the key, its layer and the value; unusual values stay.
TEST_F(SoilTest, ImpossibleValuesAreRefusedWhereTheyStand) {
    auto horizons = [](const std::string& from, const std::string& to) {
        return OneEntryWith(Horizons(""), from, to);
    };
    const struct {
        std::string text;
        int code;
        const char* message;   // after "FATAL: error in control file soil.ctl, [soil_table]: "
    } cases[] = {
        {horizons("ksat = 0.001 0.002", "ksat = 0.001 inf"), 29,
         "soil type 2: ksat of layer 3 is inf, but it must be a finite number"},
        {horizons("ksat = 0.001 0.002", "ksat = 0 0.002"), 29,
         "soil type 2: ksat of layer 1 is 0, but it must be greater than 0"},
        {horizons("theta_sat = 0.45", "theta_sat = nan"), 29,
         "soil type 2: theta_sat of layer 1 is nan, but it must be a finite number"},
        {horizons("alpha = 2 3", "alpha = 2 -3"), 29,
         "soil type 2: alpha of layer 3 is -3, but it must be greater than 0"},
        {horizons("Par_n = 1.5 1.4", "Par_n = 1.5 -1e308"), 29,
         "soil type 2: Par_n of layer 3 is -1e+308, but it must be greater than 1"},
        // m = 1 - 1/n: an n of 0.5 (m typed for n) let water contents reach 3.2
        {horizons("Par_n = 1.5 1.4", "Par_n = 1.5 0.5"), 29,
         "soil type 2: Par_n of layer 3 is 0.5, but it must be greater than 1"},
        {OneEntryWith(kLine4, "2.0 1.5 4", "2.0 1 4"), 30,
         "soil type 1: Par_n of layer 1 is 1, but it must be greater than 1"},
        {horizons("theta_res = 0.05 0.04", "theta_res = 0.05 0.45"), 29,
         "theta_res of layer 3 is 0.45, but it must be 0 or more and below theta_sat"},
        {horizons("ksat_topmodel = 0.5", "ksat_topmodel = inf"), 29,
         "soil type 2: ksat_topmodel is inf, but it must be a finite number"},
        // thicknesses, conductivities and water contents outside what any
        // soil has used to give non-finite storages and flows
        {horizons("thickness = 0.1 0.2", "thickness = 1e-320 0.2"), 29,
         "soil type 2: thickness of layer 1 is 9.99989e-321, but it must be above 1e-06 and at "
         "most 100 (m)"},
        {horizons("thickness = 0.1 0.2", "thickness = 0.1 1e308"), 29,
         "soil type 2: thickness of layer 3 is 1e+308, but it must be above 1e-06 and at most "
         "100 (m)"},
        {horizons("ksat = 0.001 0.002", "ksat = 0.001 1e308"), 29,
         "soil type 2: ksat of layer 3 is 1e+308, but it must be greater than 0 and at most 1 "
         "(m/s)"},
        {horizons("theta_sat = 0.45", "theta_sat = 1e308"), 29,
         "soil type 2: theta_sat of layer 1 is 1e+308, but it must be greater than 0 and at most "
         "1"},
        {horizons("theta_sat = 0.45", "theta_sat = 1.2"), 29,
         "soil type 2: theta_sat of layer 1 is 1.2, but it must be greater than 0 and at most 1"},
        {OneEntryWith(kLine4, " 0.3 ", " 1e308 "), 30,
         "soil type 1: thickness of layer 2 is 1e+308, but it must be above 1e-06 and at most 100 "
         "(m)"},
        {OneEntryWith(kLine4, "0.0001", "inf"), 30, "soil type 1: ksat of layer 1 is inf"},
        {OneEntryWith(kLine4, " 0.3 ", " nan "), 30, "soil type 1: thickness of layer 2 is nan"},
        {OneEntryWith(kLine4, "25 35", "25 1e999"), 30, "soil type 1: mSB is inf"},
    };
    for (const auto& c : cases)
        ExpectRefused(c.text, c.code,
                      {"FATAL: error in control file soil.ctl, [soil_table]: ", c.message});
    // unusual but possible values are read
    ASSERT_EQ(Read(horizons("theta_res = 0.05 0.04", "theta_res = 0 0.44")), 0) << diag.Text();
}

TEST_F(SoilTest, HydraulicLookupsFollowTheCurves) {
    ASSERT_EQ(Read(std::string("1\n") + kLine4), 0);
    const soil_class& s = table[1];
    const double ts = 0.45, tr = 0.05, a = 2.0, n = 1.5;
    // Table points.
    EXPECT_DOUBLE_EQ(s.ThetaFromSuction(1, 3.45), Theta(ts, tr, a, n, 3.45));
    EXPECT_DOUBLE_EQ(s.ThetaFromSuction(2, 0.2), Theta(ts, tr, a, n, 0.2));
    EXPECT_DOUBLE_EQ(s.ThetaFromSuction(1, 150), tr);
    EXPECT_DOUBLE_EQ(s.ThetaFromSuction(1, 500), tr);
    EXPECT_DOUBLE_EQ(s.ThetaFromSuction(1, 0), ts);
    // Between table points: linear in suction, except in the narrow first intervals.
    EXPECT_NEAR(s.ThetaFromSuction(1, 0.25),
                (Theta(ts, tr, a, n, 0.2) + Theta(ts, tr, a, n, 0.3)) / 2, 1e-12);
    EXPECT_DOUBLE_EQ(s.ThetaFromSuction(1, 0.0007), Theta(ts, tr, a, n, 0.0005));
    EXPECT_NEAR(s.ThetaFromSuction(1, 0.0015),
                (Theta(ts, tr, a, n, 0.001) + Theta(ts, tr, a, n, 0.002)) / 2, 1e-12);
    // Inverse.
    EXPECT_NEAR(s.SuctionFromTheta(1, Theta(ts, tr, a, n, 3.45)), 3.45, 1e-9);
    EXPECT_NEAR(s.SuctionFromTheta(1, (Theta(ts, tr, a, n, 20) + Theta(ts, tr, a, n, 35)) / 2),
                27.5, 1e-9);
    EXPECT_DOUBLE_EQ(s.SuctionFromTheta(1, ts), 0);
    EXPECT_DOUBLE_EQ(s.SuctionFromTheta(1, tr), 150);
    // Relative conductivity.
    EXPECT_NEAR(s.RelKFromTheta(1, Theta(ts, tr, a, n, 0.6), 0.44), Kr(n, Se(a, n, 0.6)), 1e-12);
    EXPECT_NEAR(s.RelKFromTheta(1, 0.44, Theta(ts, tr, a, n, 6.9)), Kr(n, Se(a, n, 6.9)), 1e-12);
    EXPECT_DOUBLE_EQ(s.RelKFromTheta(1, 0.5, 0.5), 1);
    EXPECT_DOUBLE_EQ(s.RelKFromTheta(1, tr, tr), 0);
    EXPECT_DOUBLE_EQ(s.RelKFromTheta(1, 0.01, 0.4), 0);
}

// Whatever water content or suction a column hands over, the look-ups read
// only their own tables: NaN gives NaN, values beyond either end give the
// end's value.
TEST_F(SoilTest, LookupsOfAnyValueStayInsideTheTables) {
    ASSERT_EQ(Read(std::string("1\n") + kLine4), 0);
    const soil_class& s = table[1];
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double ts = 0.45, tr = 0.05;
    for (int l = 1; l <= s.layer_count; ++l) {
        EXPECT_TRUE(std::isnan(s.SuctionFromTheta(l, nan)));
        EXPECT_TRUE(std::isnan(s.ThetaFromSuction(l, nan)));
        EXPECT_TRUE(std::isnan(s.RelKFromTheta(l, nan, 0.3)));
        EXPECT_TRUE(std::isnan(s.RelKFromTheta(l, 0.3, nan)));
        EXPECT_EQ(s.SuctionFromTheta(l, inf), 0);
        EXPECT_EQ(s.SuctionFromTheta(l, -inf), 150);
        EXPECT_EQ(s.SuctionFromTheta(l, -1e300), 150);
        EXPECT_DOUBLE_EQ(s.ThetaFromSuction(l, inf), tr);
        EXPECT_DOUBLE_EQ(s.ThetaFromSuction(l, -inf), ts);
        EXPECT_EQ(s.RelKFromTheta(l, inf, inf), 1);
        EXPECT_EQ(s.RelKFromTheta(l, -inf, 0.3), 0);
    }
}

// The suction piece of a content gives the look-up's value, holds the
// content, and is the straight line between its ends: the soil column's
// limiter solves its equation on it.
TEST_F(SoilTest, SuctionPieceIsTheLineThroughTheLookup) {
    ASSERT_EQ(Read(std::string("1\n") + kLine4), 0);
    const soil_class& s = table[1];
    const double inf = std::numeric_limits<double>::infinity();
    for (int l = 1; l <= s.layer_count; ++l) {
        const double* t = s.theta_of_psi[l];
        std::vector<double> contents = {-inf, -1, 0, 0.05, 0.45, 1, inf};
        for (int i = 1; i <= s.psi_points; ++i) contents.push_back(t[i]);
        for (double c = 0.0501; c < 0.45; c += 0.00731) contents.push_back(c);
        for (double theta : contents) {
            SCOPED_TRACE(theta);
            const soil_class::SuctionPiece p = s.SuctionPieceAt(l, theta);
            EXPECT_EQ(p.suction, s.SuctionFromTheta(l, theta));
            EXPECT_LE(p.low, theta);
            EXPECT_GE(p.high, theta);
            // Both ends of a finite piece lie on its line.
            if (std::isfinite(p.low) && std::isfinite(p.high) && std::isfinite(theta)) {
                for (double end : {p.low, p.high})
                    EXPECT_NEAR(p.suction + p.slope * (end - theta), s.SuctionFromTheta(l, end), 1e-9);
            }
        }
        EXPECT_TRUE(std::isnan(s.SuctionPieceAt(l, std::nan("")).suction));
    }
}

TEST_F(SoilTest, FreezingTablesAndLiquidFraction) {
    // alpha 1, n 2 (m 0.5).
    ASSERT_EQ(Read("1\n1 silt 25 35 0.0001 300 1 0.4 0.0 1.0 2.0 2 0.3 1000 0.5\n"), 0);
    soil_class& s = table[1];
    // x = 0.05: b = 0.05 |T| <= 0.5 stays below the derivative's peak (b = 0.707),
    // so the peak is the floor and no saturation has a depression.
    s.BuildFreezingTables(1, 0.05);
    s.BuildFreezingTables(2, 0.05);
    const double T[3] = {0, -2.5, -2.505};
    const double theta[3] = {0, 0.2, 0.4};
    double out[3] = {0, 0, 0};
    s.LiquidWaterFraction(out, T, theta);
    auto lf = [](double t) { return std::pow(1.0 / (1.0 + std::pow(0.05 * std::fabs(t), 2)), 0.5); };
    EXPECT_NEAR(out[1], lf(-2.5), 1e-12);
    EXPECT_NEAR(out[2], (lf(-2.5) + lf(-2.51)) / 2, 1e-12);
    const double warmCold[3] = {0, 0.1, -10};
    s.LiquidWaterFraction(out, warmCold, theta);
    EXPECT_DOUBLE_EQ(out[1], 1);
    EXPECT_DOUBLE_EQ(out[2], 0);
    s.LiquidWaterDerivative(out, warmCold, theta);
    EXPECT_DOUBLE_EQ(out[1], 0);
    EXPECT_GT(out[2], 0);   // -10 degrees is still looked up

    // x = 1: the derivative peaks at b = 1/sqrt(2), on the grid at T = -0.71.
    s.BuildFreezingTables(2, 1.0);
    EXPECT_NEAR(s.FreezingPointOfLayer(2, 0.0), 10 - 1.15 * 0.71, 1e-9);
    EXPECT_DOUBLE_EQ(s.FreezingPointOfLayer(2, 1.0), 0);
    EXPECT_GE(s.FreezingPointOfLayer(2, 0.5), 0);
}

// A value is one word that must be a number to its end: "2O12" was read as
// 2, "1,5" as 1 (or as two values of a list), "4.5" layers as 4.
TEST_F(SoilTest, WordsThatAreNotWhollyNumbersAreRefused) {
    auto horizons = [](const std::string& from, const std::string& to) {
        return OneEntryWith(Horizons("EvapMaxDepth = 0.1;"), from, to);
    };
    const struct {
        std::string text;
        int code;
        const char* message;   // after "FATAL: error in control file soil.ctl, [soil_table], "
    } cases[] = {
        {horizons("ksat = 0.001 0.002", "ksat = 0.001 2O12"), 29,
         "soil type 2: ksat item 2 is \"2O12\", which is not a number"},
        {horizons("Par_n = 1.5 1.4", "Par_n = 1,5 1.4"), 29,
         "soil type 2: Par_n item 1 is \"1,5\", which is not a number"},
        {horizons("layers = 2 3", "layers = 2 3x"), 29,
         "soil type 2: layers item 2 is \"3x\", which is not a number"},
        {horizons("EvapMaxDepth = 0.1", "EvapMaxDepth = 0x10"), 29,
         "soil type 2: EvapMaxDepth is \"0x10\", which is not a number"},
        {horizons("2 podsol", "2. podsol"), 29, "entry 1: code is \"2.\", which is not an integer"},
        {OneEntryWith(kLine4, "25 35", "25 3S"), 30,
         "soil type 1: mSB is \"3S\", which is not a number"},
        {OneEntryWith(kLine4, "1.5 4 0.3", "1.5 4.5 0.3"), 30,
         "soil type 1: layers is \"4.5\", which is not an integer"},
    };
    for (const auto& c : cases)
        ExpectRefused(
            c.text, c.code,
            {std::string("FATAL: error in control file soil.ctl, [soil_table], ") + c.message});
    // list items may also be separated by a comma and a blank
    ASSERT_EQ(Read("1\n" + Horizons("").replace(Horizons("").find("ksat = 0.001 0.002"), 18,
                                                "ksat = 0.001, 0.002")),
              0)
        << diag.Text();
    EXPECT_DOUBLE_EQ(table[1].ksat[3], 0.002);   // layer 3 is the first of horizon 2
}
