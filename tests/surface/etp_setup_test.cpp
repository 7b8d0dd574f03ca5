// Set-up of the evapotranspiration module: the section's checks and their
// messages and codes, the sunshine threshold, the output grids in free
// memory-grid records, layer file names and statistic titles.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "frame/writtenforms.h"
#include "frame/frame_test_util.h"
#include "surface/etpfixture.h"

using etptest::EtModel;
using etptest::EtSection;

namespace {

// Banner that opens several of the expected messages. The rows that write kHead + text search for
// the joined string, so they also pin that the message follows the banner directly. Rows without
// it leave open what stands before their text.
const std::string kHead =
    "---------------------- error in evapotranspiration model ------------------- \n";

// One way to break a working set-up. change receives the model, the section and the time step by
// reference, so a row can alter the grids in memory, a line of the control file or the step
// length. code is the value expected in error; message is a part of the console text, not the
// whole of it.
struct FaultCase {
    const char* label;
    std::function<void(EtModel&, EtSection&, double&)> change;
    int code;
    std::string message;
};

// Starts each row from a one-layer Penman-Monteith set-up with a daily step, lets the row spoil
// it, and checks the code, the message and that no output grid was registered. The set-up reports
// through its error argument, so nothing has to be caught here.
TEST(EtSetup, FaultsEndTheSetUpWithTheirCodeAndMessage) {
    // A row should break one rule alone, or another check could answer first. The c0 rows
    // therefore still sum to 1 (0.04 + 0.46 + 0.25 + 0.25 and 0.55 + 0.2 + 0.1 + 0.15), while 0.2
    // + 0.3 + 0.27 + 0.25 = 1.02 has a c0 within its bounds. In the sunshine row 0.5 + 1.0 x = 0
    // gives x = -0.5, outside 0..1.
    const FaultCase cases[] = {
        {"method 2 with two vegetation layers",
         [](EtModel& m, EtSection& s, double&) {
             // Puts two vegetation layers in the table while the inputs stay those of one layer;
             // the message has to cite the 2 layers together with method 2.
             m.MultilayerTable(2);
             s.method = 2;
         },
         44,
         kHead + "\nModelling evapotranspiration after HAMON, WENDLING or HAUDE is only "
                 "possible\nfor unlayered Vegetation. Actual parameters: method: 2, number of "
                 "layers: 2\n\n------"},
        {"method 4 with a 720-minute step",
         [](EtModel&, EtSection& s, double& step) {
             // The layer check passes here with one layer, so the step decides: 720 minutes is
             // half of the 1440 that method 4 needs at least.
             s.method = 4;
             step = 720;
         },
         44,
         kHead + "\nModelling evapotranspiration after HAMON, WENDLING or HAUDE is only "
                 "possible\nfor daily time steps or larger. The actual time step is less than "
                 "1440 min.\nactual parameters: method: 4, timestep: 720 minutes\n\n------"},
        {"Penman-Monteith with a two-day step (the sun table holds one day)",
         [](EtModel&, EtSection&, double& step) { step = 2880; }, 44,
         "Modelling evapotranspiration after Penman-Monteith or WENDLING is only possible\nfor "
         "time steps up to one day. The actual time step is longer than 1440 min.\nactual "
         "parameters: method: 1, timestep: 2880 minutes"},
        {"eleven PEC values; fh's first value is not taken",
         [](EtModel&, EtSection& s, double&) { s.pec = "1 1 1 1 1 1 1 1 1 1 1"; }, 45,
         kHead + "there have to be 12 (monthly) values for the PEC-parameter for \nHAMON-"
                 "evaporation in the control file.\n(error in control file "},
        {"a word among the fh values",
         [](EtModel&, EtSection& s, double&) {
             // Twelve words stand on the line, but the fourth is no number. The row shows that
             // words are not simply counted, as the rows with eleven and thirteen PEC values could
             // leave open.
             s.fh = "0.2 0.2 0.2 x 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2";
         },
         45, "there have to be 12 (monthly) values for the fh-parameter for \nHAUDE-evaporation"},
        // a value that is not finite is no parameter of any month
        {"an infinite fh value",
         [](EtModel&, EtSection& s, double&) {
             // Here the line does hold twelve readable values, so the count message does not
             // apply; the text names the offending position instead, counted from 1.
             s.fh = "0.2 0.2 0.2 0.2 0.2 inf 0.2 0.2 0.2 0.2 0.2 0.2";
         },
         45,
         "[evapotranspiration]: value 6 of the monthly fh-parameter for HAUDE-evaporation is "
         "inf, which is not a finite number"},
        // Numbers outside the range of their meaning: a monthly factor or the
        // coast factor scales the evaporation (0..100), the polynomials'
        // coefficients weight shares (|c| <= 1000), the transmissivity's mean
        // is a share, an amplitude of the daily temperature lies in 0..100 K.
        {"a PEC value of 1e308",
         [](EtModel&, EtSection& s, double&) { s.pec = "1 1 1 1 1 1 1 1 1 1 1 1e308"; }, 45,
         "control.ini, [evapotranspiration]: value 12 of the monthly "
         "PEC-parameter for HAMON-evaporation is 1e+308, which is above 100"},
        {"a negative fh value",
         [](EtModel&, EtSection& s, double&) {
             // The lower bound, tested at the first position, as the PEC row above tests the upper
             // bound at the twelfth. Together they pin both ends of the position count.
             s.fh = "-0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2";
         },
         45,
         "control.ini, [evapotranspiration]: value 1 of the monthly "
         "fh-parameter for HAUDE-evaporation is -0.2, which is below 0"},
        {"a coast factor of 1e308", [](EtModel&, EtSection& s, double&) { s.fk = "1e308"; },
         17, "[evapotranspiration]: fk - Coastfactor (WENDLING) for[evapotranspiration] is 1e+308, "
         "which is above 100"},
        {"a sunshine coefficient of 1e308",
         [](EtModel&, EtSection& s, double&) { s.cs = "0.072 -0.808 1e308 -0.239"; }, 10,
         "control.ini, [evapotranspiration]: value 3 of the coefficients "
         "CS[0]..CS[3] of the sunshine duration is 1e+308, which is above 1000"},
        {"a transmissivity of 1.5",
         [](EtModel&, EtSection& s, double&) { s.transmissivity = "1.5 0.05"; }, 10,
         "control.ini, [evapotranspiration]: value 1 of the mean and amplitude "
         "of the transmissivity is 1.5, which is above 1"},
        {"a negative temperature amplitude",
         [](EtModel&, EtSection& s, double&) { s.amplitudes = "5 6 7 8 9 10 -10 9 8 7 6 5"; },
         10,
         "control.ini, [evapotranspiration]: value 7 of the 12 monthly "
         "temperature amplitudes is -10, which is below 0"},
        {"an annual variation of nan",
         [](EtModel&, EtSection& s, double&) { s.shares = "0.6 nan"; }, 10,
         "control.ini, [evapotranspiration]: value 1 of the annual variation of "
         "the day share of the temperature amplitude is nan, which is not a finite number"},
        {"a cloudiness statcode beyond 32 bits",
         [](EtModel&, EtSection& s, double&) { s.cloudiness = "cloud.stat 4294967297"; }, 17,
         "[evapotranspiration]: statcode of cloud.stat for [evapotranspiration] is 4294967297, "
         "which is above 2147483647"},
        // a name and the word after it that read as one name holding a blank
        {"a cloudiness statistic name with a blank",
         [](EtModel&, EtSection& s, double&) { s.cloudiness = "cloud stat.txt 2001"; }, 17,
         "[evapotranspiration]: the cloudiness statistic name for [evapotranspiration] is "
         "\"cloud\" followed by \"stat.txt\""},
        {"a cloudiness statcode spelt wrong",
         [](EtModel&, EtSection& s, double&) { s.cloudiness = "cloud.stat 20O1"; }, 17,
         "statcode of cloud.stat for [evapotranspiration] is \"20O1\", which is not an integer"},
        {"thirteen PEC values",
         [](EtModel&, EtSection& s, double&) { s.pec = "1 1 1 1 1 1 1 1 1 1 1 1 1"; }, 45,
         "values for the PEC-parameter"},
        {"c0..c3 summing to 1.02",
         [](EtModel&, EtSection& s, double&) { s.coefficients = "0.2 0.3 0.27 0.25"; }, 10,
         "die Koeffizienten fuer die Modellierung der Globalstrahlung muessen in ihrer Summe 1 "
         "ergeben\n derzeitige Summe: 0.2 + 0.3 + 0.27 + 0.25 = 1.02"},
        {"c0 below 0.05",
         [](EtModel&, EtSection& s, double&) { s.coefficients = "0.04 0.46 0.25 0.25"; }, 10,
         "fraction of diffuse radiation is too small: 0.04 (should be 0.05 ... 0.5)\n"},
        {"c0 above 0.5",
         [](EtModel&, EtSection& s, double&) { s.coefficients = "0.55 0.2 0.1 0.15"; }, 10,
         "fraction of diffuse radiation is too large: 0.55 (should be 0.05 ... 0.5)\n"},
        {"a sunshine line whose root lies at -0.5",
         [](EtModel&, EtSection& s, double&) { s.cs = "0.5 1.0 0 0"; }, 10,
         "The coefficients for sunshine duration modelling are wrong!\nNo null point (root) was "
         "found between 0 and 1!\nCS[0]=0.5, CS[1]=1, CS[2]=0, CS[3]=0\n\nuse e.g."},
        {"no relation between radiation and sunshine",
         [](EtModel&, EtSection& s, double&) { s.cs = "0.5 0 0 0"; }, 10,
         "There must be at minimum a linear relationship\nbetween radiation and sunshine "
         "duration\nCS[0]=0.5, CS[1]=0, CS[2]=0, CS[3]=0\n"},
        {"day share of the amplitude above 1",
         [](EtModel&, EtSection& s, double&) { s.shares = "1.2 0.1"; }, 10,
         "has to be done in a way that the fraction for the bright day is between 0..1\nread: "
         "amplitude_fraction_day: 1.2\n"},
        {"one number on the amplitude share line",
         [](EtModel&, EtSection& s, double&) { s.shares = "0.6"; }, 10,
         "error reading fraction for temperature amplitude for day/night\nor the annual "
         "variability\n"},
        {"three radiation coefficients",
         [](EtModel&, EtSection& s, double&) { s.coefficients = "0.2 0.3 0.5"; }, 10,
         "control.ini, [evapotranspiration]: 4 numbers expected for the coefficients c0 c1 c2 "
         "c3 of the global radiation"},
        {"daily Penman-Monteith with an altitude scale of 0",
         [](EtModel&, EtSection& s, double&) { s.heightScale = "0"; }, 10,
         "control.ini, [evapotranspiration]: the altitude scale of the daily temperature "
         "amplitude has to be greater than 0 m"},
        {"neither radiation nor sunshine duration",
         [](EtModel& m, EtSection&, double&) { m.Remove("global_radiation"); }, 46,
         "Evapotranspiration requires at least one of the following entities\nerlative sunshine "
         "duration (SSD, in 1/1)  or global radiation  (RG, in Wh/m^2).\nor net radiation (RN, "
         "in Wh/m^2) (either RG or RN!)\n"},
        {"neither humidity nor vapour pressure (HAUDE)",
         [](EtModel&, EtSection& s, double&) { s.method = 4; }, 46,
         "Evapotranspiration requires at least one of the following entities\nvapor pressure (e, "
         "in mbar) or relative air humidity (RLF, in 1/1).\n"},
        {"daily Penman-Monteith without the night temperature",
         [](EtModel& m, EtSection&, double&) { m.Remove("temperature_night"); }, 33,
         "temperature_night not found in memory"},
    };
    // A new EtModel per row keeps grids, files and console text of one fault out of the next.
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.label);
        EtModel model;
        model.PenmanInputs({{}});
        // The daily Penman-Monteith method needs this grid besides the ones PenmanInputs adds: the
        // last row removes it and gets code 33. Tests with a 60-minute step build without it.
        model.AddGrid("temperature_night", 15);
        EtSection section;
        double step = 1440;
        // Has to run after the inputs exist and before Build. Rows that remove a grid need it to
        // be there, and Build is what reads the section and the step.
        c.change(model, section, step);
        int error = 0;
        model.Build(section, step, error);
        EXPECT_EQ(error, c.code);
        const std::string console = model.TakeConsole();
        // Searches for a part of the text, so that variable pieces such as the control file's
        // path, which follows "(error in control file ", need not be known.
        EXPECT_NE(console.find(c.message), std::string::npos) << console;
        // the failure comes before any output grid
        EXPECT_EQ(model.Grid("pot_transpiration0"), nullptr);
    }
}

