// The model-wide sections: output control and options, output list,
// coordinates, meteorological names, model time (days clamped to their
// month in their own year), radiation-correction switch and sub-step count.
#include <string>

#include "setupfix.h"

using setuptest::ControlFile;
using setuptest::SetupHarness;

namespace {

// Writes the control file and runs the set-up up to (not including) step.
int RunTo(SetupHarness& h, const ControlFile& control, int32_t step) {
    // Returns the set-up's status: 0 when the steps ran through, else the code of the refusal,
    // which the tests below expect as 17 or 97. The control file has to be on disk first, because
    // the steps read it by this path and the error messages quote the same path.
    setuptest::WriteText(h.Path("model.ctl"), control.Text());
    // EXPECT rather than ASSERT, because GoogleTest allows ASSERT only in functions that return
    // void. A failed construction is therefore reported, but the steps still run.
    EXPECT_EQ(h.Construct(), 0);
    return h.RunStepsUntil(step);
}

}  // namespace

// Step 1 as the limit is enough for the tests of this section: output control, output list,
// coordinates and meteorological names are all read before it. Values out of range are replaced
// here without ending the run, unlike a report interval below 1, which the next test covers.
TEST(Settings, OutputControlValuesAndCorrections) {
    // The four lines of values stand in the order of the fields after them. In the first row 3
    // becomes 1, 7 becomes 0 and -30 becomes 0; in the last row -1 becomes 1 as the second value
    // but 0 as the third. That row also shows that words after a number, as in "6 hours", are
    // skipped.
    struct {
        const char* values;
        int32_t report, warnings, unit;
        double minutes;
    } const cases[] = {
        {"24\n3\n7\n-30\n", 24, 1, 0, 0},
        {"1\n0\n1\n30.5\n", 1, 0, 1, 30.5},
        {"6 hours\n-1 signed\n-1\n60 # minutes\n", 6, 1, 0, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values);
        SetupHarness h;
        ControlFile control;
        // Adds an empty line after the four values, which ends the option lines before they can
        // begin.
        control.outputInterval = std::string("[output_interval]\n") + c.values + "\n";
        ASSERT_EQ(RunTo(h, control, 1), 0) << h.Console();
        EXPECT_EQ(h.ini->reportIntervalSetting, c.report);
        EXPECT_EQ(h.ini->searchWarnings, c.warnings);
        EXPECT_EQ(h.ini->routedDischargeUnit, c.unit);
        EXPECT_DOUBLE_EQ(h.ini->min_to_int_end, c.minutes);
        // stepShift holds the same span in hours and must follow the corrected minutes: 30.5 gives
        // about 0.508, while the written -30 gives 0 and not -0.5.
        EXPECT_DOUBLE_EQ(h.ini->stepShift, c.minutes / 60);
    }
}

TEST(Settings, ReportIntervalMustBePositive) {
    for (const char* value : {"0", "-6"}) {
        SCOPED_TRACE(value);
        SetupHarness h;
        ControlFile control;
        // The other three values are valid zeros, so the refusal can only come from the report
        // interval.
        control.outputInterval = std::string("[output_interval]\n") + value + "\n0\n0\n0\n\n";
        EXPECT_EQ(RunTo(h, control, 1), 17);
        // Looks for the number as it was written, so a message that showed a replaced value would
        // fail.
        EXPECT_NE(h.Console().find(std::string("but it is ") + value), std::string::npos)
            << h.Console();
    }
}

TEST(Settings, OptionLinesUpToTheFirstEmptyLine) {
    // Four things are checked at once: keys with and without blanks around "=", comments between
    // options, options that continue behind the next section's heading, and the empty line as the
    // end.
    SetupHarness h;
    ControlFile control;
    // comment lines, however indented, do not end the options; they run on
    // into [output_list]
    control.outputInterval =
        "[output_interval]\n24\n0\n0\n0\n  WriteAsciiGrids = 1\n   # the folders\n"
        "\t# in and out\nInitialStateDirectory = in/\nDefaultOutputDirectory=out/\n";
    // The count 0 is followed directly by an option, which still counts because no empty line has
    // come yet. The empty line then ends the options, so WriteAsciiGrids = 0 under [later] must
    // not undo the 1 set above. If reading went on past it, the first check below would fail.
    control.outputList = "[output_list]\n0\nWriteDoubleGrids = 1\n\n[later]\nWriteAsciiGrids = 0\n";
    ASSERT_EQ(RunTo(h, control, 1), 0) << h.Console();
    EXPECT_TRUE(h.ini->WriteAsciiGrids);
    EXPECT_TRUE(h.ini->WriteDoubleGrids);
    EXPECT_STREQ(h.ini->InitialStateDirectory, "in/");
    EXPECT_STREQ(h.ini->DefaultOutputDirectory, "out/");
}

