// The multilayer land-use table and the irrigation table with its schedules.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "frame/writtenforms.h"
#include "tables/irrtable.h"
#include "tables/multilayer.h"
#include "tablefixture.h"

using namespace tabletest;

// Writes short table texts to temporary files, runs the multilayer and irrigation readers on them,
// and checks the resulting tables or the failure code and diagnostic text. A table is an array
// whose element 0 holds the number of entries in its code field; the entries themselves start at
// 1, and so do the lists inside them. Good input is compared field by field, or by printing two
// tables to text and comparing the strings, which shows that layout and notes change nothing. Bad
// input runs through arrays of cases, each with its own directory and diagnostic stream. The tests
// own the tables they read and hand them back to the matching free function.
TEST(MultilayerTable, EntriesListsAndDefaults) {
    // The directory is declared before the stream and the file that are built from it, so it is
    // destroyed after them.
    TempDir dir;
    CapturedDiag diag(dir);
    TextFile f(dir,
               "3 entries\n"
               "11 forest { Landuse_Layers = 5, 12, 3; }\n"
               "12 orchard { Landuse_Layers = 7,\n 8, 9;\n  k_extinct = 0.5;\n  LAI_scale = 4; }\n"
               "13 park { Landuse_Layers = 1, 2, -9999; k_extinct = 0; }\n");
    multilayer_landuse_class* t = nullptr;
    // CodeOf gives 0 when the reader ends without a failure. ASSERT is needed here because the
    // lines below index into t, which is still null if the read failed.
    ASSERT_EQ(CodeOf([&] { t = ReadMultilayerLanduseBody(diag.get(), f.file); }), 0) << diag.Text();
    ASSERT_EQ(t[0].code, 3);
    EXPECT_EQ(t[1].code, 11);
    EXPECT_EQ(t[1].code_read, 11);
    EXPECT_STREQ(t[1].name, "forest");
    // Checked with ASSERT before the loop below, which reads both lists up to slot 3.
    ASSERT_EQ(t[1].layer_count, 3);
    // Slot 0 of a layer list holds the number of layers and the codes follow from slot 1, so "5,
    // 12, 3" is stored as 3, 5, 12, 3. The first 3 is the count, the last one a code.
    const int codes[4] = {3, 5, 12, 3};
    for (int i = 0; i <= 3; ++i) {
        EXPECT_EQ(t[1].layer_codes[i], codes[i]);
        EXPECT_EQ(t[1].layer_codes_read[i], codes[i]);
    }
    // The forest entry names neither k_extinct nor LAI_scale, so this line and the next pin the
    // defaults 0.3 and 10.
    EXPECT_DOUBLE_EQ(t[1].k_extinct, 0.3);
    EXPECT_DOUBLE_EQ(t[1].LAI_scale, 10.0);
    // The orchard list breaks its line after "7,", so code 8 in slot 2 shows that a list runs on
    // to its semicolon and not to the line end.
    EXPECT_EQ(t[2].layer_codes[2], 8);
    EXPECT_DOUBLE_EQ(t[2].k_extinct, 0.5);
    EXPECT_DOUBLE_EQ(t[2].LAI_scale, 4);
    // -9999 is stored like any other code and takes up a slot; it neither ends the list nor is
    // refused.
    EXPECT_EQ(t[3].layer_codes[3], -9999);
    // A 0 written in the file stays 0. It must not be taken for a missing key and replaced by the
    // default 0.3.
    EXPECT_DOUBLE_EQ(t[3].k_extinct, 0);
    FreeMultilayerTable(t);
}

namespace {
// The values of a multilayer table as text, every digit kept.
std::string TableText(const multilayer_landuse_class* t) {
    std::ostringstream s;
    // 17 significant digits are enough to tell any two different doubles apart, so equal text
    // means equal values and a small reading difference is not rounded away.
    s.precision(17);
    for (int e = 1; e <= t[0].code; ++e) {
        s << t[e].code << ' ' << t[e].name << ' ' << t[e].k_extinct << ' ' << t[e].LAI_scale;
        // Starts at slot 0 so that the layer count is part of the compared text as well.
        for (int k = 0; k <= t[e].layer_count; ++k) s << ' ' << t[e].layer_codes[k];
        s << '\n';
    }
    return s.str();
}
}  // namespace