TEST(EtSetup, CoefficientsAtTheirLimitsAreAccepted) {
    // The first two rows put c0 exactly on 0.05 and on 0.5 with a sum of 1, so both bounds belong
    // to the allowed range. The third sums to 0.2 + 0.3 + 0.25 + 0.255 = 1.005: a deviation of
    // 0.005 is tolerated, whereas the fault table has 1.02 rejected.
    const char* const accepted[] = {"0.05 0.45 0.25 0.25", "0.5 0.2 0.15 0.15",
                                    "0.2 0.3 0.25 0.255"};
    for (const char* coefficients : accepted) {
        SCOPED_TRACE(coefficients);
        EtModel model;
        model.PenmanInputs({{}});
        EtSection section;
        section.coefficients = coefficients;
        int error = 0;
        model.Build(section, 60, error);
        EXPECT_EQ(error, 0) << model.TakeConsole();
    }
}

// The threshold of the relative global radiation below which no sunshine is
// derived: the larger stationary point of the cubic in 0..1, else the zero of
// a quadratic or of a line.
TEST(EtSetup, SunshineThreshold) {
    // For the cubic, p = 2 CS[2] / (3 CS[3]) and q = CS[1] / (3 CS[3]) come from setting its
    // derivative to zero; 4.635558 lies outside 0..1, which leaves 0.243103. With CS[3] = 0 the
    // zero of the polynomial itself counts, not a stationary point: -0.5 + sqrt(0.25 + 0.75) = 0.5
    // for the last row.
    struct Case {
        const char* cs;
        double threshold;
    } const cases[] = {
        // p = 2 x 1.749 / (3 x -0.239) = -4.878661, q = -0.808 / -0.717 = 1.126918,
        // D = p^2/4 - q = 4.823416; -p/2 -+ sqrt D = 0.243103 and 4.635558
        {"0.072 -0.808 1.749 -0.239", 0.243103},
        // -CS[0] / CS[1]
        {"-0.2 1.0 0 0", 0.2},
        // x^2 + 1 x - 0.75 = 0: roots 0.5 and -1.5
        {"-0.75 1 1 0", 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cs);
        EtModel model;
        model.PenmanInputs({{}});
        EtSection section;
        section.cs = c.cs;
        int error = 0;
        verdunstungsmodellklasse* et = model.Build(section, 60, error);
        // ASSERT rather than EXPECT, because the threshold of a set-up that failed would say
        // nothing; it ends the whole test, including the rows still to come.
        ASSERT_EQ(error, 0) << model.TakeConsole();
        // The tolerance matches the six decimals to which the expected values are written out.
        EXPECT_NEAR(et->SunshineThreshold, c.threshold, 1e-6);
    }
}

