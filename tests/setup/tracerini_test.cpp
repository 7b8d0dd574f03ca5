#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/ctlcopy.h"
#include "frame/submodel_fixture.h"
#include "setup/tracerini.h"

using testutil::CapturedDiag;
using testutil::ScratchDir;

namespace {

const std::string kChloride =
    "Chloride non_radioactive non_evaporating min_conc = 0 max_conc = 10 mg/l soilini = 1.5 "
    "gwini=2 statcode = 2001 gridcode = 11 path = out/ statext = stat gridext = grid";
const std::string kTritium =
    "Tritium radioactive half_time = 12.32 d evaporating min_conc=0.5 max_conc = 5 g/l soilini = 0 "
    "gwini = 0.25 statcode = 1001 gridcode = 0 path = ./t/ statext = sta gridext = gri";

class TracerListFixture : public ::testing::Test {
protected:
    TracerListFixture() : diag(dir) {}
    ~TracerListFixture() override { Drop(); }

    // Reads a control file holding the given section body; returns the error.
    int32_t Read(const std::string& body) {
        Drop();
        testutil::WriteFile(dir.File("run.ctl"), "[other]\n1\n[substance_transport]\n" + body);
        return ReadFile(dir.File("run.ctl"));
    }
    int32_t ReadFile(const std::string& path) {
        Drop();
        int32_t error = -1;
        count = -5;
        table = nullptr;
        list = new tracer_ini_class(error, &diag.stream, path.c_str(), 0, count, table, false,
                                    false, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        return error;
    }
    void Drop() {
        if (!list) return;
        list->DeleteModule();
        delete list;
        list = nullptr;
    }
    bool Reported(const std::string& text) const {
        return diag.Text().find(text) != std::string::npos;
    }

    ScratchDir dir;
    CapturedDiag diag;
    tracer_ini_class* list = nullptr;
    int32_t count = 0;
    tracer_info_table table = nullptr;
};

}  // namespace

TEST_F(TracerListFixture, TwoTracersAreRead) {
    ASSERT_EQ(Read("2 number of tracers\n" + kChloride + "\n" + kTritium + "\n"), 0);
    ASSERT_EQ(count, 2);
    ASSERT_NE(table, nullptr);
    const tracer_info& c = table[1];
    EXPECT_STREQ(c.name, "chl");
    EXPECT_EQ(c.radioactive, 0);
    EXPECT_EQ(c.half_time, -9999.0);
    EXPECT_EQ(c.evaporating, 0);
    EXPECT_EQ(c.min_conc, 0.0);
    EXPECT_EQ(c.max_conc, 10.0);
    EXPECT_EQ(c.soilini, 1.5);
    EXPECT_EQ(c.gwini, 2.0);
    EXPECT_EQ(c.statcode, 2001);
    EXPECT_EQ(c.gridcode, 11);
    EXPECT_STREQ(c.path, "out/");
    EXPECT_STREQ(c.statext, "stat");
    EXPECT_STREQ(c.gridext, "grid");
    EXPECT_EQ(c.decayFactor, 0.0);

    const tracer_info& t = table[2];
    EXPECT_STREQ(t.name, "tri");
    EXPECT_EQ(t.radioactive, 1);
    EXPECT_EQ(t.half_time, 12.32);
    EXPECT_EQ(t.evaporating, 1);
    EXPECT_EQ(t.min_conc, 0.5);
    EXPECT_EQ(t.max_conc, 5.0);
    EXPECT_EQ(t.gwini, 0.25);
    EXPECT_STREQ(t.path, "./t/");
    EXPECT_TRUE(Reported("reading parameters for tracer 2 ..."));
    EXPECT_TRUE(Reported("done."));
    EXPECT_STREQ(list->name, "tracer_ini");
}

TEST_F(TracerListFixture, CountsAndNames) {
    // no tracers: no table
    ASSERT_EQ(Read("0\n"), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(table, nullptr);
    // a negative count is refused (the parts would size their tracer rows by it)
    for (const char* body : {"-1\n", "-2147483648\n"}) {
        EXPECT_EQ(Read(body), 58) << body;
        EXPECT_TRUE(Reported(", [substance_transport]: the number of tracers is " +
                             std::to_string(std::stol(body)) + ", but it must lie between 0 and 9"))
            << diag.Text();
        EXPECT_EQ(table, nullptr);
    }
    // "%i": hexadecimal count
    ASSERT_EQ(Read("0x1\nN non_radioactive non_evaporating min_conc=0 max_conc = 1 mg/l soilini=0 "
                   "gwini=0 statcode = 0 gridcode = 0 path = p statext = s gridext = g\n"),
              0);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(table[1].name, "n__");

    // nine tracers are allowed, ten are not
    const char* names[] = {"Aa", "Bb", "Cc", "Dd", "Ee", "Ff", "Gg", "Hh", "Ii"};
    std::string nine = "9\n";
    for (const char* n : names) nine += std::string(n) + kChloride.substr(8) + "\n";
    ASSERT_EQ(Read(nine), 0);
    EXPECT_EQ(count, 9);
    EXPECT_STREQ(table[9].name, "ii_");
    EXPECT_EQ(Read("10\n"), 58);
    EXPECT_TRUE(Reported("not more than 9 tracer species are allowed at one time"));
}

TEST_F(TracerListFixture, SameFirstThreeCharactersFailWithCode59) {
    EXPECT_EQ(Read("2\n" + kChloride + "\nCHLorine" + kChloride.substr(8) + "\n"), 59);
    EXPECT_TRUE(Reported("substance #2 and substance #1 have the same\nfirst 3 chars (lowercase) "
                         "in its name (chl <-> chl)"));
    EXPECT_EQ(table, nullptr);
}

TEST_F(TracerListFixture, FaultsOfATracerLineFailWithCode56) {
    auto replaced = [](std::string line, const std::string& from, const std::string& to) {
        line.replace(line.find(from), from.size(), to);
        return line;
    };
    struct Case { std::string line; std::string message; };
    const std::vector<Case> cases = {
        {"", "error reading parameters for tracer 1:\n need a key word \"radioactive\" or "
             "\"non_radioactive\"\n(may be, the number of tracers (1) is wrong?\n"},
        {replaced(kChloride, "non_evaporating", "dry"),
         "need a key word \"evaporating\" or \"non_evaporating\"\n(may be, the number of tracers (1) is wrong?"},
        {replaced(kTritium, "half_time = 12.32 d", ""),
         "error in tracer_info_table tracer 1: need a \"half_time = xxxx d\" sequence!"},
        {replaced(kTritium, "12.32 d", "12.32 days"),
         "error reading half_time for tracer 1: no \"d\" for measure found!"},
        {"Tritium evaporating min_conc=0 max_conc = 5 radioactive half_time = 12.5",
         "error reading half_time for tracer 1"},
        {replaced(kTritium, "12.32 d", "0 d"), "error in half_time for tracer 1: must be greater than 0!"},
        {replaced(kChloride, "min_conc = 0", ""),
         "error reading parameters for tracer 1:\nneed a key word \"min_conc = xxxx\""},
        {replaced(kChloride, "min_conc = 0", "") + " min_conc 0",
         "error reading min_conc for tracer 1: no \"min_conc =\" found!"},
        {replaced(kChloride, "min_conc = 0", "min_conc = x"), "error reading min_conc for tracer 1"},
        {replaced(kChloride, "10 mg/l", "10 ppm"),
         "wrong measure (only mg/l, g/l or kg/kg resp. no measure are allowed!)\nread here: ppm"},
        {replaced(kChloride, "soilini = 1.5", "soilini = a"), "error reading soilini for tracer 1!"},
        {replaced(kChloride, "statcode = 2001", "statcode 3"),
         "error reading statcode for tracer 1:\nneed a key word \"statcode = xxxx\""},
        {replaced(kChloride, "gridcode = 11", "gridcode = z"), "error reading gridcode for tracer 1!"},
        {replaced(kChloride, "path = out/", "path = " + std::string(300, 'p')),
         "error reading path for tracer 1: the text is longer than 299 characters!"},
        {kChloride + std::string(1200, ' ') + "x", "the line is longer than 1199 characters"},
        // every number of the line is checked as read: NaN start
        // concentrations used to give NaN concentration grids
        {replaced(kChloride, "soilini = 1.5", "soilini = nan"),
         "error in control file " + dir.File("run.ctl") +
             ", [substance_transport], tracer 1: soilini is nan, which is not a finite number"},
        {replaced(kChloride, "gwini=2", "gwini=nan"),
         "tracer 1: gwini is nan, which is not a finite number"},
        {replaced(kChloride, "gwini=2", "gwini=-0.5"), "tracer 1: gwini is -0.5, which is below 0"},
        // a start concentration of 1e308 gave infinite tracer masses
        {replaced(kChloride, "soilini = 1.5", "soilini = 1e308"),
         "tracer 1: soilini is 1e+308, which is above 1e+15"},
        {replaced(kChloride, "min_conc = 0", "min_conc = -1"),
         "tracer 1: min_conc is -1, which is below 0"},
        {replaced(kChloride, "10 mg/l", "inf mg/l"),
         "tracer 1: max_conc is inf, which is not a finite number"},
        {replaced(kTritium, "12.32 d", "inf d"),
         "tracer 1: half_time is inf, which is not a finite number"},
        // 2^32 + 2001 used to read as 2001
        {replaced(kChloride, "statcode = 2001", "statcode = 4294969297"),
         "tracer 1: statcode is 4294969297, which is above 2147483647"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        diag.console.str("");
        EXPECT_EQ(Read("1\n" + c.line + "\n"), 56);
        EXPECT_TRUE(Reported(c.message)) << diag.Text();
        EXPECT_EQ(table, nullptr);
        EXPECT_EQ(count, -5);
    }
}

TEST_F(TracerListFixture, AcceptedVariantsOfALine) {
    struct Case { std::string line; double maxConc; };
    const std::vector<Case> cases = {
        {"Cl non_radioactive non_evaporating min_conc=0 soilini = 0 gwini = 0 statcode = 0 "
         "gridcode = 0 path = p statext = s gridext = g max_conc = 10", 10},
        {"Cl non_radioactive non_evaporating min_conc=0 soilini = 0 gwini = 0 statcode = 0 "
         "gridcode = 0 path = p statext = s gridext = g max_conc = many", 0},
        {"Cl non_radioactive non_evaporating min_conc=0 max_conc = 3 Kg/Kg soilini = 0 gwini = 0 "
         "statcode = 0 gridcode = 0 path = p statext = s gridext = g", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(Read("1\n" + c.line + "\n"), 0);
        EXPECT_EQ(table[1].max_conc, c.maxConc);
    }
    // The line as people write it: after an empty line, with tabs, with keys
    // that "=" joins without blanks; each reads as the plain line.
    std::string tabbed = kChloride;
    for (char& ch : tabbed)
        if (ch == ' ') ch = '\t';
    std::string joined = kChloride;
    for (size_t at = joined.find(" = "); at != std::string::npos; at = joined.find(" = "))
        joined.replace(at, 3, "=");
    for (const std::string& written :
         {"\n" + kChloride, " \t\n\t" + kChloride + "\t", tabbed, joined,
          kChloride + "   chloride of the road salt, statcode = 9 is not used"}) {
        SCOPED_TRACE(written);
        ASSERT_EQ(Read("1\n" + written + "\n"), 0);
        EXPECT_STREQ(table[1].name, "chl");
        EXPECT_EQ(table[1].max_conc, 10);
        EXPECT_EQ(table[1].soilini, 1.5);
        EXPECT_EQ(table[1].gwini, 2);
        EXPECT_EQ(table[1].statcode, 2001);
        EXPECT_EQ(table[1].gridcode, 11);
        EXPECT_STREQ(table[1].gridext, "grid");
    }
    // a path of exactly 299 characters fits
    const std::string longest(299, 'q');
    ASSERT_EQ(Read("1\n" + kChloride.substr(0, kChloride.find("path =")) + "path = " + longest +
                   " statext = s gridext = g\n"),
              0);
    EXPECT_EQ(std::string(table[1].path), longest);
}

// A note after the line's last item never sets a flag or a value, and the
// words between the name and the first item belong to the name; a pair
// after max_conc's number is the next pair, not its unit.
TEST_F(TracerListFixture, NotesNeverChangeAFlagOrAValue) {
    struct Case {
        std::string line;
        int radioactive, evaporating;
        double halfTime, maxConc;
    };
    const std::vector<Case> cases = {
        {kTritium + "   decays to a non_radioactive daughter", 1, 1, 12.32, 5},
        {kChloride + "  -- evaporating in summer? max_conc = 99 there", 0, 0, -9999.0, 10},
        {"Chloride (road salt) " + kChloride.substr(9), 0, 0, -9999.0, 10},
        {"Cl non_radioactive non_evaporating min_conc = 0 max_conc = 7 soilini = 1.5 gwini = 2 "
         "statcode = 0 gridcode = 0 path = p statext = s gridext = g",
         0, 0, -9999.0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(Read("1\n" + c.line + "\n"), 0) << diag.Text();
        EXPECT_EQ(table[1].radioactive, c.radioactive);
        EXPECT_EQ(table[1].evaporating, c.evaporating);
        EXPECT_EQ(table[1].half_time, c.halfTime);
        EXPECT_EQ(table[1].max_conc, c.maxConc);
    }
    // a near miss of a key is refused naming the key meant
    EXPECT_EQ(Read("1\n" + kChloride.substr(0, kChloride.find("statcode")) +
                   "statcod = 2001 gridcode = 11 path = out/ statext = stat gridext = grid\n"),
              56);
    EXPECT_TRUE(Reported("\"statcod\" is no key of a tracer line (did you mean statcode?)"))
        << diag.Text();
}

TEST_F(TracerListFixture, FileAndSectionFailures) {
    EXPECT_EQ(ReadFile(dir.File("absent.ctl")), 28);
    EXPECT_TRUE(Reported("error opening " + dir.File("absent.ctl")));
    testutil::WriteFile(dir.File("nosection.ctl"), "[snow_model]\n0\n60\n");
    EXPECT_EQ(ReadFile(dir.File("nosection.ctl")), 17);
    EXPECT_TRUE(Reported("error in control file " + dir.File("nosection.ctl") +
                         ", [substance_transport]; (EOF)not found!"));
    // the file ends before the second tracer line
    EXPECT_EQ(Read("2\n" + kChloride + "\n"), 56);
    EXPECT_TRUE(Reported("error reading parameters for tracer 2:\n need a key word \"radioactive\""));
}

// A refused tracer line is named: the control file, its line (after an
// empty line, written with tabs), the section, the tracer and the line as
// written.
TEST_F(TracerListFixture, ARefusedLineNamesItsLine) {
    auto replaced = [](std::string line, const std::string& from, const std::string& to) {
        line.replace(line.find(from), from.size(), to);
        return line;
    };
    const struct {
        std::string line, message;
    } cases[] = {
        {replaced(kChloride, "non_evaporating", "dry"),
         "need a key word \"evaporating\" or \"non_evaporating\""},
        {replaced(kChloride, "min_conc = 0", "min_conc = x"), "error reading min_conc for tracer 1"},
        {replaced(kTritium, "12.32 d", "12.32 days"), "no \"d\" for measure found!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // line 6, after an empty line 5, its blanks tabs
        std::string tabbed = c.line;
        for (char& ch : tabbed)
            if (ch == ' ') ch = '\t';
        const std::string text = "[other]\n1\n[substance_transport]\n1\n\n" + tabbed + "\n";
        std::vector<CopyLineOrigin> lines;
        int64_t number = 1;
        lines.push_back({0, number});
        for (size_t i = 0; i + 1 < text.size(); ++i)
            if (text[i] == '\n') lines.push_back({static_cast<int64_t>(i + 1), ++number});
        testutil::WriteFile(dir.File("run.ctl"), text);
        NoteControlFileCopy(dir.File("run.ctl"), "run.ctl", lines);
        diag.console.str("");
        EXPECT_EQ(ReadFile(dir.File("run.ctl")), 56);
        EXPECT_TRUE(Reported(c.message)) << diag.Text();
        EXPECT_TRUE(Reported(" (error in control file run.ctl at line 6, [substance_transport], "
                             "tracer 1: the line reads \"" + c.line + "\")"))
            << diag.Text();
    }
}