// Entries written as people write them read as written plain: a comment
// after each line's values, empty lines and lines of blanks before each
// line, tabs, Windows line ends.
TEST(MultilayerTable, EveryWrittenFormReadsAsThePlainTable) {
    const std::string plain =
        "3 entries\n"
        "11 forest { Landuse_Layers = 5, 12, 3; }\n"
        "12 orchard { Landuse_Layers = 7,\n 8, 9;\n  k_extinct = 0.5;\n  LAI_scale = 4; }\n"
        "13 park { Landuse_Layers = 1, 2, -9999;\n k_extinct = 0;\n}\n";
    // Reads one text in a fresh directory and returns the failure code. The string passed in
    // receives the printed table on success and the diagnostic text on failure, so the caller can
    // show it as the assertion message in both cases.
    auto read = [](const std::string& text, std::string& values) {
        TempDir dir;
        CapturedDiag diag(dir);
        TextFile f(dir, text);
        // Starts as null because the free call below also runs after a failed read, when nothing
        // was assigned.
        multilayer_landuse_class* t = nullptr;
        const int code = CodeOf([&] { t = ReadMultilayerLanduseBody(diag.get(), f.file); });
        values = code == 0 ? TableText(t) : diag.Text();
        FreeMultilayerTable(t);
        return code;
    };
    std::string expected;
    // The plain form supplies the reference text. If it failed to read, expected would hold
    // diagnostics and the comparisons below would mean nothing, so the test stops here.
    ASSERT_EQ(read(plain, expected), 0) << expected;
    for (const frametest::WrittenForm& form : frametest::WrittenForms(plain)) {
        std::string values;
        ASSERT_EQ(read(form.text, values), 0) << form.label << "\n" << values;
        EXPECT_EQ(values, expected) << form.label;
    }
}