namespace {

// The section's values as read and the cloudiness table the set-up wrote,
// as a text to compare; the first line holds the error code.
std::string ReadSectionText(const std::string& text, std::string& console) {
    EtModel model;
    model.PenmanInputs({{}});
    model.AddGrid("temperature_night", 15);
    const std::string control = model.dir.Write("control.ini", text);
    int error = 0;
    // model.module owns the new object, so the reference taken below stays valid as long as the
    // model does.
    model.module.reset(model.Construct<verdunstungsmodellklasse>("evapotranspiration", control,
                                                                 error, nullptr, nullptr));
    console = model.TakeConsole();
    const verdunstungsmodellklasse& et = *model.module;
    // The stream keeps its default precision, so values are compared to six significant digits.
    std::ostringstream read;
    read << error << "\nmethod " << et.Method << " fk " << et.fk << " scale "
         << et.AmplitudeHeightScale << " day share " << et.amplitude_fraction_day << " variation "
         << et.AmplitudeAnnualVariation << "\n";
    auto numbers = [&](const char* label, const double* values, int count) {
        read << label;
        for (int i = 0; i < count; i++) read << " " << values[i];
        read << "\n";
    };
    // The monthly arrays are indexed by month, 1 to 12; + 1 skips element 0, which belongs to no
    // month.
    numbers("PEC", et.PEC + 1, 12);
    numbers("fh", et.fh + 1, 12);
    numbers("c", et.RadiationCoefficients, 4);
    numbers("CS", et.CS, 4);
    numbers("transmissivity", et.TransmissivityCoefficients, 2);
    numbers("amplitudes", et.MonthlyAmplitudes + 1, 12);
    // Takes in the files' contents, not just whether they exist. "cloudiness" and "none" are in
    // the list so that a table written under a name that was not meant as a file shows up as a
    // difference. An absent file reads as "none".
    for (const char* file : {"cloud.stat", "cloudiness", "none", "etp.stat"})
        read << file << ": "
             << (frametest::FileExists(model.dir.File(file))
                     ? frametest::ReadFile(model.dir.File(file))
                     : std::string("none"))
             << "\n";
    return read.str();
}

}  // namespace