// Each option line is taken whole or refused, naming the control file's
// line and the word: a key that is none of the four (misspelt, another case),
// a key found only inside another word or value, a value followed by further
// words (a folder with a blank would be cut at it), an option line after the
// empty line that ends them.  Free text after that empty line stays allowed.
TEST(Settings, OptionLinesAreTakenWholeOrRefused) {
    struct {
        const char* label;
        const char* options;   // the lines after the fourth value (line 6 on)
        int code;
        const char* message;   // for a refusal
        const char* output;    // the output folder taken, when code is 0
    } const cases[] = {
        {"misspelt key", "DefaultOutputDirectoy = out/\n\n", 17,
         "at line 6, [output_interval]: \"DefaultOutputDirectoy\" is no option (did you mean "
         "DefaultOutputDirectory?)", nullptr},
        {"key in lower case", "WriteAsciiGrids = 1\ndefaultoutputdirectory = out/\n\n", 17,
         "at line 7, [output_interval]: \"defaultoutputdirectory\" is no option (did you mean "
         "DefaultOutputDirectory?)", nullptr},
        {"misspelt input folder", "InitialStateDirectoy = st/\n\n", 17,
         "\"InitialStateDirectoy\" is no option (did you mean InitialStateDirectory?)", nullptr},
        {"key without =", "WriteAsciiGrids 1\n\n", 17,
         "at line 6, [output_interval]: WriteAsciiGrids is written without \"=\" and a value",
         nullptr},
        {"folder with a blank", "DefaultOutputDirectory = run 1/\n\n", 17,
         "at line 6, [output_interval]: the value of DefaultOutputDirectory is \"run\" followed "
         "by \"1/\"", nullptr},
        {"flag and folder followed by comments",
         "WriteAsciiGrids = 1   grids as text\nDefaultOutputDirectory = out/ -- results of run 1/\n\n",
         0, nullptr, "out/"},
        {"an option after an empty line", "WriteAsciiGrids = 1\n\nDefaultOutputDirectory = out/\n",
         17,
         "at line 8, [output_interval]: the option line \"DefaultOutputDirectory = out/\" stands "
         "after the empty line 7", nullptr},
        {"free text after the empty line", "DefaultOutputDirectory = out/\n\nnotes of the run\n",
         0, nullptr, "out/"},
        {"another key inside the value", "DefaultOutputDirectory = feb_InitialStateDirectory/\n\n",
         0, nullptr, "feb_InitialStateDirectory/"},
        {"Windows line ends", "DefaultOutputDirectory = out/\r\n\r\n", 0, nullptr, "out/"},
        {"an option after a Windows empty line",
         "WriteAsciiGrids = 1\r\n\r\nDefaultOutputDirectory = out/\r\n", 17,
         "at line 8, [output_interval]: the option line \"DefaultOutputDirectory = out/\" stands "
         "after the empty line 7", nullptr},
        {"free text after a Windows empty line",
         "DefaultOutputDirectory = out/\r\n\r\n-- notes --\r\n", 0, nullptr, "out/"},
        {"indented comments before and among the options",
         "   # the folder\n\t# of the results\nDefaultOutputDirectory = out/\n  # end\n\n", 0,
         nullptr, "out/"},
        {"folder ending in a backslash", "DefaultOutputDirectory = out\\\n\n", 17,
         "at line 6, [output_interval]: the value of DefaultOutputDirectory, \"out\\\", ends in a "
         "backslash", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SetupHarness h;
        ControlFile control;
        // No empty line is added here, since the place and form of the line that ends the options
        // is part of what the cases vary.
        control.outputInterval = std::string("[output_interval]\n24\n0\n0\n0\n") + c.options;
        // ASSERT leaves the whole test at the first wrong code, because the checks after it depend
        // on whether the case was refused or accepted.
        ASSERT_EQ(RunTo(h, control, 1), c.code) << h.Console();
        if (c.code != 0) {
            // Checked apart from the case's own message, because not every message in the table
            // includes the line number. This way the file and the words " at line " are required
            // for each refusal.
            EXPECT_NE(h.Console().find("error in control file " + h.Path("model.ctl") +
                                       " at line "),
                      std::string::npos)
                << h.Console();
            EXPECT_NE(h.Console().find(c.message), std::string::npos) << h.Console();
            continue;
        }
        ASSERT_NE(h.ini->DefaultOutputDirectory, nullptr);
        EXPECT_STREQ(h.ini->DefaultOutputDirectory, c.output);
        // No accepted case sets the input folder, so it must stay null. This matters most for the
        // value feb_InitialStateDirectory/, where a plain search for the key would find it inside
        // the output folder's name.
        EXPECT_EQ(h.ini->InitialStateDirectory, nullptr);
    }
}

// A line may hold several options: every pair is read, and a line gives the
// flags and folders that the same options on lines of their own give.  A
// near miss or a second pair of one key on the line is refused naming it.
TEST(Settings, EveryOptionOfALineIsRead) {
    // Holds copies of the four option results, so that two runs can be compared after their
    // harnesses are gone. The folders are std::string for that reason, and a folder that was not
    // given is stored as an empty string.
    struct Taken {
        bool ascii, binaryDouble;
        std::string in, out;
    };
    // Runs one set-up and hands back its results in taken, or the console text when a refusal is
    // expected. The branch goes by the expected code, not by the one the run returned, and taken
    // is left untouched for a refusal. Both return statements must yield std::string, since the
    // lambda's return type is deduced from them.
    const auto read = [](const std::string& options, int code, Taken& taken) {
        SetupHarness h;
        ControlFile control;
        control.outputInterval = "[output_interval]\n24\n0\n0\n0\n" + options + "\n";
        EXPECT_EQ(RunTo(h, control, 1), code) << h.Console();
        if (code != 0) return h.Console();
        taken = {h.ini->WriteAsciiGrids, h.ini->WriteDoubleGrids,
                 h.ini->InitialStateDirectory ? h.ini->InitialStateDirectory : "",
                 h.ini->DefaultOutputDirectory ? h.ini->DefaultOutputDirectory : ""};
        return std::string();
    };
    // Each pair must give equal results, whatever the order of the keys, the blanks around "=" or
    // the line end. The third line has an "=" in its trailing remark, "leg 2 = from in/", which
    // must be taken neither as an option nor as a reason to refuse the line.
    const struct {
        const char* oneLine;
        const char* ownLines;
    } sound[] = {
        {"WriteAsciiGrids = 0   WriteDoubleGrids = 1\n",
         "WriteAsciiGrids = 0\nWriteDoubleGrids = 1\n"},
        {"WriteDoubleGrids=1 WriteAsciiGrids =0  binary doubles\n",
         "WriteAsciiGrids = 0\nWriteDoubleGrids = 1\n"},
        {"InitialStateDirectory = in/ DefaultOutputDirectory = out/ -- leg 2 = from in/\n",
         "InitialStateDirectory = in/\nDefaultOutputDirectory = out/\n"},
        {"WriteAsciiGrids = 1 DefaultOutputDirectory= out/\r\n",
         "WriteAsciiGrids = 1\nDefaultOutputDirectory = out/\n"},
    };
    // The same options are read in two separate set-ups, and the results are compared field by
    // field. The form with one option per line serves as the reference, so no expected values need
    // to be listed in the table.
    for (const auto& c : sound) {
        SCOPED_TRACE(c.oneLine);
        Taken one{}, own{};
        ASSERT_EQ(read(c.oneLine, 0, one), "");
        ASSERT_EQ(read(c.ownLines, 0, own), "");
        EXPECT_EQ(one.ascii, own.ascii);
        EXPECT_EQ(one.binaryDouble, own.binaryDouble);
        EXPECT_EQ(one.in, own.in);
        EXPECT_EQ(one.out, own.out);
        EXPECT_FALSE(own.ascii && own.binaryDouble && own.in.empty() && own.out.empty());
    }
    // In both lines the first pair is sound and the second is at fault, so a reader that stopped
    // after the first pair would accept them.
    const struct {
        const char* options;
        const char* message;
    } refused[] = {
        {"WriteAsciiGrids = 0   WriteDubleGrids = 1\n",
         "at line 6, [output_interval]: \"WriteDubleGrids\" is no option (did you mean "
         "WriteDoubleGrids?)"},
        {"WriteAsciiGrids = 0   WriteAsciiGrids = 1\n",
         "at line 6, [output_interval]: WriteAsciiGrids is given twice on the line"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.options);
        // Only fills the parameter; with 17 expected, read returns the console text before it
        // assigns anything.
        Taken unused{};
        EXPECT_NE(read(c.options, 17, unused).find(c.message), std::string::npos);
    }
}

TEST(Settings, OutputList) {
    // Code 97 stands for codes that do not rise strictly, so 3 after 3 is refused just as 5 after
    // 9 is. Code 17 stands for a list that cannot be read, because a code is missing or the count
    // is no number. The count and the codes are compared only for accepted lists.
    struct {
        const char* section;
        int code;
        int32_t count;
        std::vector<int32_t> codes;
    } const cases[] = {
        {"[output_list]\n3\n1\n5 subbasin five\n9\n", 0, 3, {1, 5, 9}},
        {"[output_list]\n0\n", 0, 0, {}},
        {"[output_list]\n2\n3\n3\n", 97, 2, {}},
        {"[output_list]\n2\n9\n5\n", 97, 2, {}},
        {"[output_list]\n2\n3\n", 17, 2, {}},
        {"[output_list]\nnone\n", 17, 0, {}},
        // a number after the count is the first code only when the lines
        // after it hold one code fewer; else it is the count's comment
        {"[output_list]\n2 1\n3\n", 0, 2, {1, 3}},
        {"[output_list]\n2   2 subbasins\n1\n3\n", 0, 2, {1, 3}},
        {"[output_list]\n3  3 of 9 subbasins\n1\n5\n9 outlet\n", 0, 3, {1, 5, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        SetupHarness h;
        ControlFile control;
        control.outputList = c.section;
        // The sections in the table bring no empty line of their own, so one is put between the
        // list and [coordinates].
        control.coordinates = "\n" + control.coordinates;
        ASSERT_EQ(RunTo(h, control, 1), c.code) << h.Console();
        if (c.code == 97) {
            EXPECT_NE(h.Console().find("order of subbasin codes in output_list"), std::string::npos);
            // the line of the code out of order (the count stands on line 8)
            EXPECT_NE(h.Console().find("(error in control file " + h.Path("model.ctl") +
                                       " at line 10, [output_list]: code "),
                      std::string::npos)
                << h.Console();
        }
        if (c.code != 0) continue;
        EXPECT_EQ(h.ini->outputListCount, c.count);
        // An empty list is represented by a null pointer, so code that uses outputList has to look
        // at the count first.
        if (c.count == 0) {
            EXPECT_EQ(h.ini->outputList, nullptr);
        }
        // outputList is indexed from 1 while the expected codes start at 0, hence k + 1: for the
        // list 1, 5, 9 the entry outputList[1] is 1 and outputList[3] is 9.
        for (size_t k = 0; k < c.codes.size(); ++k) EXPECT_EQ(h.ini->outputList[k + 1], c.codes[k]);
    }
}

TEST(Settings, CoordinatesAndMeteorologicalNames) {
    SetupHarness h;
    ControlFile control;
    // Uses fractions and a negative shift, so that a value cut to an integer or stripped of its
    // sign would show. The word after 47.5 must be skipped.
    control.coordinates = "[coordinates]\n47.5 lat\n9.25\n15\n-1.5\n";
    // The first name ends at the first blank, so "first" is not part of it. The second has exactly
    // 200 characters, the longest length accepted; the next test refuses 201.
    control.meteo = "[meteo_data_count]\n2\n[meteo_names]\ntemperature   first\n" +
                    std::string(200, 'p') + "\n";
    ASSERT_EQ(RunTo(h, control, 1), 0) << h.Console();
    EXPECT_DOUBLE_EQ(h.ini->latitude, 47.5);
    EXPECT_DOUBLE_EQ(h.ini->longitude, 9.25);
    EXPECT_DOUBLE_EQ(h.ini->referenceMeridian, 15);
    EXPECT_DOUBLE_EQ(h.ini->timeShift, -1.5);
    // ASSERT, because the names at index 1 and 2 are read next and exist only if the count is 2.
    // Like outputList, meteoNames is indexed from 1.
    ASSERT_EQ(h.ini->meteoInputCount, 2);
    EXPECT_STREQ(h.ini->meteoNames[1], "temperature");
    EXPECT_EQ(std::string(h.ini->meteoNames[2]), std::string(200, 'p'));
}

TEST(Settings, Rejections) {
    // The array is not const, because the control files start out with their defaults and are
    // changed by index below. The indices must be kept in step with the rows when a case is
    // inserted or moved.
    struct {
        const char* title;
        ControlFile control;
        const char* message;
        int code;
    } cases[] = {
        {"missing coordinates section", {}, "[coordinates]; (EOF)not found!", 17},
        {"missing time shift", {}, "time shift of data time to lokal time", 17},
        {"meteorological name of 201 characters", {}, "longer than 200 characters", 17},
        {"negative meteorological input count", {}, "must not be negative", 17},
        // counts no file can hold are not allocated for
        {"meteorological input count beyond the file", {},
         "[meteo_data_count] (2147483647) is larger than the rest of the control file after "
         "[meteo_names] can hold", 17},
        {"output list count beyond the file", {},
         "the number of subbasins in [output_list] (2147483647) is larger than the rest of the "
         "control file can hold", 17},
    };
    cases[0].control.coordinates = "";
    // Gives three of the four values, leaving out the time shift. The meteorological section is
    // emptied as well, so that none of its lines can be taken for the missing number.
    cases[1].control.coordinates = "[coordinates]\n50\n8\n15\n";
    cases[1].control.meteo = "";
    cases[2].control.meteo = "[meteo_data_count]\n1\n[meteo_names]\n" + std::string(201, 'p') + "\n";
    cases[3].control.meteo = "[meteo_data_count]\n-1\n[meteo_names]\n";
    // 2147483647 is the largest value of a signed 32-bit integer, so it passes the range check and
    // is refused only by comparison with what is left of the file. Counts that already fail the
    // range check are in the next test.
    cases[4].control.meteo = "[meteo_data_count]\n2147483647\n[meteo_names]\ntemperature\n";
    cases[5].control.outputList = "[output_list]\n2147483647\n1\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SetupHarness h;
        EXPECT_EQ(RunTo(h, c.control, 1), c.code);
        EXPECT_NE(h.Console().find(c.message), std::string::npos) << h.Console();
    }
}

// Every number of the model-wide sections is checked as it is read: finite,
// an integer fits 32 bits, and in the range its meaning allows.
TEST(Settings, NumbersOutsideTheirRangeEndTheRun) {
    // A pointer to member selects the one section that a case replaces; the other sections keep
    // their defaults, so the refusal can be traced to the text given. The values lie on both sides
    // of the checks: nan fails as not finite, while 1e308 is a finite double and fails only at the
    // upper bound, 527040 = 366 * 24 * 60 minutes. Numbers such as 4294967297, which is 2^32 + 1,
    // would turn into 1 if they were cut to 32 bits before the check.
    struct {
        const char* title;
        std::string ControlFile::*section;
        std::string text;
        const char* message;
    } const cases[] = {
        // NaN used to pass and shift every date by NaN: wrong outputs, status 0
        {"min_to_int_end nan", &ControlFile::outputInterval,
         "[output_interval]\n24\n0\n0\nnan\n\n",
         "[output_interval]: min_to_int_end (fourth value of [output_interval]) is nan, which is "
         "not a finite number"},
        // no sub-model step is longer than a leap year
        {"min_to_int_end beyond a year", &ControlFile::outputInterval,
         "[output_interval]\n24\n0\n0\n1e308\n\n",
         "min_to_int_end (fourth value of [output_interval]) is 1e+308, which is above 527040"},
        // 2^32 + 24 used to read as 24
        {"report interval beyond 32 bits", &ControlFile::outputInterval,
         "[output_interval]\n4294967320\n0\n0\n0\n\n",
         "report interval (first value of [output_interval]) is 4294967320, which is above "
         "2147483647"},
        {"option flag beyond 32 bits", &ControlFile::outputInterval,
         "[output_interval]\n24\n0\n0\n0\nWriteAsciiGrids = 4294967296\n\n",
         "WriteAsciiGrids is 4294967296, which is above 2147483647"},
        {"output list code beyond 32 bits", &ControlFile::outputList,
         "[output_list]\n1\n4294967297\n",
         "[output_list]: code 1 in output-list is 4294967297, which is above 32767"},
        // no zone code is negative or above 32767: the statistics of the
        // listed zones used to fail without a FATAL line
        {"output list code -1", &ControlFile::outputList, "[output_list]\n2\n1\n-1\n",
         "[output_list]: code 2 in output-list is -1, which is below 0"},
        {"output list code 2147483647", &ControlFile::outputList,
         "[output_list]\n1\n2147483647\n",
         "[output_list]: code 1 in output-list is 2147483647, which is above 32767"},
        {"latitude beyond the pole", &ControlFile::coordinates,
         "[coordinates]\n91\n8\n15\n0\n", "geographic latitude is 91, which is above 90"},
        {"longitude nan", &ControlFile::coordinates, "[coordinates]\n50\nnan\n15\n0\n",
         "geographic longitude is nan, which is not a finite number"},
        {"time shift of more than a day", &ControlFile::coordinates,
         "[coordinates]\n50\n8\n15\n-1e308\n",
         "time shift of data time to lokal time is -1e+308, which is below -24"},
        {"meteorological input count beyond 32 bits", &ControlFile::meteo,
         "[meteo_data_count]\n4294967297\n[meteo_names]\ntemperature\n",
         "number of meteorological variables is 4294967297, which is above 2147483647"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SetupHarness h;
        ControlFile control;
        // The parentheses are not needed: c.section is evaluated first, then .* applies the
        // pointer to this control file.
        control.*c.section = c.text;
        EXPECT_EQ(RunTo(h, control, 1), 17);
        // the message names the (preprocessed) control file and the section
        EXPECT_NE(h.Console().find("error in control file " + h.Path("model.ctl")),
                  std::string::npos) << h.Console();
        EXPECT_NE(h.Console().find(c.message), std::string::npos) << h.Console();
    }
}

TEST(Settings, ModelTimeCorrections) {
    // Years up to 999 get 1900 added, months are moved into 1 to 12, and days are moved into their
    // month. In the fourth row, year 4 becomes 1904, a leap year, so 29 February stays, and month
    // 13 of year 5 becomes December 1905. The year 2100 has only 28 days in February, being
    // divisible by 100 but not by 400, while 2000 has 29.
    struct {
        const char* times;   // start h d m y, end h d m y
        int64_t start[4], end[4];
        int32_t february;
    } const cases[] = {
        {"0\n31\n0\n99\n24\n30\n2\n2000\n", {0, 31, 1, 1999}, {24, 29, 2, 2000}, 29},
        {"0\n31\n0\n99\n24\n30\n2\n2100\n", {0, 31, 1, 1999}, {24, 28, 2, 2100}, 28},
        // a run from 2019 to 2020 has no 29 February 2019
        {"1\n29\n2\n2019\n24\n29\n2\n2020\n", {1, 28, 2, 2019}, {24, 29, 2, 2020}, 29},
        {"1\n29\n2\n4\n24\n31\n13\n5\n", {1, 29, 2, 1904}, {24, 31, 12, 1905}, 28},
        {"7\n0\n4\n2021\n12\n31\n4\n2021\n", {7, 1, 4, 2021}, {12, 30, 4, 2021}, 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.times);
        SetupHarness h;
        ControlFile control;
        control.modelTime = std::string("[model_time]\n") + c.times;
        // [model_time] is read in step 2, so the set-up has to run up to step 3 here.
        ASSERT_EQ(RunTo(h, control, 3), 0) << h.Console();
        const defaultini& ini = *h.ini;
        EXPECT_EQ(ini.startHour, c.start[0]);
        EXPECT_EQ(ini.startDay, c.start[1]);
        EXPECT_EQ(ini.startMonth, c.start[2]);
        EXPECT_EQ(ini.startYear, c.start[3]);
        EXPECT_EQ(ini.endHour, c.end[0]);
        EXPECT_EQ(ini.endDay, c.end[1]);
        EXPECT_EQ(ini.endMonth, c.end[2]);
        EXPECT_EQ(ini.endYear, c.end[3]);
        // After the set-up the month table belongs to the end year, not to the start year. In the
        // run from 2019 to 2020 the start day is cut to 28 by its own year, yet the table ends
        // with 29.
        EXPECT_EQ(ini.monthLength[2], c.february);
        // The key is built from the corrected end date and rises with it: 7750 is 31 * 250 and
        // 93000 is 12 * 7750, so a later day, month or year outweighs the hours before it. For
        // 29.2.2000, 24 h, it is 186000000 + 15500 + 7250 + 24 = 186022774. The expected values
        // are int64_t, so the sum is formed in 64 bits.
        EXPECT_EQ(ini.referenceKey,
                  c.end[3] * 93000 + c.end[2] * 7750 + c.end[1] * 250 + c.end[0]);
    }
}

// Each correction of [model_time] is named with the value written and the
// value used.
TEST(Settings, ModelTimeCorrectionsAreNamed) {
    SetupHarness h;
    ControlFile control;
    // Six of the eight values are out of range; only the two hours, 1 and 24, are left as written.
    // The order of correction matters: day 32 can be cut to 31 only once month 0 has become
    // January.
    control.modelTime = "[model_time]\n1\n32\n0\n4\n24\n0\n13\n5\n";
    ASSERT_EQ(RunTo(h, control, 3), 0) << h.Console();
    const std::string where = "in control file " + h.Path("model.ctl") + ", [model_time]: ";
    const std::string added = " (a year up to 999 gets 1900 added)";
    const std::string month = " (a month lies in 1..12)";
    const std::string day = " (a day lies within its month)";
    // In the order of the corrections: years, months, the end day, the start day.
    size_t at = 0;
    // Every search starts where the previous warning was found, so the warnings must appear in
    // this order and not merely be present.
    for (const std::string& warning : {
             where + "the starting year is 4, which is taken as 1904" + added,
             where + "the end year is 5, which is taken as 1905" + added,
             where + "the starting month is 0, which is taken as 1" + month,
             where + "the end month is 13, which is taken as 12" + month,
             where + "the end day is 0, which is taken as 1" + day,
             where + "the starting day is 32, which is taken as 31" + day,
         }) {
        SCOPED_TRACE(warning);
        at = h.Console().find(warning, at);
        // ASSERT, because a position of npos would make the search for the next warning
        // meaningless.
        ASSERT_NE(at, std::string::npos) << h.Console();
    }
    // and no other
    int warnings = 0;
    // Counts the phrase that the warnings share. Six hits mean that no further correction was
    // reported, for instance for the hours.
    for (size_t p = h.Console().find("which is taken as"); p != std::string::npos;
         p = h.Console().find("which is taken as", p + 1))
        ++warnings;
    EXPECT_EQ(warnings, 6) << h.Console();
}

// A period that ends before it starts ends the set-up and names both dates
// with their lines;
// an end at the start is one step.
TEST(Settings, ModelTimeEndBeforeStart) {
    struct {
        const char* times;
        int code;
        const char* message;
    } const cases[] = {
        {"24\n1\n1\n2021\n24\n31\n12\n2020\n", 17,
         "[model_time]: the end 31.12.2020 24 h (lines 31 to 34) lies before the start 1.1.2021 24 h (lines 27 to 30)"},
        {"24\n10\n3\n2021\n24\n9\n3\n2021\n", 17,
         "[model_time]: the end 9.3.2021 24 h (lines 31 to 34) lies before the start 10.3.2021 24 h (lines 27 to 30)"},
        {"12\n10\n3\n2021\n11\n10\n3\n2021\n", 17,
         "[model_time]: the end 10.3.2021 11 h (lines 31 to 34) lies before the start 10.3.2021 12 h (lines 27 to 30)"},
        // 31 April is moved to 30 April, before the start on 1 May
        {"0\n1\n5\n2021\n0\n31\n4\n2021\n", 17,
         "[model_time]: the end 30.4.2021 0 h (lines 31 to 34) lies before the start 1.5.2021 0 h (lines 27 to 30)"},
        {"12\n10\n3\n2021\n12\n10\n3\n2021\n", 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.times);
        SetupHarness h;
        ControlFile control;
        control.modelTime = std::string("[model_time]\n") + c.times;
        EXPECT_EQ(RunTo(h, control, 3), c.code) << h.Console();
        if (c.message) {
            EXPECT_NE(h.Console().find(std::string("error in control file ") + h.Path("model.ctl") +
                                       ", " + c.message),
                      std::string::npos)
                << h.Console();
        }
    }
}

// Dates whose keys would not fit into 64 bits end the set-up and name the value.
TEST(Settings, ModelTimeBeyond32Bits) {
    // Only the end year varies. The first and last values exceed 32 bits, while -2147483648 is the
    // smallest 32-bit integer and is refused too, so the lower bound lies above it. The message
    // must repeat the digits as written, which fails if the value is cut or wrapped before it is
    // reported.
    for (const char* year : {"99999999999999999", "-2147483648", "9223372036854775807"}) {
        SCOPED_TRACE(year);
        SetupHarness h;
        ControlFile control;
        control.modelTime = std::string("[model_time]\n1\n1\n1\n2019\n24\n31\n12\n") + year + "\n";
        EXPECT_EQ(RunTo(h, control, 3), 17);
        EXPECT_NE(h.Console().find(std::string("[model_time]: the end year in [model_time] is ") +
                                   year + ", which is not an integer between"),
                  std::string::npos)
            << h.Console();
    }
}

TEST(Settings, MissingSections) {
    {
        SCOPED_TRACE("[model_time]");
        SetupHarness h;
        ControlFile control;
        control.modelTime = "";
        EXPECT_EQ(RunTo(h, control, 3), 17);
        EXPECT_NE(h.Console().find("error in control file " + h.Path("model.ctl") +
                                          ", [model_time]; (EOF)not found!"),
                  std::string::npos) << h.Console();
        // setupStep stays at the step that failed, here 2, and is not moved on by the refusal.
        EXPECT_EQ(h.ini->setupStep, 2);
    }
    {
        SCOPED_TRACE("a value of [model_time]");
        SetupHarness h;
        ControlFile control;
        // Seven of the eight values are given; the end year is missing. The two sections emptied
        // below could otherwise supply a line that is read in its place.
        control.modelTime = "[model_time]\n1\n1\n1\n2019\n24\n31\n12\n";
        control.radiation = "";
        control.transition = "";
        EXPECT_EQ(RunTo(h, control, 3), 17);
        EXPECT_NE(h.Console().find("end year in ; defaultsnot found!"), std::string::npos)
            << h.Console();
    }
    {
        SCOPED_TRACE("[radiation_correction]");
        SetupHarness h;
        ControlFile control;
        control.radiation = "";
        // The limit is 6 because [radiation_correction] is read in step 5, as the check of
        // setupStep below confirms. The default [model_time] stays in place, so that the earlier
        // steps succeed.
        EXPECT_EQ(RunTo(h, control, 6), 17);
        EXPECT_NE(h.Console().find("[radiation_correction]; (EOF)not found!"), std::string::npos) << h.Console();
        EXPECT_EQ(h.ini->setupStep, 5);
    }
}

TEST(Settings, RadiationSwitchAndSubsteps) {
    // Without the section the count is 1. Both bounds are tested from either side: 0 is refused,
    // and 86400 is accepted while 86401 is not. The last value is 2^32 + 1 and would pass as 1 if
    // it were cut to 32 bits first.
    struct {
        const char* extra;
        int code;
        int32_t substeps;
    } const cases[] = {
        {"", 0, 1},
        {"[soil_surface_groundwater_substeps]\n4\n", 0, 4},
        {"[soil_surface_groundwater_substeps]\n0\n", 17, 0},
        {"[soil_surface_groundwater_substeps]\nmany\n", 17, 0},
        // every sub-step runs soil, surface and groundwater over every cell
        {"[soil_surface_groundwater_substeps]\n86400\n", 0, 86400},
        {"[soil_surface_groundwater_substeps]\n86401\n", 17, 0},
        {"[soil_surface_groundwater_substeps]\n4294967297\n", 17, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        SetupHarness h;
        ControlFile control;
        control.radiation = "[radiation_correction]\n1\n";
        control.extra = c.extra;
        // Expected to be 0 even in the rows with a bad sub-step count: the set-up steps do not
        // report it, only the call of GetGroundwaterSubsteps below does.
        ASSERT_EQ(RunTo(h, control, 6), 0) << h.Console();
        EXPECT_EQ(h.ini->radiationCorrectionSwitch, 1);
        // The set-up no longer holds the control file at this point, so the sub-step count below
        // must not rely on controlFile still being open.
        EXPECT_EQ(h.ini->controlFile, nullptr);
        int code = 0;
        int32_t substeps = 0;
        // GetGroundwaterSubsteps reports a refusal by throwing the code as an int, whereas the
        // steps return it. The catch turns it into a value that can be compared with the table; if
        // nothing is thrown, code stays 0.
        try {
            substeps = h.ini->GetGroundwaterSubsteps();
        } catch (int thrown) {
            code = thrown;
        }
        EXPECT_EQ(code, c.code);
        // After a refusal nothing was assigned to substeps, so the number in the table means
        // something only for code 0.
        if (c.code == 0) {
            EXPECT_EQ(substeps, c.substeps);
        }
    }
}