// Only commas separate codes. "5 12 3" therefore counts as a single item, of which the leading 5
// is taken and the rest is dropped without a failure.
TEST(MultilayerTable, BlankSeparatedCodesGiveOneLayer) {
    int32_t* list = nullptr;
    int32_t count = 0;
    // The parser is called directly here, with a null diagnostic stream, which this successful
    // path accepts.
    ASSERT_TRUE(multilayer_landuse_class::ParseCodeList(
        nullptr, {"[multilayer_landuse]", kMultilayerParseError}, "{ Landuse_Layers = 5 12 3; }",
        "Landuse_Layers", list, count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(list[1], 5);
    // The parser allocates the list with new[] and the caller owns it afterwards.
    delete[] list;
}

// The code separates the kinds of failure: 111 for entries with differing layer counts, 112 for a
// missing Landuse_Layers key, and 110 for the remaining cases, which concern a count, value or
// block that cannot be read. The message is matched as a part of the diagnostic text, so a case
// may give just a fragment of it.
TEST(MultilayerTable, Failures) {
    struct Case {
        const char* label;
        const char* text;
        int code;
        const char* message;
    } cases[] = {
        {"unequal layers", "2\n1 a { Landuse_Layers = 1, 2, 3; }\n2 b { Landuse_Layers = 1, 2; }\n",
         111,
         "FATAL: \nThe numbers of landuse layers has to be equal for all multilayer-landuse types\n"
         "(here: multilayer-landuse type 2: 2 layers, but multilayer-landuse type 1: 3 layers)\n\n"},
        {"no layer key", "1\n1 a { k_extinct = 1; }\n", 112,
         "FATAL: multiple landuse table: parameter Landuse_Layers not found "},
        {"end inside a block", "1\n1 a { Landuse_Layers = 1, 2;\n", 110,
         "the control file ends within entry 1 of 1"},
        // a block never reads into the next section
        {"a block without its brace before the next section",
         "1\n1 a { Landuse_Layers = 1, 2;\n[landuse_table]\n1\n7 meadow { RootDist = 1; }\n", 110,
         "FATAL: multilayer_landuse_table: the section ends within entry 1 of 1 (missing entry "
         "or closing \"}\"): the next line begins [landuse_table]"},
        {"no codes", "1\n1 a { Landuse_Layers = x; }\n", 110,
         "FATAL: multilayer_landuse_table code 1: some parameters could not be read\n"},
        {"negative count", "-3\n", 110, "the number of entries could not be read"},
        {"extinction not finite", "1\n1 a { Landuse_Layers = 1, 2; k_extinct = inf; }\n", 110,
         "FATAL: multilayer_landuse_table code 1: k_extinct is inf, which is not a finite number"},
        {"scaling not finite", "1\n1 a { Landuse_Layers = 1, 2; LAI_scale = nan; }\n", 110,
         "FATAL: multilayer_landuse_table code 1: LAI_scale is nan, which is not a finite number"},
        // a value is one word that must be a number to its end
        {"code not an integer", "1\n1 a { Landuse_Layers = 12O, 2; }\n", 110,
         "FATAL: error in [multilayer_landuse], code 1: Landuse_Layers item 1 is \"12O\", which "
         "is not an integer"},
        {"decimal comma", "1\n1 a { Landuse_Layers = 1, 2; k_extinct = 0,3; }\n", 110,
         "FATAL: error in [multilayer_landuse], code 1: k_extinct is \"0,3\", which is not a "
         "number"},
        {"count word", "2x\n", 110,
         "FATAL: error in multilayer_landuse_table: the number of entries is \"2x\", which is not "
         "an integer"},
    };
    for (const Case& c : cases) {
        // A new stream for each case keeps a message written by an earlier case from satisfying
        // the search below.
        TempDir d;
        CapturedDiag cd(d);
        TextFile f(d, c.text);
        multilayer_landuse_class* t = nullptr;
        // EXPECT lets the loop go on after a mismatch, so one run reports all failing cases by
        // label.
        EXPECT_EQ(CodeOf([&] { t = ReadMultilayerLanduseBody(cd.get(), f.file); }), c.code) << c.label;
        EXPECT_TRUE(cd.Contains(c.message)) << c.label << "\n" << cd.Text();
        FreeMultilayerTable(t);
    }
}

namespace {
// Month lengths indexed by month number 1 to 12, with 28 days for February. Slot 0 repeats the 31
// of December. The expected dates depend on these lengths: 25 December plus 7 days is day 32,
// which becomes 1 January.
const int32_t kMonths[13] = {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Fixture that owns one irrigation table. The destructor frees it even when a failed ASSERT leaves
// the test early.
struct IrrigationTest : ::testing::Test {
    // Must stay ahead of diag, whose initializer uses it; members are built in the order of their
    // declaration.
    TempDir dir;
    CapturedDiag diag{dir};
    irrigation_rule* table = nullptr;
    ~IrrigationTest() override { FreeIrrigationTable(table); }
    // Returns the failure code and leaves the table in the member. The old pointer is overwritten
    // without being freed, so a test that reads again has to free the table first. The text file
    // lives only for this call, while the table is used after it.
    int Read(const std::string& text) {
        TextFile f(dir, text);
        return CodeOf([&] { table = ReadIrrigationTableBody(diag.get(), f.file, kMonths); });
    }
    struct Date { int month, day; double amount; };
    // Compares the dates of a rule in stored order. The expected list counts from 0 and the rule's
    // arrays from 1, hence k + 1 below.
    void ExpectDates(const irrigation_rule& r, std::vector<Date> dates) {
        // Stops before the loop can index past the stored dates, or into null arrays when the rule
        // has none. ASSERT leaves only this helper; the calling test carries on.
        ASSERT_EQ(r.tabcnt, static_cast<int>(dates.size()));
        for (size_t k = 0; k < dates.size(); ++k) {
            EXPECT_EQ(r.month[k + 1], dates[k].month) << k;
            EXPECT_EQ(r.day[k + 1], dates[k].day) << k;
            EXPECT_DOUBLE_EQ(r.amount[k + 1], dates[k].amount) << k;
        }
    }
};
}  // namespace

TEST_F(IrrigationTest, AllFourMethods) {
    ASSERT_EQ(Read("7\n"
                   "1 fixed 1 1 30 10 2  5 1 20  6 15 25.5\n"
                   "2 sched 2 2 30 10 starting from 5 1 with 10 mm to 5 21 with 20 mm every 10 day\n"
                   "3 suction 3 1 40 12\n"
                   "4 ratio 4 2 0.7\n"
                   "5 twice 2 1 30 10 starting from 12 25 with 5 mm 3 times every 7 days; "
                   "starting from 3 1 with 8 mm 2 times every 3 days\n"
                   "6 limits 2 1 30 10 starting from 14 40 with 5 mm 1 times every 7 days; "
                   "starting from 4 31 with 6 mm 1 times every 7 days\n"
                   "7 late 2 1 30 10 starting from 5 25 with 10 mm to 6 28 with 10 mm every 10 day\n"),
              0)
        << diag.Text();
    ASSERT_EQ(table[0].code, 7);
    EXPECT_STREQ(table[1].name, "fixed");
    EXPECT_EQ(table[1].origin, 1);
    EXPECT_DOUBLE_EQ(table[1].psi_dry, 30);
    ExpectDates(table[1], {{5, 1, 20}, {6, 15, 25.5}});
    // Between the two given dates the amount follows a straight line: 11 May lies 10 of 20 days
    // along, so it gets 10 + (20 - 10) * 10 / 20 = 15 mm.
    ExpectDates(table[2], {{5, 1, 10}, {5, 11, 15}, {5, 21, 20}});
    EXPECT_EQ(table[3].method, 3);
    EXPECT_EQ(table[3].tabcnt, 0);
    // A rule without dates has null arrays, so tabcnt must be checked before month, day or amount
    // is read.
    EXPECT_EQ(table[3].month, nullptr);
    EXPECT_DOUBLE_EQ(table[3].psi_wet, 12);
    // Method 4 reads only the ratio; its suctions are fixed.
    EXPECT_DOUBLE_EQ(table[4].min_etr_etp, 0.7);
    EXPECT_DOUBLE_EQ(table[4].psi_dry, 20.0);
    EXPECT_DOUBLE_EQ(table[4].psi_wet, 3.45);
    // 25 December plus 7 days gives 1 January, and 7 more give 8 January. The second scheme is
    // appended after the first, so dates stand in the order written and are not sorted through the
    // year.
    ExpectDates(table[5], {{12, 25, 5}, {1, 1, 5}, {1, 8, 5}, {3, 1, 8}, {3, 4, 8}});
    // Dates outside the calendar are pulled back to the nearest valid one and not refused: month
    // 14 becomes 12, day 40 becomes 31, and 31 April becomes 30 April.
    ExpectDates(table[6], {{12, 31, 5}, {4, 30, 6}});
    // The end date is passed in the next month: the schedule stops, it does not run on.
    ExpectDates(table[7], {{5, 25, 10}, {6, 4, 10}, {6, 14, 10}, {6, 24, 10}});
}

// A note after the last scheme of a schedule adds no date and changes none,
// whatever words it holds ("to" in "stop", a further "starting from"); the
// schemes read as their plain text does.
TEST_F(IrrigationTest, NotesAfterASchedule) {
    // The two ways to write a scheme: from one date to another with interpolated amounts, and a
    // fixed number of repeats with one amount.
    const std::string form1 = "starting from 5 1 with 10 mm to 5 21 with 20 mm every 10 days";
    const std::string form2 = "starting from 12 25 with 5 mm 3 times every 7 days";
    const std::vector<std::string> notes = {
        "", "; stop in autumn", "   lawn; stop in autumn", " -- starting from 6 1 in wet years",
        "; to be checked", " times two?"};
    for (const std::string& note : notes) {
        SCOPED_TRACE(note);
        // The note is tried after a rule with one scheme and after a rule with two. The first rule
        // is followed by another, so a note that swallowed the next line would show up too.
        ASSERT_EQ(Read("2\n1 lawn 2 1 30 10 " + form1 + note + "\n2 beds 2 1 30 10 " + form2 +
                       "; " + form1 + note + "\n"),
                  0)
            << diag.Text();
        ExpectDates(table[1], {{5, 1, 10}, {5, 11, 15}, {5, 21, 20}});
        ExpectDates(table[2], {{12, 25, 5}, {1, 1, 5}, {1, 8, 5}, {5, 1, 10}, {5, 11, 15},
                               {5, 21, 20}});
        // Read assigns a new table on the next pass, so this one is released first.
        FreeIrrigationTable(table);
    }
    // commas, units per day and schemes without ";" read as the plain text
    ASSERT_EQ(Read("1\n1 lawn 2 1 30 10 starting from 5 1 with 10 mm/d, to 5 21 with 20 mm/d, "
                   "every 10 days, starting from 12 25 with 5 mm 3 times every 7 days\n"),
              0)
        << diag.Text();
    // The list equals that of the two schemes written plainly: "mm/d" and the commas leave the
    // amounts unchanged, and the second "starting from" opens a new scheme without a semicolon.
    ExpectDates(table[1], {{5, 1, 10}, {5, 11, 15}, {5, 21, 20}, {12, 25, 5}, {1, 1, 5}, {1, 8, 5}});
}

TEST_F(IrrigationTest, ScheduleEnds) {
    ASSERT_EQ(Read("3\n"
                   "1 a 2 1 30 10 starting from 5 25 with 10 mm to 6 5 with 10 mm every 10 days\n"
                   "2 b 2 1 30 10 starting from 5 30 with 10 mm to 6 5 with 30 mm every 10 days\n"
                   "3 c 2 1 30 10 starting from 6 10 with 10 mm to 6 5 with 30 mm every 10 days\n"),
              0)
        << diag.Text();
    // 25 May plus 10 days is day 35, which is 4 June and still before the end on 5 June. The next
    // step, 14 June, lies past the end and is dropped.
    ExpectDates(table[1], {{5, 25, 10}, {6, 4, 10}});
    // The first step from 30 May would be 9 June, past the end on 5 June, so a single date
    // remains. It carries the end amount of 30 mm, not the 10 mm of the start.
    ExpectDates(table[2], {{5, 30, 30}});
    // A start later than the end within the year is no failure: the rule is read and simply has no
    // dates. The schedule does not wrap into the next year.
    EXPECT_EQ(table[3].tabcnt, 0);
}

// The cases share code 29, so only the message shows which check refused the input. The fragments
// also pin the limits: amounts from 0 to 1000, a ratio of at most 1, names of at most 49
// characters and repeats from 1 to 100000.
TEST_F(IrrigationTest, FailuresEndWithCode29) {
    struct Case {
        const char* label;
        const char* text;
        const char* message;
    } cases[] = {
        {"neither to nor times", "1\n1 a 2 1 30 10 starting from 5 1 with 10 mm every 10 days\n",
         "FATAL: irrigation description for irrigation type 1 is wrong there are 4 possible ways"},
        {"interval 0", "1\n1 a 2 1 30 10 starting from 5 1 with 10 mm 3 times every 0 days\n",
         "must be 1 or more"},
        {"repeat 0", "1\n1 a 2 1 30 10 starting from 5 1 with 10 mm 0 times every 3 days\n",
         "must be 1 or more"},
        {"no with", "1\n1 a 2 1 30 10 starting from 5 1 10 mm to 5 3 with 4 mm every 3 days\n",
         "is wrong there are 4 possible ways"},
        {"psi", "1\n1 a 3 1 x\n", "FATAL: for irrigation code 1: psi_dry or psi_wet could not be read correctly\n"},
        {"date", "1\n1 a 1 1 30 10 2 5 1\n",
         "FATAL: for irrigation code 1 month[1] or day[1] or amount[1] could not be read\n"},
        {"long name", "1\n1 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa 3 1 30 10\n",
         "FATAL: for irrigation code 1: the name \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...\" "
         "has 53 characters, but a name holds at most 49\n"},
        {"negative count", "-1\n", "the number of irrigation rules could not be read"},
        // every number checked as read: finite, fitting its type, in its range
        {"psi not finite", "1\n1 a 3 1 nan 10\n",
         "FATAL: error in [irrigation_table], rule 1: psi_dry is nan, which is not a finite number"},
        {"amount not finite", "1\n1 a 1 1 30 10 1 5 1 inf\n",
         "rule 1: amount[1] is inf, which is not a finite number"},
        {"amount 1e308", "1\n1 a 1 1 30 10 1 5 1 1e308\n",
         "rule 1: amount[1] is 1e+308, which is above 1000"},
        {"negative amount", "1\n1 a 1 1 30 10 1 5 1 -5\n", "rule 1: amount[1] is -5, which is below 0"},
        {"ETR/ETP ratio above 1", "1\n1 a 4 1 2\n", "rule 1: min(ETR/ETP) is 2, which is above 1"},
        // 2^32 + 1 used to read as code 1
        {"code beyond 32 bits", "1\n4294967297 a 3 1 30 10\n",
         "rule 1: code is 4294967297, which is above 2147483647"},
        // not allocated: the file holds no 2147483647 dates
        {"date count beyond the file", "1\n1 a 1 1 30 10 2147483647 5 1 3\n",
         "rule 1: tabcnt is 2147483647, which is above "},
        {"schedule amount 1e308",
         "1\n1 a 2 1 30 10 starting from 5 1 with 1e308 mm 3 times every 3 days\n",
         "rule 1: first amount (XX) is 1e+308, which is above 1000"},
        // 2147483647 repeats used to be expanded into dates without end
        {"schedule repeats beyond a run",
         "1\n1 a 2 1 30 10 starting from 5 1 with 10 mm 2147483647 times every 3 days\n",
         "rule 1: repeat counter (AA) is 2147483647, which is above 100000"},
        {"schedule amount not finite",
         "1\n1 a 2 1 30 10 starting from 5 1 with inf mm 3 times every 3 days\n",
         "is wrong there are 4 possible ways"},
        // a value is one word that must be a number to its end; the rule's
        // own message follows
        {"psi word", "1\n1 a 3 1 3O 10\n",
         "FATAL: error in [irrigation_table], rule 1: psi_dry is \"3O\", which is not a number"},
        {"day not an integer", "1\n1 a 1 1 30 10 1 5 0.5 3\n",
         "rule 1: day[1] is \"0.5\", which is not an integer"},
        {"schedule decimal comma",
         "1\n1 a 2 1 30 10 starting from 5 1 with 1,5 mm 3 times every 3 days\n",
         "rule 1: first amount (XX) is \"1,5\", which is not a number"},
        {"schedule month 0x5",
         "1\n1 a 2 1 30 10 starting from 0x5 1 with 1 mm 3 times every 3 days\n",
         "rule 1: first date (MM DD) is \"0x5\", which is not an integer"},
        {"missing rule", "2\n1 a 3 1 30 10\n",
         "FATAL: for irrigation code 2: code, name, method, or origin could not be read correctly\n"},
    };
    for (const Case& c : cases) {
        TempDir d;
        CapturedDiag cd(d);
        TextFile f(d, c.text);
        irrigation_rule* t = nullptr;
        // The reader is called directly and not through the fixture's Read, because each case
        // needs its own stream and table pointer.
        EXPECT_EQ(CodeOf([&] { t = ReadIrrigationTableBody(cd.get(), f.file, kMonths); }), 29) << c.label;
        EXPECT_TRUE(cd.Contains(c.message)) << c.label << "\n" << cd.Text();
        FreeIrrigationTable(t);
    }
}

namespace {
// Every field of every rule, for comparing two readings of a table.
std::string RulesText(const irrigation_rule* t) {
    std::ostringstream out;
    // Keeps enough digits that two different doubles cannot print alike.
    out.precision(17);
    for (int i = 1; i <= t[0].code; ++i) {
        const irrigation_rule& r = t[i];
        out << r.code << ' ' << r.name << ' ' << r.method << ' ' << r.origin << ' ' << r.psi_dry
            << ' ' << r.psi_wet << ' ' << r.min_etr_etp << ' ' << r.tabcnt << ':';
        // With tabcnt 0 the body never runs, so the null arrays of a rule without dates are not
        // touched.
        for (int k = 1; k <= r.tabcnt; ++k)
            out << ' ' << r.month[k] << '/' << r.day[k] << '=' << r.amount[k];
        out << '\n';
    }
    return out.str();
}
}  // namespace

// Each rule is a row: it begins on a line of its own, its dates may go on
// over lines, and what follows its last value on its line is comment, a
// number among it too.
TEST_F(IrrigationTest, FreeTextAfterARuleIsComment) {
    const std::string plain =
        "4\n"
        "1 fixed 1 1 30 10 3  5 1 20  6 15 25.5\n"
        "  7 1 12\n"
        "2 sched 2 2 30 10 starting from 5 1 with 10 mm to 5 21 with 20 mm every 10 day\n"
        "3 suction 3 1 40 12\n"
        "4 ratio 4 2 0.7\n";
    ASSERT_EQ(Read(plain), 0) << diag.Text();
    // The printed rules are kept as text, so the table can be freed before the variants below are
    // read and compared.
    const std::string expected = RulesText(table);
    FreeIrrigationTable(table);

    // Each note after the lines that end a rule (the fixed dates' second line,
    // the suction and the ratio rule), and the rules apart, tabbed and with
    // Windows line ends.
    const char* const notes[] = {"   note on this line", "   code 1 = grassland [h]",
                                 " -- pumped from the well", "\tsee (2) below",
                                 "   10 mm a day at most", "  4 ratio 4 2 0.7"};
    for (const char* note : notes) {
        // The note follows the last line of rules 1, 3 and 4; the schedule rule stays plain. For
        // rule 1 the date count of 3 tells the reader that its values end after "7 1 12", so even
        // the note "4 ratio 4 2 0.7" must not be taken for a date or for rule 4.
        const std::string text = std::string("4\n") +
                                 "1 fixed 1 1 30 10 3  5 1 20  6 15 25.5\n"
                                 "  7 1 12" + note + "\n"
                                 "2 sched 2 2 30 10 starting from 5 1 with 10 mm to 5 21 with 20 "
                                 "mm every 10 day\n"
                                 "3 suction 3 1 40 12" + note + "\n"
                                 "4 ratio 4 2 0.7" + note + "\n";
        ASSERT_EQ(Read(text), 0) << note << "\n" << diag.Text();
        EXPECT_EQ(RulesText(table), expected) << note;
        FreeIrrigationTable(table);
    }
    // The same four rules with blank lines between and inside them and the dates spread over more
    // lines. They must print the same text as the plain form.
    ASSERT_EQ(Read("4\r\n\r\n"
                   "1\tfixed 1 1 30 10 3\r\n\t5 1 20\r\n\r\n  6 15\t25.5\r\n 7 1 12\r\n\n"
                   "2 sched 2 2 30 10\tstarting  from 5 1 with\t10 mm to 5 21 with 20 mm every "
                   "10 day\r\n"
                   " \t\n3 suction 3 1 40 12\r\n4 ratio 4 2 0.7\r\n"),
              0)
        << diag.Text();
    EXPECT_EQ(RulesText(table), expected);
    FreeIrrigationTable(table);

    // Two rules on one line: the second is the first one's comment, and the
    // rule missing at the next section says where it went.
    EXPECT_EQ(Read("4\n"
                   "1 fixed 1 1 30 10 3  5 1 20  6 15 25.5 7 1 12\n"
                   "2 sched 2 2 30 10 starting from 5 1 with 10 mm to 5 21 with 20 mm every 10 day\n"
                   "3 suction 3 1 40 12   4 ratio 4 2 0.7\n"
                   "[landuse_table]\n"),
              29);
    EXPECT_TRUE(diag.Contains(
        "FATAL: for irrigation code 4: code, name, method, or origin could not be read "
        "correctly\n(the rule before it ends in \"4 ratio 4 2 0.7\", which is read as a comment: "
        "each rule begins on a line of its own)"))
        << diag.Text();
}

// A rule's dates end at the next section: the dates missing there are
// refused, and the header is not read as a date.
TEST_F(IrrigationTest, TheNextSectionEndsARule) {
    // The rule announces three dates and gives two. The "1 2 3" after the header would pass as a
    // third date, so the read succeeds wrongly if the header is skipped instead of ending the
    // rule.
    EXPECT_EQ(Read("1\n1 fixed 1 1 30 10 3  5 1 20\n6 15 25.5\n[landuse_table]\n1 2 3\n"), 29);
    EXPECT_TRUE(diag.Contains(
        "FATAL: for irrigation code 1 month[3] or day[3] or amount[3] could not be read\n"))
        << diag.Text();
}