// The section as people write it reads as its plain form: every value, and
// the cloudiness table on the line after the amplitude share, whatever
// stands before or after its name and code.
TEST(EtSetup, TheSectionAsPeopleWriteItReadsAsPlain) {
    EtSection section;
    section.cloudiness = "cloud.stat 2001";
    section.etpStat = "etp.stat 2001";
    const std::string plain = section.Text(1, 1440);
    std::string console;
    const std::string expected = ReadSectionText(plain, console);
    // Including the line end makes this the code 0 exactly. Without a successful plain form, all
    // forms could agree on the same failure.
    ASSERT_EQ(expected.substr(0, 2), "0\n") << console;
    // Makes sure that the plain form did write its cloudiness table; otherwise the comparison
    // below could pass with the table lost in every form.
    ASSERT_EQ(expected.find("cloud.stat: none"), std::string::npos) << expected;
    for (const auto& form : frametest::WrittenForms(plain)) {
        SCOPED_TRACE(form.label);
        // The call refills console before the failure message is streamed, so the text printed
        // belongs to the form being compared.
        EXPECT_EQ(ReadSectionText(form.text, console), expected) << console;
    }
}

// A cloudiness line without a code, a line that names no file, or no line at
// all (the section or the file ends) keeps no cloudiness table; what follows
// the name is comment.
TEST(EtSetup, CloudinessLinesThatKeepNoTable) {
    EtSection section;
    // Statcode 0 names a file but asks for no table, and so supplies the reference result for the
    // lines below.
    section.cloudiness = "cloud.stat 0";
    std::string console;
    const std::string expected = ReadSectionText(section.Text(1, 1440), console);
    ASSERT_EQ(expected.substr(0, 2), "0\n") << console;
    // The last entry puts the header of another section where the cloudiness line would stand, so
    // the section ends before it. The entry with "--" has a word after the name that is neither a
    // code nor a fault, unlike "20O1" or "stat.txt" in the fault table.
    for (const char* line : {"", "none", "none   no cloudiness table is kept",
                             "cloud.stat   -- not kept", "x", "[snow_model]\n1"}) {
        SCOPED_TRACE(line);
        section.cloudiness = line;
        // The whole text is compared, so the line must neither create one of the listed files nor
        // disturb the values read from the other lines.
        EXPECT_EQ(ReadSectionText(section.Text(1, 1440), console), expected) << console;
    }
}

TEST(EtSetup, SwitchZeroReadsAndRegistersNothing) {
    EtModel model;
    // The 0 after the section name is the switch. The last line is no valid method, so an error
    // code of 0 shows that reading stopped before it.
    const std::string control = model.dir.Write(
        "control.ini", "[evapotranspiration]\n0\n1440\nnot a method\n");
    int error = 0;
    model.module.reset(new verdunstungsmodellklasse(
        error, &model.diag, model.registry, kStatRegistryCount, "evapotranspiration", 50, 15, 15,
        0, 0, 0, 1000, -9999, control.c_str(), 24, 0, nullptr, model.table, model.zoneIndex.data(),
        model.zones.data(), model.columns.data(), 1, 1, model.ncols, model.nrows, 1, model.nrows,
        24, 31, 12, 2030, 0, nullptr, nullptr, nullptr, false, false, "", "", nullptr, nullptr,
        nullptr, 0, nullptr));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(model.Grid("pot_transpiration0"), nullptr);
    // An active set-up registers SSDTemp, as the next test checks, so its absence here tells the
    // two states apart.
    EXPECT_EQ(model.Grid("SSDTemp"), nullptr);
    // No output grid exists at this point, so the call has to return before it uses one.
    model.module->ComputePotentialET(24, 1, 1, 2030);   // does nothing
    // The snow method is stored even though the module is switched off.
    model.module->SetSnowMethod(6);
    EXPECT_EQ(model.module->SnowMethod, 6);
}

// Every grid takes a record without a name; a record after a released one
// that another part still holds is never overwritten.
TEST(EtSetup, GridsAreRegisteredInFreeRecordsOnly) {
    EtModel model;
    model.PenmanInputs({{}});
    model.AddGrid("temperature_night", 15);
    // The order matters: "hole" and "kept" take neighbouring records, and releasing the first
    // leaves a single free record in front of an occupied one.
    model.AddGrid("hole", 0);
    double** kept = model.AddGrid("kept", 42);
    // Remove returns the index of the released record, which the checks below use to find it and
    // its neighbour.
    const int32_t hole = model.Remove("hole");
    int error = 0;
    model.Build(EtSection(), 1440, error);
    ASSERT_EQ(error, 0) << model.TakeConsole();
    // The first output grid goes into the released record; the second must then skip the one after
    // it instead of simply counting on.
    EXPECT_EQ(std::string(model.table[hole].name), "pot_transpiration0");
    EXPECT_EQ(std::string(model.table[hole + 1].name), "kept");
    // Compares the pointer, so the record must still refer to the same memory and not to another
    // grid of equal values.
    EXPECT_EQ(model.table[hole + 1].data, kept);
    for (const char* name : {"real_transpiration0", "potential_InterceptionEvap1",
                             "potential_evaporation", "snow_evaporation", "SSDTemp"})
        EXPECT_NE(model.Grid(name), nullptr) << name;
}

// Layer k's files: the text before the file name's last ".", "_Layer_" and
// k, then the rest; layer 0 keeps the name as read.
TEST(EtSetup, LayerFileNamesAndStatisticTitles) {
    // The second name shows that the last dot counts: "out/etp.x" + "_Layer_2" + ".asc". In the
    // third the only dot belongs to the directory, so the suffix goes to the end, as it does for a
    // name with no dot.
    EXPECT_EQ(LayerFileName("etp.grd", 1), "etp_Layer_1.grd");
    EXPECT_EQ(LayerFileName("out/etp.x.asc", 2), "out/etp.x_Layer_2.asc");
    EXPECT_EQ(LayerFileName("out.d/etp", 1), "out.d/etp_Layer_1");
    EXPECT_EQ(LayerFileName("etp", 3), "etp_Layer_3");

    EtModel model;
    model.MultilayerTable(2);
    // One entry per vegetation layer, matching the two layers of the table.
    model.PenmanInputs({{}, {}});
    model.AddGrid("temperature_night", 15);
    EtSection section;
    section.etpName = "etp.grd";
    section.etpStat = "etp.stat 2001";
    section.etrStat = "etr.stat 2001";
    section.eipStat = "eip.stat 2001";
    section.cloudiness = "";   // a bare line end: "cloudiness" without table
    int error = 0;
    model.Build(section, 1440, error);
    ASSERT_EQ(error, 0) << model.TakeConsole();
    const char* const paths[] = {"etp.grd", "etp_Layer_1.grd", "etp_Layer_2.grd"};
    for (int k = 0; k <= 2; k++) {
        for (int32_t i = 1; i < kMemoryGridFull; i++) {
            // Free records have no name, and a std::string must not be built from a null pointer,
            // so this test has to come first.
            if (model.table[i].name &&
                std::string(model.table[i].name) == "pot_transpiration" + std::to_string(k)) {
                EXPECT_EQ(std::string(model.table[i].path), paths[k]);
            }
        }
    }
    // The title is the second line of a statistics file and is there after the set-up alone; no
    // time step is computed. Layer 0 of the real values holds a total and is titled as such, while
    // the layer files carry their own grid's name.
    struct Title {
        const char* file;
        const char* title;
    } const titles[] = {
        {"etp.stat", "pot_transpiration0(Penman/Monteith)__submodel:evapotranspiration"},
        {"etp_Layer_2.stat", "pot_transpiration2(Penman/Monteith)__submodel:evapotranspiration"},
        {"etr.stat",
         "total_Evapotranspiration_as_sum_of_ETR1..n_EI1..n_EVAR_and_EVRS__submodel:"
         "evapotranspiration"},
        {"etr_Layer_1.stat", "real_transpiration1_submodel:evapotranspiration"},
        {"eip_Layer_1.stat", "potential_InterceptionEvap1_submodel:evapotranspiration"},
    };
    for (const Title& t : titles) {
        const auto lines = frametest::SplitLines(frametest::ReadFile(model.dir.File(t.file)));
        // Guards the access to lines[1] below.
        ASSERT_GE(lines.size(), 2u) << t.file;
        EXPECT_EQ(lines[1], t.title) << t.file;
    }
    EXPECT_FALSE(frametest::FileExists(model.dir.File("cloudiness")));
}

TEST(EtSetup, LakeModelSection) {
    // section is appended to the control file as it stands. lakeGrid and pondGrid say which grids
    // are in memory, and code is what ReadLakeModel is expected to throw, with 0 for a normal
    // return.
    struct Case {
        const char* label;
        bool lakeGrid, pondGrid;
        std::string section;
        int code;
        std::string message;
    } const cases[] = {
        {"no lake grid", false, false, "", 0,
         "no LAKE-grid was found in evapotranspiration\nLake modelling is switched off "
         "for evapotranspiration.\n"},
        {"lakes on", true, true, "[lake_model]\n1\n1\n0.08\n0.001\n", 0, ""},
        {"no ponding grid", true, false, "[lake_model]\n1\n1\n0.08\n0.001\n", 28,
         "LAKE-grid was found, but no POND-Grid."},
        {"initialisation method 3", true, true, "[lake_model]\n1\n3\n0.08\n0.001\n", 211,
         "Error in initialization method for [lake_model].\nAllowed values are 1"},
        {"roughness of open water 0", true, true, "[lake_model]\n1\n1\n0.08\n0\n", 10,
         "control.ini, [lake_model]: z0_OpenWater has to be greater than 0 m"},
        {"section missing", true, true, "", 17, "[lake_model]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EtModel model;
        model.PenmanInputs({{}});
        if (c.lakeGrid) model.AddGrid("lake_codes", 1);
        if (c.pondGrid) model.AddGrid("ponding_storage_top", 2);
        int error = 0;
        verdunstungsmodellklasse* et = model.Build(EtSection(), 60, error, 1, c.section);
        // The set-up succeeds for all rows, even those with a faulty lake section: that section is
        // checked when ReadLakeModel is called.
        ASSERT_EQ(error, 0);
        int code = 0;
        // ReadLakeModel reports a fault by throwing its code as an int, unlike the constructor,
        // which fills error. If nothing is thrown, code keeps its 0.
        try {
            et->ReadLakeModel("[lake_model]");
        } catch (int thrown) {
            code = thrown;
        }
        EXPECT_EQ(code, c.code);
        const std::string console = model.TakeConsole();
        EXPECT_NE(console.find(c.message), std::string::npos) << console;
        // The ponding grid is bound on success alone. Where a grid is there but the section is
        // faulty or absent, the pointer has to stay null.
        EXPECT_EQ(et->PondingStorage != nullptr, c.code == 0 && c.pondGrid);
        if (c.code == 0 && c.pondGrid) {
            // The third and fourth numbers of the section. The rows with a fault in the section's
            // values change the second (method 3) and the fourth (roughness 0).
            EXPECT_EQ(et->Albedo_OpenWater, 0.08);
            EXPECT_EQ(et->z0_OpenWater, 0.001);
        }
    }
}

}  // namespace
